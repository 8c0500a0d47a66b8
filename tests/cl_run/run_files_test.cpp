// Run-context file services: encodings, marks, retries, whole-file reading, lines, word order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "cl_run_fixture.h"
#include "support/box_host.h"

namespace {

// googletest builds a new fixture object for each test, so dir is constructed afresh every time.
class RunFiles : public testing::Test {
  protected:
    ClScratch dir{"files"};
};

TEST_F(RunFiles, CreateAndAppendWriteMarksOnlyOnEmptyFiles) {
    CurrentRun run(0);
    struct {
        int kind;
        std::string mark;
    } cases[] = {{TEXT_LOCALE, ""}, {TEXT_UTF16, "\xFF\xFE"}, {TEXT_UTF8, "\xEF\xBB\xBF"}};
    for (const auto& c : cases) {
        std::string name = dir.Path("c" + std::to_string(c.kind) + ".txt");
        HANDLE h;
        // The old content must vanish entirely: afterwards the file holds its mark alone, or
        // nothing at all for the locale kind.
        WriteFileBytes(name, "old longer content");
        ASSERT_EQ(RunCreateFile(run.get(), name.c_str(), c.kind, 0, &h), 0);
        CloseHandle(h);
        EXPECT_EQ(ReadFileBytes(name), c.mark) << c.kind;

        std::string app = dir.Path("a" + std::to_string(c.kind) + ".txt");
        ASSERT_EQ(RunOpenAppend(run.get(), app.c_str(), c.kind, 0, &h), 0); // missing: created with its mark
        // A length of -1 writes up to the terminating zero, while the second write below gives its
        // count of 3; both forms are expected to add just the letters.
        ASSERT_EQ(RunWriteText(run.get(), h, app.c_str(), TEXT_LOCALE, TEXT_LOCALE, "one", -1), 0);
        CloseHandle(h);
        ASSERT_EQ(RunOpenAppend(run.get(), app.c_str(), c.kind, 0, &h), 0); // content: no second mark
        ASSERT_EQ(RunWriteText(run.get(), h, app.c_str(), TEXT_LOCALE, TEXT_LOCALE, "two", 3), 0);
        CloseHandle(h);
        EXPECT_EQ(ReadFileBytes(app), c.mark + "onetwo") << c.kind;
    }
}

TEST_F(RunFiles, WriteTextConvertsBetweenKinds) {
    CurrentRun run(0);
    const char* utf8 = "caf\xC3\xA9 \xE4\xB8\xAD";
    const wchar_t* wide = L"caf\u00e9 \u4e2d";
    std::string name = dir.Path("w.txt");
    // Opened directly, without RunCreateFile, so no mark precedes the bytes compared below.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The first kind describes the text passed in and the second what goes into the file: here
    // UTF-16 is stored as UTF-8, and the next call does the reverse.
    ASSERT_EQ(RunWriteText(run.get(), h, name.c_str(), TEXT_UTF16, TEXT_UTF8, wide, -1), 0);
    ASSERT_EQ(RunWriteText(run.get(), h, name.c_str(), TEXT_UTF8, TEXT_UTF16, utf8, -1), 0);
    // For UTF-16 text the length counts characters, so 3 writes the six bytes of "caf".
    ASSERT_EQ(RunWriteText(run.get(), h, name.c_str(), TEXT_UTF16, TEXT_UTF16, wide, 3), 0);
    std::string big(6000, 'x'); // longer than the fixed buffers
    ASSERT_EQ(RunWriteText(run.get(), h, name.c_str(), TEXT_LOCALE, TEXT_UTF8, big.c_str(), -1), 0);
    CloseHandle(h);
    // The six wide characters take 12 bytes and their UTF-8 form 9, so the whole file is 9 + 12 +
    // 6 + 6000 = 6027 bytes.
    std::string wideBytes((const char*)wide, wcslen(wide) * 2);
    EXPECT_EQ(ReadFileBytes(name),
              std::string(utf8) + wideBytes + std::string((const char*)L"caf", 6) + big); // no zero written
}

TEST_F(RunFiles, WriteFailureAsksRetryAndGivesUpInBackground) {
    CurrentRun run(0);
    std::string name = dir.Path("ro.txt");
    WriteFileBytes(name, "x");
    // The handle has read access only, so every write through it fails, however often it is
    // retried.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    {
        // Retry leads to a second failed write and a second box, and Cancel then ends the call
        // with -1; hence two boxes.
        BoxHost host({"R", "C"});
        EXPECT_EQ(RunWriteText(run.get(), h, name.c_str(), TEXT_LOCALE, TEXT_LOCALE, "abc", 3), -1);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_RETRYCANCEL | MB_ICONEXCLAMATION));
        std::string text = host.Text(0);
        EXPECT_NE(
            text.find("\r\nUnable to write to the following file for the reason given.  Please retry when "
                      "ready.\r\n" +
                      name),
            std::string::npos)
            << text;
    }
    // In the background the same failure returns -1 at once, without a box.
    run->nBackground = 2;
    {
        BoxHost host;
        EXPECT_EQ(RunWriteText(run.get(), h, name.c_str(), TEXT_LOCALE, TEXT_LOCALE, "abc", 3), -1);
        EXPECT_EQ(host.Count(), 0u);
    }
    CloseHandle(h);

    // Back to the foreground, so that the failed open asks and its text can be checked.
    run->nBackground = 0;
    BoxHost host({"C"});
    HANDLE r;
    EXPECT_EQ(RunOpenRead(run.get(), dir.Path("missing.txt").c_str(), &r), -1);
    // The handle is set even on failure, so a caller can test it without having initialised it.
    EXPECT_EQ(r, INVALID_HANDLE_VALUE);
    EXPECT_NE(host.Text(0).find("Unable to read the following file"), std::string::npos);
}

