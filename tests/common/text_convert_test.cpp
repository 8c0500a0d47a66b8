/*
 * Checks the conversions between locale, UTF-8 and wide text, above all what happens when the
 * output is too small. Buffers are mostly filled with "x" first, so that zero filling, cuts and
 * writes past the end show up. Tests that expect particular locale bytes are skipped unless the
 * code page is 1252. The last tests cover substring removal and setting a control's text through a
 * real window.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/text_convert.h"
#include "support/box_host.h"

namespace {

bool Is1252() {
    return GetACP() == 1252;
}

// True when every unit of the buffer from index from onwards is zero.
template <typename T> bool ZeroFrom(const T* buf, int size, int from) {
    for (int i = from; i < size; ++i)
        if (buf[i] != 0) return false;
    return true;
}

} // namespace

TEST(TextConvert, LocaleToUTF8LenCountsAndCuts) {
    char out[10];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(LocaleStringToUTF8Len("abc", out, 10), 4); // three letters and the terminator
    EXPECT_STREQ(out, "abc");
    EXPECT_TRUE(ZeroFrom(out, 10, 3));

    memset(out, 'x', sizeof out);
    // A whole conversion counts the terminator (4 for "abc"), while a cut one returns only the
    // bytes kept: two letters fit in size 3 beside the zero. An empty text therefore gives 1, not
    // 0.
    EXPECT_EQ(LocaleStringToUTF8Len("abc", out, 3), 2);
    EXPECT_EQ(std::string(out, 3), std::string("ab\0", 3));
    EXPECT_EQ(out[3], 'x') << "nothing beyond the given size";

    EXPECT_EQ(LocaleStringToUTF8Len("", out, 5), 1);
    EXPECT_TRUE(ZeroFrom(out, 5, 0));
}

TEST(TextConvert, LocaleAndUTF8BothWays) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    BoxHost host;
    char out[16];
    LocaleStringToUTF8String(nullptr, "\x80", out, sizeof out); // the euro sign
    EXPECT_EQ(std::string(out), "\xE2\x82\xAC");
    UTF8StringToLocaleString(nullptr, "Caf\xC3\xA9 \xE2\x82\xAC", out, sizeof out);
    EXPECT_EQ(std::string(out), "Caf\xE9 \x80");
    // The result counts output, not input: four locale bytes and the terminator, although the
    // UTF-8 text has five bytes before its own.
    EXPECT_EQ(UTF8StringToLocaleLen("Caf\xC3\xA9", out, sizeof out), 5);
    EXPECT_EQ(std::string(out), "Caf\xE9");

    // A cut never leaves half of a UTF-8 character: e-acute needs two bytes, only one is left.
    EXPECT_EQ(LocaleStringToUTF8Len("ab\xE9", out, 4), 2);
    EXPECT_EQ(std::string(out), "ab");
    // One byte more than above is enough: "a", "b", the two bytes of e-acute and the terminator
    // make 5.
    EXPECT_EQ(LocaleStringToUTF8Len("ab\xE9", out, 5), 5);
    EXPECT_EQ(std::string(out), "ab\xC3\xA9");
    EXPECT_EQ(host.Count(), 0u);
}

TEST(TextConvert, ToWideCutsAndAlwaysEndsWithZero) {
    wchar_t w[3];
    wmemset(w, L'x', 3);
    // The result is 0 whether the text was cut, fitted or was empty, so it cannot be used to
    // detect a cut. LocaleStringToWide below does return a count.
    EXPECT_EQ(UTF8StringToWide("abcdef", w, 3), 0);
    EXPECT_EQ(std::wstring(w, 3), std::wstring(L"ab\0", 3));
    EXPECT_EQ(UTF8StringToWide("\xC3\xA9", w, 3), 0);
    EXPECT_EQ(std::wstring(w, 3), std::wstring(L"\u00E9\0\0", 3));
    EXPECT_EQ(UTF8StringToWide("", w, 3), 0);
    EXPECT_TRUE(ZeroFrom(w, 3, 0));

    wchar_t v[8];
    EXPECT_EQ(LocaleStringToWide("abc", v, 8), 4);
    EXPECT_EQ(std::wstring(v), L"abc");
    EXPECT_TRUE(ZeroFrom(v, 8, 3));
    EXPECT_EQ(LocaleStringToWide("abcdefghij", v, 8), 7);
    EXPECT_EQ(std::wstring(v), L"abcdefg");
    // A character outside the basic plane is not split when cut.
    wchar_t s[4];
    // The character takes two UTF-16 units. After "ab" and the terminator only one of the four
    // units is left, so the whole pair is dropped; with five units it fits exactly.
    UTF8StringToWide("ab\xF0\x9F\x98\x80", s, 4);
    EXPECT_EQ(std::wstring(s), L"ab");
    wchar_t t[5];
    UTF8StringToWide("ab\xF0\x9F\x98\x80", t, 5);
    EXPECT_EQ(std::wstring(t), L"ab\U0001F600");
}

TEST(TextConvert, WideToLocaleAndUTF8) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    char out[8];
    EXPECT_EQ(WideStringToLocale(nullptr, L"Caf\u00E9", out, sizeof out), 5);
    EXPECT_EQ(std::string(out), "Caf\xE9");
    EXPECT_EQ(WideStringToLocale(nullptr, L"abcdefghij", out, 4), 3);
    EXPECT_EQ(std::string(out), "abc");
    // Each euro sign takes three bytes, so two of them use 6 of the 7 bytes available before the
    // terminator, and the rest is zero-filled.
    WideStringToUTF8(L"\u20AC\u20AC\u20AC", out, sizeof out); // 9 bytes do not fit in 7
    EXPECT_EQ(std::string(out), "\xE2\x82\xAC\xE2\x82\xAC");
    EXPECT_TRUE(ZeroFrom(out, 8, 6));
    WideCharToUTF8(L'\u00E9', out, sizeof out);
    EXPECT_EQ(std::string(out), "\xC3\xA9");
}

TEST(TextConvert, CountedTextsReadNoTerminator) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    wchar_t w[8];
    wmemset(w, L'x', 8);
    // The count of 3 ends the input before "zz", and the result is the number of units written. As
    // no terminator is added, a caller must use that result as the length. A smaller output, as in
    // the next call, limits it instead.
    EXPECT_EQ(LocaleCharsToWide("ab\xE9zz", 3, w, 8), 3);
    EXPECT_EQ(std::wstring(w, 4), L"ab\u00E9x") << "no terminator added";
    EXPECT_EQ(LocaleCharsToWide("abcdef", 6, w, 4), 4);
    EXPECT_EQ(std::wstring(w, 4), L"abcd");
    EXPECT_EQ(UTF8CharsToWide("\xC3\xA9\xC3\xA9", 4, w, 8), 2);
    EXPECT_EQ(std::wstring(w, 2), L"\u00E9\u00E9");
    char b[4] = {'x', 'x', 'x', 'x'};
    // This call takes no output size, so the caller must provide enough room. The fourth byte
    // stays "x", showing that just three were written.
    EXPECT_EQ(WideCharsToLocale(L"\u00E9\u20ACq", 3, b), 3);
    EXPECT_EQ(std::string(b, 4), "\xE9\x80qx");
}

TEST(TextConvert, WideCharToAscii) {
    EXPECT_EQ(WideCharToAscii(L'A'), 'A');
    // E-acute has a single byte in code page 1252 but is still replaced: 0x7F is the highest value
    // checked here that passes through, so no code page test is needed.
    EXPECT_EQ(WideCharToAscii(L'\u00E9'), '?');
    EXPECT_EQ(WideCharToAscii(L'\u20AC'), '?');
    EXPECT_EQ(WideCharToAscii(0x7F), 0x7F);
}

TEST(RemoveSubstringW, RemovesEveryOccurrence) {
    struct Case {
        const wchar_t* text;
        const wchar_t* sub;
        const wchar_t* want;
    } cases[] = {
        {L"Total<br>Sample", L"<br>", L"TotalSample"},
        {L"<b>Total", L"<b>", L"Total"},
        {L"A<br><br>B<br>", L"<br>", L"AB"},
        {L"<b<b>>x", L"<b>", L"x"}, // a removal that joins a new tag
        {L"plain", L"<i>", L"plain"},
        {L"keep", L"", L"keep"},
        {L"", L"<ul>", L""},
    };
    // For "<b<b>>x" removing the inner tag leaves "<b>x", which must be found again, so one pass
    // that only moves forward is not enough. The empty search text must leave the text alone;
    // wcsstr, for one, finds it at the start of every text.
    for (const Case& c : cases) {
        wchar_t buf[64];
        wcscpy(buf, c.text);
        RemoveSubstringW(buf, c.sub);
        EXPECT_EQ(std::wstring(buf), c.want) << "case " << (&c - cases);
    }
}

TEST(SetDlgItemTextWide, SetsTheControlTextFromLocaleText) {
    if (!Is1252()) GTEST_SKIP() << "locale code page is " << GetACP();
    HWND parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    // For a child window the menu argument carries the control ID, which is how the dialog item
    // calls below find this edit by 101.
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 100, 20, parent, (HMENU)(INT_PTR)101,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(SetDlgItemTextWide(parent, 101, "Caf\xE9 \x80"));
    wchar_t got[32];
    GetWindowTextW(edit, got, 32);
    EXPECT_EQ(std::wstring(got), L"Caf\u00E9 \u20AC");
    std::string longText(5000, 'a');
    EXPECT_TRUE(SetDlgItemTextWide(parent, 101, longText.c_str()));
    EXPECT_EQ(GetWindowTextLengthW(edit), 4201) << "cut to the shared buffer";
    EXPECT_EQ(CreateDialogWide(GetModuleHandleW(nullptr), "NOSUCHDIALOG", parent, nullptr, 0), nullptr);
    // Destroying the parent also destroys its child edit, so the edit needs no call of its own.
    DestroyWindow(parent);
}
