/*
 * Runs the text file readers, converters and writers against real files in the temp folder and
 * compares results byte by byte. TempFile puts known bytes on disk, the function under test reads
 * or replaces them, and Hex turns both sides into readable text for the comparison. Where a
 * failure is provoked, a BoxHost gives scripted answers to the message boxes and keeps what they
 * showed. Tests whose expected bytes depend on Windows-1252 skip under another code page. Results
 * come in two forms with different owners' duties: ReadWholeFile hands back a moveable block for
 * GlobalFree, the other readers and the converter hand back text for FreeTextBuffer.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/text_files.h"
#include "support/box_host.h"

namespace {

// The tests look for these sentences inside the text of a box, so they must stay letter for letter
// equal to the wording the program shows.
const char kMsg136[] = "Unable to open the file shown above.";
const char kMsg137[] = "Unable to write to the file shown above.";
const char kMsg141[] = "Unable to read from the file shown above.";

// A file of the test's own in the temp folder, removed at the end.
class TempFile {
  public:
    // The process id in the name keeps two test runs at the same time apart. The constructor only
    // deletes a leftover and creates nothing, and the tests for a missing file depend on that.
    explicit TempFile(const char* name) {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        path_ = std::string(dir) + "zarpo_text_" + std::to_string(GetCurrentProcessId()) + "_" + name;
        DeleteFileA(path_.c_str());
    }
    ~TempFile() { DeleteFileA(path_.c_str()); }
    const char* c_str() const { return path_.c_str(); }
    const std::string& str() const { return path_; }
    // CREATE_ALWAYS cuts an existing file to nothing first, so one TempFile can serve a whole
    // table of cases without bytes left from a longer one. Share mode 0 makes the open fail while
    // another handle to the file is in use. ASSERT_NE leaves only this method on failure; the
    // calling test runs on.
    void Write(const std::string& bytes) const {
        HANDLE h = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
        CloseHandle(h);
    }
    std::string Read() const {
        std::string s;
        HANDLE h =
            CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // A missing file gives a marker text, so it can't be mistaken for an empty file, which
        // gives "".
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        char buf[4096];
        DWORD got = 0;
        // At the end of the file ReadFile succeeds with a count of 0, so the count has to end the
        // loop. A file of 5000 bytes arrives as 4096, then 904, then 0.
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
            s.append(buf, got);
        CloseHandle(h);
        return s;
    }

  private:
    std::string path_;
};

std::string Hex(const std::string& s) {
    std::string out;
    char b[4];
    // The bytes are taken as unsigned char because a signed E9 would be widened to FFFFFFE9 and
    // cut off in the four-byte buffer. "a\xE9" becomes "61 E9".
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    // The last blank is dropped; pop_back on an empty string is undefined, hence the test.
    if (!out.empty()) out.pop_back();
    return out;
}

// Gives the text as it lies in memory, two bytes per unit with the low byte first and without the
// terminator: L"Ab" becomes 41 00 62 00. wcslen stops at the first zero unit, so text with a zero
// inside can't be built this way.
std::string Wide(const wchar_t* w) {
    return std::string(reinterpret_cast<const char*>(w), wcslen(w) * 2);
}

// Content of a moveable block: len bytes, and the two zero bytes that must follow.
std::string BlockText(HGLOBAL block, int len, bool* endsWithZeros = nullptr) {
    std::string s;
    if (block == nullptr) return "<none>";
    const char* p = static_cast<const char*>(GlobalLock(block));
    // A failed read has length -1, which would turn into a huge size in assign; such a block gives
    // "".
    if (len > 0) s.assign(p, len);
    // The size is tested first so that p[len] and p[len + 1] are not read beyond the block.
    // GlobalSize may report more than was asked for, so a larger block passes here.
    if (endsWithZeros != nullptr)
        *endsWithZeros = GlobalSize(block) >= (SIZE_T)len + 2 && p[len] == 0 && p[len + 1] == 0;
    GlobalUnlock(block);
    return s;
}

// The tables spell the expected locale bytes out, such as E9 for e acute and 80 for the euro sign,
// and these hold for code page 1252 only.
bool Is1252() {
    return GetACP() == 1252;
}

// This is U+FEFF with its low byte first, the same byte order that Wide produces, so the two can
// be joined into a file.
const std::string kBomUtf16 = "\xFF\xFE";
const std::string kBomUtf8 = "\xEF\xBB\xBF";

} // namespace

// Every encoding with and without its mark, Ctrl-Z, the empty file and the two-byte file.
TEST(ReadWholeFile, ReadsEachEncodingAsLocaleText) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    // The kind handed back is 1 for bytes taken as they are and 2 for a file whose mark was
    // recognised, UTF-16 and UTF-8 alike. Trailing Ctrl-Z bytes go from locale and UTF-8 text but
    // stay in UTF-16. A file of just FF FE counts as two bytes of text; with a third byte, FF FE
    // 41, it is marked, and the odd byte is dropped, giving length 0.
    struct Case {
        const char* what;
        std::string file;
        int kind;
        std::string text;
    } cases[] = {
        {"locale, no mark", "Caf\xE9\r\n\x80", 1, "Caf\xE9\r\n\x80"},
        {"locale, three Ctrl-Z", "Caf\xE9\r\n\x1A\x1A\x1A", 1, "Caf\xE9\r\n"},
        {"locale, Ctrl-Z inside kept",
         "a\x1A"
         "b",
         1,
         "a\x1A"
         "b"},
        {"UTF-16 FF FE", kBomUtf16 + Wide(L"Caf\u00E9\r\n\u20AC"), 2, "Caf\xE9\r\n\x80"},
        {"UTF-16 FF FE, U+001A at end kept", kBomUtf16 + Wide(L"ab\x1A"), 2, "ab\x1A"},
        {"UTF-16, no mark", Wide(L"Ab"), 1, std::string("A\0b\0", 4)},
        {"UTF-8 EF BB BF", kBomUtf8 + "Caf\xC3\xA9\r\n\xE2\x82\xAC", 2, "Caf\xE9\r\n\x80"},
        {"UTF-8 EF BB BF, Ctrl-Z", kBomUtf8 + "x\xC3\xA9\x1A\x1A", 2, "x\xE9"},
        {"UTF-8 EF BB BF, ASCII only", kBomUtf8 + "C Q [A]\r\nZ \r\n", 2, "C Q [A]\r\nZ \r\n"},
        {"UTF-8 EF BB BF, ASCII, Ctrl-Z", kBomUtf8 + "Z \r\n\x1A\x1A", 2, "Z \r\n"},
        {"UTF-8, no mark", "Caf\xC3\xA9", 1, "Caf\xC3\xA9"},
        {"empty file", "", 1, ""},
        {"two bytes FF FE", "\xFF\xFE", 1, "\xFF\xFE"},
        {"two bytes EF BB", "\xEF\xBB", 1, "\xEF\xBB"},
        {"mark EF BB BF alone", kBomUtf8, 2, ""},
        {"mark FF FE and one byte", kBomUtf16 + "A", 2, ""},
    };
    TempFile f("rwf.txt");
    for (const Case& c : cases) {
        f.Write(c.file);
        HGLOBAL block = nullptr;
        // No case expects -9, so a kind that was never set fails the check.
        int kind = -9;
        // INVALID_HANDLE_VALUE means that the caller has no open file, so the path is used. The 1
        // after the code page flag asks for locale text, where 0 would ask for the stored bytes.
        int len = ReadWholeFile(nullptr, f.c_str(), 0, 1, &kind, INVALID_HANDLE_VALUE, &block, nullptr);
        bool zeros = false;
        std::string got = BlockText(block, len, &zeros);
        printf("  ReadWholeFile kind 1  %-34s [%s] -> len %d kind %d [%s]\n", c.what, Hex(c.file).c_str(),
               len, kind, Hex(got).c_str());
        EXPECT_EQ(len, (int)c.text.size()) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
        // Comparing the hex form makes zeros and control bytes visible in a failure message.
        EXPECT_EQ(Hex(got), Hex(c.text)) << c.what;
        EXPECT_TRUE(zeros) << c.what;
        // The master load takes the image's size from the block: marked text ends two bytes after it.
        if (c.kind == 2) {
            EXPECT_EQ(GlobalSize(block), (SIZE_T)len + 2) << c.what;
        }
        GlobalFree(block);
    }
}

// With kind 0 neither the mark nor the trailing Ctrl-Z bytes are taken off: 3 + 2 + 2 bytes go in
// and a length of 7 comes out.
TEST(ReadWholeFile, KindZeroGivesTheStoredBytes) {
    TempFile f("raw.txt");
    const std::string bytes = kBomUtf8 + "ab\x1A\x1A";
    f.Write(bytes);
    HGLOBAL block = nullptr;
    int kind = -9;
    int len = ReadWholeFile(nullptr, f.c_str(), 0, 0, &kind, INVALID_HANDLE_VALUE, &block, nullptr);
    EXPECT_EQ(len, (int)bytes.size());
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(BlockText(block, len), bytes);
    GlobalFree(block);
}

TEST(ReadWholeFile, CallersHandleIsReadFromItsStartAndLeftOpen) {
    TempFile f("handle.txt");
    f.Write(kBomUtf8 + "hello");
    HANDLE h = CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // With the file pointer at the end, a reader that went on from the current position would find
    // nothing. The file holds 8 bytes, and the 3 of the mark are taken off, which leaves the 5 of
    // "hello".
    SetFilePointer(h, 0, nullptr, FILE_END);
    FILETIME want = {0x12345600, 0x01D00000}, got = {};
    // Setting the time needs a handle with FILE_WRITE_ATTRIBUTES, which h lacks. It opens although
    // h shares reading only, because access to attributes alone is not held against the share
    // mode.
    HANDLE w = CreateFileA(f.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    SetFileTime(w, nullptr, nullptr, &want);
    CloseHandle(w);
    HGLOBAL block = nullptr;
    int kind = 0;
    int len = ReadWholeFile(nullptr, f.c_str(), 1, 1, &kind, h, &block, &got);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(BlockText(block, len), "hello");
    EXPECT_EQ(got.dwLowDateTime, want.dwLowDateTime);
    EXPECT_EQ(got.dwHighDateTime, want.dwHighDateTime);
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(h, &size)) << "the caller's handle stays open";
    CloseHandle(h);
    GlobalFree(block);
}

TEST(ReadWholeFile, MissingFileAsksRetryThenGivesAnEmptyBlock) {
    TempFile f("missing.txt");
    // One letter answers one box, in order: R for Retry, C for Cancel. Two boxes therefore mean
    // one open that failed, one repeat that failed too, and then the end.
    BoxHost host({"R", "C"});
    HGLOBAL block = nullptr;
    FILETIME ft = {};
    int len = ReadWholeFile(nullptr, f.c_str(), 0, 1, nullptr, INVALID_HANDLE_VALUE, &block, &ft);
    EXPECT_EQ(len, -1);
    ASSERT_EQ(host.Count(), 2u);
    for (const SeenBox& b : host.Seen()) {
        EXPECT_EQ(b.text.substr(0, f.str().size() + 1), f.str() + "\n");
        EXPECT_NE(b.text.find(kMsg136), std::string::npos);
        // In Win32 message box flags 53 is 5 (MB_RETRYCANCEL) plus 48 (MB_ICONEXCLAMATION).
        EXPECT_EQ(b.type, 53u);
    }
    printf("  missing file box: %s\n", host.Text(0).c_str());
    ASSERT_NE(block, nullptr);
    // Even after a failure the caller gets a block that it has to free; its two bytes are the room
    // for the closing zeros of an empty text.
    EXPECT_EQ(GlobalSize(block), 2u);
    EXPECT_NE(ft.dwHighDateTime, 0u) << "the file time is set to now";
    GlobalFree(block);
}

// Unlike a failed open, a failed read is reported once with no offer to retry: one answer, one
// box, result -1. The block is still handed back, and the handle remains the caller's to close.
TEST(ReadWholeFile, ReadFailureShowsMessage141) {
    TempFile f("noread.txt");
    f.Write("some text");
    // A handle without read access: the size is known, the read fails.
    HANDLE h = CreateFileA(f.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BoxHost host({"O"});
    HGLOBAL block = nullptr;
    EXPECT_EQ(ReadWholeFile(nullptr, f.c_str(), 0, 1, nullptr, h, &block, nullptr), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find(kMsg141), std::string::npos);
    EXPECT_EQ(host.Seen()[0].type, 48u);
    printf("  read failure box: %s\n", host.Text(0).c_str());
    EXPECT_NE(block, nullptr);
    GlobalFree(block);
    CloseHandle(h);
}

TEST(CheckUTF8Text, WellFormedAndAscii) {
    // The ASCII result is 1 only for well-formed text without a byte above 7F, so the malformed
    // cases expect 0 for both. Empty text counts as well-formed and as ASCII.
    struct Case {
        std::string bytes;
        int ok;
        int ascii;
    } cases[] = {
        {"", 1, 1},
        {"plain text", 1, 1},
        {"\xC3\xA9", 1, 0},
        {"\xE2\x82\xAC", 1, 0},
        {"\xF0\x9F\x98\x80", 1, 0},
        {"a\xC3", 0, 0},    // cut short by the end
        {"\xE2\x82", 0, 0}, // cut short by the end
        {"\xC3"
         "A",
         0, 0},                     // not a continuation byte
        {"\xC1\x81", 0, 0},         // C0 and C1 never lead
        {"\xF5\x80\x80\x80", 0, 0}, // beyond F4
        {"\x80", 0, 0},             // a continuation byte where a lead byte is expected
        {"Caf\xE9", 0, 0},          // Windows-1252 text
    };
    for (const Case& c : cases) {
        int ascii = -1;
        EXPECT_EQ(CheckUTF8Text(c.bytes.data(), (int)c.bytes.size(), &ascii), c.ok) << Hex(c.bytes);
        EXPECT_EQ(ascii, c.ascii) << Hex(c.bytes);
        // The pointer for the ASCII result may be null when the caller needs only the first
        // answer.
        EXPECT_EQ(CheckUTF8Text(c.bytes.data(), (int)c.bytes.size(), nullptr), c.ok);
        // The same within plain text, at every place in and across the blocks long texts are read in.
        for (size_t before : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 130u})
            for (size_t after : {0u, 1u, 70u}) {
                // The filler is plain ASCII, so it changes neither expected result. With 15 bytes
                // before it, E2 82 AC lies at offsets 15 to 17, across a 16-byte boundary. A
                // sequence cut short stays malformed when text follows, because "y" is not a
                // continuation byte.
                std::string t = std::string(before, 'x') + c.bytes + std::string(after, 'y');
                EXPECT_EQ(CheckUTF8Text(t.data(), (int)t.size(), &ascii), c.ok)
                    << before << " " << Hex(c.bytes);
                EXPECT_EQ(ascii, c.ascii) << before << " " << Hex(c.bytes);
            }
    }
    // Only the given length counts.
    EXPECT_EQ(CheckUTF8Text("\xC3\xA9", 1, nullptr), 0);
}

// Heap text handed back by the readers, len units of unit bytes.
std::string HeapBytes(void* text, int len, int unit) {
    return text == nullptr ? "<none>" : std::string(static_cast<const char*>(text), (size_t)len * unit);
}

// The wanted kinds are 1 for locale, 2 for UTF-16 and 3 for UTF-8, and -1 keeps the text as
// stored. Unmarked bytes that form valid UTF-8 are taken as UTF-8 on the way to kind 2 or 3, but
// are handed back unchanged for kind 1.
TEST(ReadWholeFileConvert, EachEncodingToEachKind) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    const std::string u16 = Wide(L"Caf\u00E9");
    const std::string nul1 = std::string(1, '\0');
    // The length has two meanings. Without a conversion it is the number of stored units:
    // "Caf\xE9" to kind 1 gives 4. After a conversion it includes the terminating zero: the same
    // text to kind 3 has 5 bytes and gives 6. The case with U+1A00 ends in the bytes 00 1A, and
    // that last byte must not be taken for a Ctrl-Z.
    struct Case {
        const char* what;
        std::string file;
        int wanted;
        int len;           // result: stored units, or the converter's count with its zero
        std::string bytes; // text handed back, without the terminator
    } cases[] = {
        {"locale -> 1", "Caf\xE9\x1A\x1A\x1A", 1, 4, "Caf\xE9"},
        {"locale -> 2", "Caf\xE9", 2, 5, u16},
        {"locale -> 3", "Caf\xE9", 3, 6, "Caf\xC3\xA9"},
        {"UTF-8 no mark -> 1", "Caf\xC3\xA9", 1, 5, "Caf\xC3\xA9"},
        {"UTF-8 no mark -> 2", "Caf\xC3\xA9", 2, 5, u16},
        {"UTF-8 no mark -> 3", "Caf\xC3\xA9\x1A", 3, 5, "Caf\xC3\xA9"},
        {"UTF-8 mark -> 1", kBomUtf8 + "Caf\xC3\xA9", 1, 5, "Caf\xE9"},
        {"UTF-8 mark -> 2", kBomUtf8 + "Caf\xC3\xA9", 2, 5, u16},
        {"UTF-8 mark -> 3", kBomUtf8 + "Caf\xC3\xA9", 3, 5, "Caf\xC3\xA9"},
        {"UTF-16 mark -> 1", kBomUtf16 + u16, 1, 5, "Caf\xE9"},
        {"UTF-16 mark -> 2", kBomUtf16 + u16, 2, 4, u16},
        {"UTF-16 mark -> 3", kBomUtf16 + u16, 3, 6, "Caf\xC3\xA9"},
        {"UTF-16 mark, U+1A00 -> 2", kBomUtf16 + Wide(L"a\u1A00"), 2, 2, Wide(L"a\u1A00")},
        {"UTF-8 mark -> stored", kBomUtf8 + "ab", -1, 2, "ab"},
        {"two bytes FF FE -> 1", "\xFF\xFE", 1, 2, "\xFF\xFE"},
        {"mark alone -> 3", kBomUtf8, 3, 0, ""},
    };
    TempFile f("convert.txt");
    for (const Case& c : cases) {
        f.Write(c.file);
        void* text = nullptr;
        int len = ReadWholeFileConvert(nullptr, f.c_str(), c.wanted, &text, nullptr);
        size_t bytes = c.bytes.size();
        // Two bytes more than the text are copied, so that the comparison below also covers the
        // closing zeros. Two are needed because the text may be UTF-16.
        std::string got = text == nullptr ? "" : std::string(static_cast<const char*>(text), bytes + 2);
        printf("  ReadWholeFileConvert %-26s [%s] -> len %d [%s]\n", c.what, Hex(c.file).c_str(), len,
               Hex(got.substr(0, bytes)).c_str());
        EXPECT_EQ(len, c.len) << c.what;
        // Where no text is expected, the pointer itself must be null: a buffer holding just two
        // zeros would make got two bytes long and fail.
        EXPECT_EQ(Hex(got), Hex(c.bytes.empty() ? "" : c.bytes + nul1 + nul1)) << c.what;
        // FreeTextBuffer takes the address of the pointer and sets it to null, so the variable is
        // ready for the next call.
        FreeTextBuffer(&text);
        EXPECT_EQ(text, nullptr);
    }
    // A null address is accepted and does nothing that the test could notice.
    FreeTextBuffer(nullptr);
}

TEST(ReadWholeFileConvert, EmptyFileHandsBackNoText) {
    TempFile f("convert_empty.txt");
    f.Write("");
    // The pointer starts out as a value that is not null and is never followed; finding null
    // afterwards shows that the reader itself cleared it. The file time is filled in although
    // there is no text.
    void* text = reinterpret_cast<void*>(1);
    FILETIME ft = {};
    EXPECT_EQ(ReadWholeFileConvert(nullptr, f.c_str(), 2, &text, &ft), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_NE(ft.dwHighDateTime, 0u);
}

TEST(ReadWholeFileConvert, MissingFileRetriesOnMessage136) {
    TempFile f("convert_missing.txt");
    // Two retries and a cancel give three boxes, and the last one still carries the open message.
    // In contrast to ReadWholeFile, no empty text is handed back after the failure.
    BoxHost host({"R", "R", "C"});
    void* text = nullptr;
    EXPECT_EQ(ReadWholeFileConvert(nullptr, f.c_str(), 1, &text, nullptr), -1);
    EXPECT_EQ(host.Count(), 3u);
    EXPECT_NE(host.Text(2).find(kMsg136), std::string::npos);
    EXPECT_EQ(text, nullptr);
}

TEST(ReadWholeFileMB, ConvertsToTheWantedKind) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    const std::string u16 = Wide(L"Caf\u00E9");
    // The found kind follows the mark alone: 2 for FF FE, 3 for EF BB BF, otherwise 1. Unmarked C3
    // A9 is thus read as two locale characters, and "Caf" with both of them and the zero gives 6.
    // An empty file reports the wanted kind as found.
    struct Case {
        const char* what;
        std::string file;
        int wanted;
        int found;
        int len;
        std::string bytes;
    } cases[] = {
        {"UTF-16 mark -> 2", kBomUtf16 + u16, 2, 2, 4, u16},
        {"UTF-16 mark -> 1", kBomUtf16 + u16, 1, 2, 5, "Caf\xE9"},
        {"UTF-16 mark -> 3", kBomUtf16 + u16, 3, 2, 6, "Caf\xC3\xA9"},
        {"UTF-8 mark -> 1", kBomUtf8 + "Caf\xC3\xA9", 1, 3, 5, "Caf\xE9"},
        {"UTF-8 mark -> 3", kBomUtf8 + "Caf\xC3\xA9", 3, 3, 5, "Caf\xC3\xA9"},
        {"locale, Ctrl-Z -> 1", "Caf\xE9\x1A\x1A\x1A", 1, 1, 4, "Caf\xE9"},
        {"locale, Ctrl-Z -> 2", "Caf\xE9\x1A", 2, 1, 5, u16},
        {"UTF-8 no mark -> 2", "Caf\xC3\xA9", 2, 1, 6, Wide(L"Caf\u00C3\u00A9")}, // unmarked is locale
        {"empty -> 1", "", 1, 1, 0, ""},
        {"empty -> 2", "", 2, 2, 0, ""},
        {"two bytes FF FE -> 1", "\xFF\xFE", 1, 1, 2, "\xFF\xFE"},
    };
    TempFile f("mb.txt");
    for (const Case& c : cases) {
        f.Write(c.file);
        void* text = nullptr;
        int found = -9;
        int len = ReadWholeFileMB(nullptr, f.c_str(), INVALID_HANDLE_VALUE, c.wanted, &text, &found);
        std::string got =
            text == nullptr ? "<none>" : std::string(static_cast<const char*>(text), c.bytes.size() + 2);
        printf("  ReadWholeFileMB %-22s [%s] -> len %d found %d [%s]\n", c.what, Hex(c.file).c_str(), len,
               found, Hex(got.substr(0, c.bytes.size())).c_str());
        EXPECT_EQ(len, c.len) << c.what;
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_EQ(Hex(got), Hex(c.bytes + std::string(2, '\0'))) << c.what;
        FreeTextBuffer(&text);
    }
}

TEST(ConvertStringEncoding, ConvertsBetweenKinds) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    void* out = nullptr;
    // The count includes the terminating zero: the euro sign is one byte in the locale and three
    // in UTF-8, so 4 comes back. For the same reason the empty text further down gives 1.
    EXPECT_EQ(ConvertStringEncoding(nullptr, 1, 3, "\x80", &out), 4);
    EXPECT_EQ(std::string(static_cast<char*>(out)), "\xE2\x82\xAC");
    // The caller owns the converted text, and the next call writes a new pointer into out, so the
    // old buffer has to be freed in between.
    FreeTextBuffer(&out);
    EXPECT_EQ(ConvertStringEncoding(nullptr, 3, 1, "\xE2\x82\xAC!", &out), 3);
    EXPECT_EQ(std::string(static_cast<char*>(out)), "\x80!");
    FreeTextBuffer(&out);
    EXPECT_EQ(ConvertStringEncoding(nullptr, 1, 2, "\xE9", &out), 2);
    EXPECT_EQ(std::wstring(static_cast<wchar_t*>(out)), L"\u00E9");
    FreeTextBuffer(&out);
    EXPECT_EQ(ConvertStringEncoding(nullptr, 2, 3, L"\u00E9", &out), 3);
    EXPECT_EQ(std::string(static_cast<char*>(out)), "\xC3\xA9");
    FreeTextBuffer(&out);
    EXPECT_EQ(ConvertStringEncoding(nullptr, 3, 2, "", &out), 1);
    FreeTextBuffer(&out);
    // Refused without a message: equal kinds, kinds outside 1 to 3.
    BoxHost host;
    EXPECT_EQ(ConvertStringEncoding(nullptr, 2, 2, L"x", &out), -1);
    EXPECT_EQ(ConvertStringEncoding(nullptr, 0, 1, "x", &out), -1);
    EXPECT_EQ(ConvertStringEncoding(nullptr, 1, 4, "x", &out), -1);
    // out was set to null by the last FreeTextBuffer, so this shows that none of the refused calls
    // left a buffer behind.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(host.Count(), 0u);
}

TEST(WriteWholeFileMB, WritesEachKindWithItsMark) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    // The count is in units of the text's own kind: 6 bytes for the locale text, 2 for the two
    // UTF-16 units. A count of 0 takes the text up to its zero. Files of kind 2 and 3 begin with
    // their mark, even when the text is empty; kind 1 has none.
    struct Case {
        const char* what;
        int textKind;
        const void* text;
        int count;
        int fileKind;
        std::string file;
    } cases[] = {
        {"locale -> 1", 1, "Caf\xE9\r\n", 6, 1, "Caf\xE9\r\n"},
        {"locale -> 2", 1, "Caf\xE9\r\n", 0, 2, kBomUtf16 + Wide(L"Caf\u00E9\r\n")},
        {"locale -> 3", 1, "Caf\xE9\r\n", 0, 3, kBomUtf8 + "Caf\xC3\xA9\r\n"},
        {"UTF-16 -> 2", 2, L"\u20AC1", 2, 2, kBomUtf16 + Wide(L"\u20AC1")},
        {"UTF-16 -> 1", 2, L"\u20AC1", 0, 1,
         "\x80"
         "1"},
        {"UTF-16 -> 3", 2, L"\u20AC1", 0, 3,
         kBomUtf8 + "\xE2\x82\xAC"
                    "1"},
        {"UTF-8 -> 3", 3, "\xC3\xA9", 2, 3, kBomUtf8 + "\xC3\xA9"},
        {"UTF-8 -> 1", 3, "\xC3\xA9", 0, 1, "\xE9"},
        {"UTF-8 -> 2", 3, "\xC3\xA9", 0, 2, kBomUtf16 + Wide(L"\u00E9")},
        {"empty -> 2", 1, "", 0, 2, kBomUtf16},
    };
    TempFile f("write.txt");
    for (const Case& c : cases) {
        f.Write(std::string(100, 'z')); // a longer file of the same name is replaced whole
        EXPECT_EQ(WriteWholeFileMB(nullptr, f.c_str(), c.textKind, c.text, c.count, c.fileKind), 0) << c.what;
        std::string got = f.Read();
        printf("  WriteWholeFileMB %-12s -> [%s]\n", c.what, Hex(got).c_str());
        EXPECT_EQ(Hex(got), Hex(c.file)) << c.what;
    }
}

TEST(WriteTextMB, LocaleToUTF8ReadsBackTheSame) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    TempFile f("roundtrip.txt");
    // The literal is split because a hex escape runs on through every hex digit that follows: the
    // "e" would otherwise become part of \xDF. The split literals in the tables have the same
    // reason.
    const char* text = "Stra\xDF"
                       "e \x80 5\r\n";
    HANDLE h;
    ASSERT_EQ(CreateTextFile(nullptr, f.c_str(), 3, 0, &h), 0);
    // With count 0 the text is measured by its zero, and the converter counts that zero too, so it
    // has to be left out of what goes to the file.
    EXPECT_EQ(WriteTextMB(nullptr, h, f.c_str(), 1, 3, text, 0), 0);
    // The file must be closed before Read opens it: Read shares reading only, and with a writing
    // handle still open it would give "<missing>".
    CloseHandle(h);
    std::string bytes = f.Read();
    EXPECT_NE(bytes.back(), '\0') << "no terminating zero in the file";
    void* back = nullptr;
    int found = 0;
    // The text is 12 bytes in the locale, so a conversion back from UTF-8 reports 13. A found kind
    // of 3 shows that the mark was written on the way.
    int len = ReadWholeFileMB(nullptr, f.c_str(), INVALID_HANDLE_VALUE, 1, &back, &found);
    EXPECT_EQ(found, 3);
    EXPECT_EQ(len, (int)strlen(text) + 1); // the converter's count
    EXPECT_STREQ(static_cast<char*>(back), text);
    FreeTextBuffer(&back);
}

TEST(CreateTextFile, RetriesOnMessage137UntilTheFileCanBeCreated) {
    TempFile f("busy.txt");
    f.Write("old");
    // Another program holds the file without sharing it.
    static HANDLE holder;
    // Share mode 0 makes any attempt to create the file anew fail until this handle is closed. The
    // handle is static so that the callback below can reach it without a capture, which a lambda
    // passed as a plain function pointer can't have.
    holder = CreateFileA(f.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    {
        // The inner block ends this host's life before the test puts in a callback of its own.
        BoxHost host({"R", "C"});
        HANDLE h;
        EXPECT_EQ(CreateTextFile(nullptr, f.c_str(), 2, 0, &h), -1);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_EQ(host.Text(0).substr(0, f.str().size() + 1), f.str() + "\n");
        EXPECT_NE(host.Text(0).find(kMsg137), std::string::npos);
        EXPECT_EQ(host.Seen()[0].type, 53u);
        printf("  create failure box: %s\n", host.Text(0).c_str());
    }
    // The other program lets go while the box is up; Retry then creates the file.
    static int boxes;
    // A static keeps its value when the tests are repeated in one process, so the count is set
    // back here.
    boxes = 0;
    // The callback runs while the box is up. Closing the holder there frees the file, and the
    // answer R starts a second attempt, which succeeds; hence exactly one box.
    SetHostCallbacks(nullptr, [](const char* text, UINT) -> const char* {
        ++boxes;
        EXPECT_NE(strstr(text, kMsg137), nullptr);
        CloseHandle(holder);
        return "R";
    });
    EXPECT_EQ(WriteWholeFileMB(nullptr, f.c_str(), 1, "new", 3, 3), 0);
    // The callback must not stay in place for the tests that follow, as it would close a handle
    // that is already gone.
    InstallTestHost();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(f.Read(), kBomUtf8 + "new");
}

TEST(WriteTextMB, WriteFailureAsksRetryThenCancels) {
    TempFile f("readonly.txt");
    f.Write("");
    // The handle can read but not write, so each attempt to write fails however often Retry is
    // chosen.
    HANDLE h = CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BoxHost host({"R", "R", "C"});
    EXPECT_EQ(WriteTextMB(nullptr, h, f.c_str(), 1, 1, "abc", 3), -1);
    ASSERT_EQ(host.Count(), 3u);
    for (const SeenBox& b : host.Seen()) {
        EXPECT_NE(b.text.find(kMsg137), std::string::npos);
        EXPECT_EQ(b.type, 53u);
    }
    // The mark: Cancel closes the file.
    BoxHost host2({"C"});
    EXPECT_EQ(WriteTextMark(nullptr, f.c_str(), 2, h), -1);
    EXPECT_EQ(host2.Count(), 1u);
    DWORD flags;
    // This has to come before the next file is opened: Windows may give a freed handle value out
    // again, and the check would then find the new handle open. As h is already closed, the test
    // doesn't close it either.
    EXPECT_FALSE(GetHandleInformation(h, &flags)) << "the handle was closed";
    // Kind 1 has no mark: nothing is written and nothing fails.
    HANDLE r = CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // r can't be written to, so a result of 0 shows that no write was attempted.
    EXPECT_EQ(WriteTextMark(nullptr, f.c_str(), 1, r), 0);
    CloseHandle(r);
}

TEST(WriteWholeFileMB, MissingFolderAsksMessage137) {
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // Creating a file doesn't create its folder, so the open fails however the file is named. No
    // TempFile is needed, since nothing reaches the disk.
    std::string path = std::string(dir) + "zarpo_no_such_folder\\x.txt";
    BoxHost host({"C"});
    EXPECT_EQ(WriteWholeFileMB(nullptr, path.c_str(), 1, "x", 1, 1), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find(kMsg137), std::string::npos);
}

TEST(ReadWholeFile, CodePageFlagChoosesTheThreadCodePage) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    TempFile f("thread_cp.txt");
    f.Write(kBomUtf16 + Wide(L"\u0414a")); // Cyrillic De: in code page 1251, not in 1252
    // The locale belongs to the thread that runs the other tests too, so it is put back on both
    // ways out, the skip included.
    LCID old = GetThreadLocale();
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT));
    char cp[8] = "";
    // The code page is asked for again instead of taking the change for granted: the expected
    // bytes hold only when the thread's locale really uses 1251.
    GetLocaleInfoA(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, cp, sizeof cp);
    if (strcmp(cp, "1251") != 0) {
        SetThreadLocale(old);
        GTEST_SKIP() << "no Russian thread locale here";
    }
    // Flag 0 converts with the system's code page 1252, which has no Cyrillic De and gives "?";
    // flag 1 uses the thread's 1251, where the letter is C4. The "a" comes out the same in both.
    for (int flag : {0, 1}) {
        HGLOBAL block = nullptr;
        int len = ReadWholeFile(nullptr, f.c_str(), flag, 1, nullptr, INVALID_HANDLE_VALUE, &block, nullptr);
        std::string got = BlockText(block, len);
        printf("  code-page flag %d, thread code page %s: [%s]\n", flag, cp, Hex(got).c_str());
        EXPECT_EQ(got, flag > 0 ? "\xC4"
                                  "a"
                                : "?a")
            << flag;
        GlobalFree(block);
    }
    SetThreadLocale(old);
}