TEST_F(RunFiles, ReadWholeFileByMarkAndWantedKind) {
    CurrentRun run(0);
    std::string utf16 = dir.Path("u16.txt");
    std::string body16((const char*)L"A\u00e9\u4e2d", 6);
    WriteFileBytes(utf16, "\xFF\xFE" + body16);
    void* text = nullptr;

    // In these cases a converted text counts its terminating zero in the result and a text kept in
    // its stored kind does not. The three characters take 1 + 2 + 3 bytes in UTF-8, giving 7 here,
    // against 3 for the unconverted read below.
    EXPECT_EQ(ReadWholeFileCL(run.get(), utf16.c_str(), TEXT_UTF8, &text), 7); // 6 bytes + the zero
    EXPECT_STREQ((char*)text, "A\xC3\xA9\xE4\xB8\xAD");
    FreeHeapCL(nullptr, &text);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(ReadWholeFileCL(run.get(), utf16.c_str(), TEXT_UTF16, &text), 3); // characters, no zero
    EXPECT_EQ(memcmp(text, body16.data(), 6), 0);
    // The zero is present in the block even where the result leaves it out.
    EXPECT_EQ(((wchar_t*)text)[3], 0);
    FreeHeapCL(nullptr, &text);
    EXPECT_EQ(ReadWholeFileCL(run.get(), utf16.c_str(), -1, &text), 6); // bytes without the mark
    FreeHeapCL(nullptr, &text);
    // Kind 0 keeps the mark, 2 + 6 = 8 bytes, where -1 above drops it.
    EXPECT_EQ(ReadWholeFileCL(run.get(), utf16.c_str(), 0, &text), 8); // bytes as stored
    FreeHeapCL(nullptr, &text);

    std::string plain8 = dir.Path("p8.txt"); // valid UTF-8, no mark
    WriteFileBytes(plain8, "caf\xC3\xA9\x1A\x1A");
    // Seven bytes are stored; the two trailing Ctrl-Z are cut and five remain.
    EXPECT_EQ(ReadWholeFileCL(run.get(), plain8.c_str(), TEXT_UTF8, &text), 5); // as stored, Ctrl-Z cut
    EXPECT_STREQ((char*)text, "caf\xC3\xA9");
    FreeHeapCL(nullptr, &text);
    // The same five bytes are four characters, and the zero makes the result 5 again.
    EXPECT_EQ(ReadWholeFileCL(run.get(), plain8.c_str(), TEXT_UTF16, &text), 5); // widened as UTF-8
    EXPECT_EQ(std::wstring((wchar_t*)text), L"caf\u00e9");
    FreeHeapCL(nullptr, &text);

    // Plain ASCII widened in the block it is read into: lengths around the four bytes taken at a time,
    // over several pages, Ctrl-Z cut; a byte above 127 anywhere converts the whole text as before.
    for (size_t n : {1u, 3u, 4u, 5u, 4099u, 20002u}) {
        std::string ascii;
        // Gives codes 32 to 125 and line feeds, so the text stays below 128 and holds no Ctrl-Z
        // that could be taken for the end.
        for (size_t i = 0; i < n; ++i)
            ascii += (char)(i % 89 == 88 ? '\n' : ' ' + i % 94);
        std::wstring wide(ascii.begin(), ascii.end());
        for (const std::string& tail : {std::string(), std::string("\x1A")}) {
            std::string name = dir.Path("ascii.txt");
            WriteFileBytes(name, ascii + tail);
            ASSERT_EQ(ReadWholeFileCL(run.get(), name.c_str(), TEXT_UTF16, &text), (int)n + 1) << n;
            EXPECT_EQ(std::wstring((wchar_t*)text), wide) << n;
            FreeHeapCL(nullptr, &text);
            WriteFileBytes(name, ascii + "caf\xC3\xA9" + tail);
            // The added tail is five bytes but four characters, so the result is n + 4 + 1 for the
            // zero.
            ASSERT_EQ(ReadWholeFileCL(run.get(), name.c_str(), TEXT_UTF16, &text), (int)n + 5) << n;
            EXPECT_EQ(std::wstring((wchar_t*)text), wide + L"caf\u00e9") << n;
            FreeHeapCL(nullptr, &text);
        }
    }

    std::string marked8 = dir.Path("m8.txt");
    WriteFileBytes(marked8, "\xEF\xBB\xBFok");
    // The three mark bytes are dropped and no conversion is needed, so the result is 2. Asking for
    // the locale kind converts, and the zero makes it 3.
    EXPECT_EQ(ReadWholeFileCL(run.get(), marked8.c_str(), TEXT_UTF8, &text), 2);
    EXPECT_STREQ((char*)text, "ok");
    FreeHeapCL(nullptr, &text);
    EXPECT_EQ(ReadWholeFileCL(run.get(), marked8.c_str(), TEXT_LOCALE, &text), 3);
    EXPECT_STREQ((char*)text, "ok");
    FreeHeapCL(nullptr, &text);

    std::string empty = dir.Path("empty.txt");
    WriteFileBytes(empty, "");
    // An empty file returns 0 with a null text, so there is nothing to free.
    EXPECT_EQ(ReadWholeFileCL(run.get(), empty.c_str(), TEXT_UTF8, &text), 0);
    EXPECT_EQ(text, nullptr);

    // With INFO on, a conversion is named in the listing.
    std::string log = dir.Path("info.log");
    // The listing is opened by hand and placed in the run, because this test has no driver to do
    // it.
    run->hLog = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    strcpy(run->szLogFile, log.c_str());
    run->bInfo = 1;
    EXPECT_EQ(ReadWholeFileCL(run.get(), utf16.c_str(), TEXT_UTF8, &text), 7);
    FreeHeapCL(nullptr, &text);
    // The file still holds the last turn of the loop above: 20002 characters and the four of the
    // tail, plus the zero.
    EXPECT_EQ(ReadWholeFileCL(run.get(), dir.Path("ascii.txt").c_str(), TEXT_UTF16, &text), 20007);
    FreeHeapCL(nullptr, &text);
    // Pure ASCII is listed with the same code 6 as the text with an accent, so both ways of
    // widening report alike.
    WriteFileBytes(dir.Path("ascii.txt"), "plain");
    EXPECT_EQ(ReadWholeFileCL(run.get(), dir.Path("ascii.txt").c_str(), TEXT_UTF16, &text), 6);
    FreeHeapCL(nullptr, &text);
    CloseHandle(run->hLog);
    // The handle was just closed, so the run must not keep it.
    run->hLog = INVALID_HANDLE_VALUE;
    EXPECT_EQ(LogLines(log), (std::vector<std::string>{"  File conversion code 5", "  File conversion code 6",
                                                       "  File conversion code 6"}));
}

