#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/text_files.h"
#include "support/box_host.h"

namespace {

const char kMsg136[] = "Unable to open the file shown above.";
const char kMsg137[] = "Unable to write to the file shown above.";
const char kMsg141[] = "Unable to read from the file shown above.";

// A file of the test's own in the temp folder, removed at the end.
class TempFile {
  public:
    explicit TempFile(const char* name) {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        path_ = std::string(dir) + "zarpo_text_" + std::to_string(GetCurrentProcessId()) + "_" + name;
        DeleteFileA(path_.c_str());
    }
    ~TempFile() { DeleteFileA(path_.c_str()); }
    const char* c_str() const { return path_.c_str(); }
    const std::string& str() const { return path_; }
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
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        char buf[4096];
        DWORD got = 0;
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
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

std::string Wide(const wchar_t* w) {
    return std::string(reinterpret_cast<const char*>(w), wcslen(w) * 2);
}

// Content of a moveable block: len bytes, and the two zero bytes that must follow.
std::string BlockText(HGLOBAL block, int len, bool* endsWithZeros = nullptr) {
    std::string s;
    if (block == nullptr) return "<none>";
    const char* p = static_cast<const char*>(GlobalLock(block));
    if (len > 0) s.assign(p, len);
    if (endsWithZeros != nullptr)
        *endsWithZeros = GlobalSize(block) >= (SIZE_T)len + 2 && p[len] == 0 && p[len + 1] == 0;
    GlobalUnlock(block);
    return s;
}

bool Is1252() {
    return GetACP() == 1252;
}

const std::string kBomUtf16 = "\xFF\xFE";
const std::string kBomUtf8 = "\xEF\xBB\xBF";

} // namespace

// Every encoding with and without its mark, Ctrl-Z, the empty file and the two-byte file.
TEST(ReadWholeFile, ReadsEachEncodingAsLocaleText) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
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
        int kind = -9;
        int len = ReadWholeFile(nullptr, f.c_str(), 0, 1, &kind, INVALID_HANDLE_VALUE, &block, nullptr);
        bool zeros = false;
        std::string got = BlockText(block, len, &zeros);
        printf("  ReadWholeFile kind 1  %-34s [%s] -> len %d kind %d [%s]\n", c.what, Hex(c.file).c_str(),
               len, kind, Hex(got).c_str());
        EXPECT_EQ(len, (int)c.text.size()) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(Hex(got), Hex(c.text)) << c.what;
        EXPECT_TRUE(zeros) << c.what;
        GlobalFree(block);
    }
}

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
    SetFilePointer(h, 0, nullptr, FILE_END);
    FILETIME want = {0x12345600, 0x01D00000}, got = {};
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
    BoxHost host({"R", "C"});
    HGLOBAL block = nullptr;
    FILETIME ft = {};
    int len = ReadWholeFile(nullptr, f.c_str(), 0, 1, nullptr, INVALID_HANDLE_VALUE, &block, &ft);
    EXPECT_EQ(len, -1);
    ASSERT_EQ(host.Count(), 2u);
    for (const SeenBox& b : host.Seen()) {
        EXPECT_EQ(b.text.substr(0, f.str().size() + 1), f.str() + "\n");
        EXPECT_NE(b.text.find(kMsg136), std::string::npos);
        EXPECT_EQ(b.type, 53u);
    }
    printf("  missing file box: %s\n", host.Text(0).c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 2u);
    EXPECT_NE(ft.dwHighDateTime, 0u) << "the file time is set to now";
    GlobalFree(block);
}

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