TEST_F(RunFiles, WriteFileCLReplacesTheFile) {
    CurrentRun run(0);
    std::string name = dir.Path("whole.txt");
    WriteFileBytes(name, std::string(100, 'z'));
    ASSERT_EQ(RunWriteFileCL(run.get(), name.c_str(), TEXT_UTF16, "ab", -1), 0);
    // The length 6 is given because the text contains zeros: a two-byte mark and two characters of
    // two bytes. The literal is split since the escape \xFE would otherwise swallow the following
    // "a" as a hex digit.
    EXPECT_EQ(ReadFileBytes(name), std::string("\xFF\xFE"
                                               "a\0b\0",
                                               6));
}

TEST_F(RunFiles, NextLine) {
    const char text[] = "A\r\n\r\nB\nlong line here";
    int pos = 0;
    // Four bytes without room for a zero: the reader pads with blanks and does not terminate,
    // which is why the checks below pass an explicit length.
    char buf[4];
    int len = (int)strlen(text);
    EXPECT_EQ(RunNextLine(text, len, &pos, buf, 4), 1);
    EXPECT_EQ(std::string(buf, 4), "A   ");
    // The first line ends at 3, and the empty line after it has been passed over as well, so the
    // next read starts at "B".
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(RunNextLine(text, len, &pos, buf, 4), 1);
    EXPECT_EQ(buf[0], 'B');
    EXPECT_EQ(RunNextLine(text, len, &pos, buf, 4), 4); // cut to the buffer, the rest passed over
    EXPECT_EQ(std::string(buf, 4), "long");
    EXPECT_EQ(RunNextLine(text, len, &pos, buf, 4), -1);

    const wchar_t wtext[] = L"x\0y";
    pos = 0;
    wchar_t wbuf[3];
    EXPECT_EQ(RunNextLineW(wtext, 3, &pos, wbuf, 3), 1);
    EXPECT_EQ(RunNextLineW(wtext, 3, &pos, wbuf, 3), -1); // a NUL ends the text
    // A position already past the length also reports the end.
    pos = 7;
    EXPECT_EQ(RunNextLineW(wtext, 3, &pos, wbuf, 3), -1);
}

TEST_F(RunFiles, NextLineIntoColumns) {
    // Bytes as 0-255, a tab kept, blanks to the width (odd, past the fill's eight bytes), a line cut
    // to the width, a last line without its end.
    const char text[] = "ab\tc\xE9\r\n0123456789ABCDEFGHIJKL\nz";
    // The second line has 22 characters and is cut to 19, and the read after it must begin at "z",
    // not at the cut-off rest.
    const struct {
        int got;
        std::string columns;
    } lines[] = {{5, "ab\tc\xE9"}, {19, "0123456789ABCDEFGHI"}, {1, "z"}, {-1, ""}};
    int pos = 0;
    for (const auto& line : lines) {
        uint16_t columns[19];
        // Cleared to zero first, so the blanks found after the text can only have been written by
        // the reader.
        std::fill(std::begin(columns), std::end(columns), (uint16_t)0);
        EXPECT_EQ(RunNextLine(text, (int)strlen(text), &pos, columns, 19), line.got) << line.columns;
        // The expected row starts as all blanks and the text is laid over it. The cast to uint8_t
        // makes E9 the value 233; a signed char would widen to a different word.
        std::vector<uint16_t> expected(19, (uint16_t)' ');
        for (size_t i = 0; i < line.columns.size(); ++i)
            expected[i] = (uint8_t)line.columns[i];
        EXPECT_EQ(std::vector<uint16_t>(columns, columns + 19), expected) << line.columns;
    }
}

TEST_F(RunFiles, SmallConversions) {
    // The first word is the high one: 1 * 65536 + 2 = 65538. Swapping the halves gives 2 * 65536 +
    // 1 = 131073.
    EXPECT_EQ(WordsToLong(1, 2), 65538);
    EXPECT_EQ(SwapLongWords(65538), 131073);
    EXPECT_EQ(SwapLongWords(SwapLongWords(-123456789)), -123456789);
    int16_t w[4];
    LongToWords(-2, w);
    // -2 is FFFFFFFE, so the high word is FFFF and the low word FFFE. Joining them again must
    // treat the low word as unsigned, or its sign would spoil the high half.
    EXPECT_EQ(w[0], -1);
    EXPECT_EQ(w[1], -2);
    EXPECT_EQ(WordsToLong(w[0], w[1]), -2);
    uint64_t bits = 0xFFEFFFFFFFFFFFFFull; // the missing-value marker
    DoubleToWords(bits, w);
    // Word 0 holds the highest 16 bits, whatever the byte order in memory.
    EXPECT_EQ((uint16_t)w[0], 0xFFEF);
    EXPECT_EQ((uint16_t)w[3], 0xFFFF);
    EXPECT_EQ(WordsToDouble(w), -DBL_MAX);
    double d = 1.5;
    memcpy(&bits, &d, 8);
    DoubleToWords(bits, w);
    EXPECT_EQ(WordsToDouble(w), 1.5);
    EXPECT_EQ(TextXorCL("AB"), 'A' ^ 'B');
    EXPECT_EQ(TextXorCL(""), 0);

    CurrentRun run(0);
    wchar_t wide[5];
    // Five places hold four characters and the zero, so the text is cut and the result is the
    // number of characters kept.
    EXPECT_EQ(RunStringToWide(run.get(), "abcdefg", wide, 5), 4);
    EXPECT_EQ(std::wstring(wide), L"abcd");
    // With the flag set the two bytes are read as UTF-8 and become one character.
    run->bUnitext = 1;
    RunStringToWide(run.get(), "\xC3\xA9", wide, 5);
    EXPECT_EQ(std::wstring(wide), L"\u00e9");
    // A folder counts as existing too.
    EXPECT_EQ(RunFileExists(dir.Dir().c_str()), 1);
    EXPECT_EQ(RunFileExists(dir.Path("none").c_str()), 0);
}

TEST_F(RunFiles, StageHeaderConversion) {
    unsigned char old[STAGE_HEADER_OLD] = {};
    // Two names of six bytes become fields of eight. The trailing dots, and in the second name the
    // blanks as well, are expected as zeros.
    memcpy(old + 8, "DATA..", 6);
    memcpy(old + 16, "V1  ..", 6);
    int32_t v = 0x11223344;
    memcpy(old + 264, &v, 4);
    v = 77;
    memcpy(old + 32, &v, 4);
    // A 16-bit value that grows to 32 bits at its new place; being negative, it shows whether the
    // sign is carried over.
    int16_t s = -3;
    memcpy(old + 278, &s, 2);
    s = 500;
    memcpy(old + 36, &s, 2);
    s = 9;
    memcpy(old + 280, &s, 2);
    // Bytes 1 to 52 move as a block from 418 to 126, so checking 126 and 177 covers both ends. The
    // value from 472 follows directly at 178.
    for (int i = 0; i < 52; ++i)
        old[418 + i] = (unsigned char)(i + 1);
    v = 4242;
    memcpy(old + 472, &v, 4);
    unsigned char hdr[STAGE_HEADER_NEW];
    // Filled with a non-zero pattern, so a byte the conversion leaves alone would show as CC and
    // not as 0.
    memset(hdr, 0xCC, sizeof hdr);
    ConvertStageHeaderCL(old, hdr);
    EXPECT_EQ(std::string((char*)hdr, 8), std::string("DATA\0\0\0\0", 8));
    EXPECT_EQ(std::string((char*)hdr + 8, 8), std::string("V1\0\0\0\0\0\0", 8));
    int32_t got;
    memcpy(&got, hdr + 16, 4);
    EXPECT_EQ(got, 0x11223344);
    memcpy(&got, hdr + 40, 4);
    EXPECT_EQ(got, 77);
    memcpy(&got, hdr + 52, 4);
    EXPECT_EQ(got, -3); // sign-extended
    int16_t g16;
    // Copied with memcpy because fields such as those at 110 and 178 do not lie on four-byte
    // boundaries.
    memcpy(&g16, hdr + 110, 2);
    EXPECT_EQ(g16, 500);
    memcpy(&g16, hdr + 182, 2);
    EXPECT_EQ(g16, 9);
    EXPECT_EQ(hdr[126], 1);
    EXPECT_EQ(hdr[177], 52);
    memcpy(&got, hdr + 178, 4);
    EXPECT_EQ(got, 4242);
    EXPECT_EQ(hdr[92], 0); // zero-filled first
    EXPECT_EQ(hdr[191], 0);
}

TEST_F(RunFiles, BitmapFile) {
    // A 2 x 1 24-bit bitmap.
    std::string bmp(14 + 40 + 8, '\0');
    auto put32 = [&](size_t at, uint32_t x) { memcpy(&bmp[at], &x, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The sizes follow the BMP layout: 14 bytes of file header and 40 of info header put the
    // pixels at 54. One row of two pixels takes 6 bytes, padded to 8, for 62 in all.
    put32(2, (uint32_t)bmp.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 1);
    // One plane and 24 bits per pixel are 16-bit little-endian fields, so setting the low byte is
    // enough.
    bmp[26] = 1;
    bmp[28] = 24;
    std::string name = dir.Path("pic.bmp");
    WriteFileBytes(name, bmp);
    HDC dc = GetDC(nullptr);
    HBITMAP b = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(LoadBitmapFileCL(nullptr, name.c_str(), dc, &b, &w, &h), 0);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // The loaded bitmap belongs to the caller, who has to delete it.
    DeleteObject(b);
    EXPECT_EQ(LoadBitmapFileCL(nullptr, dir.Path("none.bmp").c_str(), dc, &b, &w, &h), -1);
    // Twenty bytes end inside the info header, so the width and height cannot be read whole and
    // the load must fail.
    WriteFileBytes(name, bmp.substr(0, 20)); // cut short
    EXPECT_EQ(LoadBitmapFileCL(nullptr, name.c_str(), dc, &b, &w, &h), -1);
    ReleaseDC(nullptr, dc);
}

} // namespace
