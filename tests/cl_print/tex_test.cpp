/*
 * Writes a label file with one record, attaches it under number 52 and checks what PR_TextLookup
 * leaves in the output buffer, the counts and the log. Look does the whole round trip, from
 * writing the file to closing it, so a test can call it several times. The error and warning
 * counts live in pc and add up over the calls of one test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cl/print/pr_print.h"
#include "cl/run/work_store.h"
#include "print_phase_fixture.h"

namespace {

// A label file holding, from byte 3 on, one record of the given tag and text.
struct TexLookup : PrintPhase {
    std::unique_ptr<PrComm> pc = std::make_unique<PrComm>();
    PrPart part{};
    HANDLE h = INVALID_HANDLE_VALUE;
    std::wstring Look(char a, char b, const std::string& text) {
        std::string bytes(2, '\0');
        bytes += a;
        bytes += b;
        uint16_t n = (uint16_t)text.size();
        bytes.append((const char*)&n, 2);
        bytes += text;
        std::string name = dir.Path("tex.ilf");
        PutFile(name, bytes);
        h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(flattach(lpads, 52, name.c_str(), h, FL_ATTACH_READ), 0);
        pc->run = run.get();
        wchar_t out[1100];
        // Preset so that a lookup that writes nothing differs from one that gives an empty text.
        wcscpy(out, L"unchanged");
        PR_TextLookup(pc.get(), &part, 1, out, 1100);
        flclose(lpads, 52);
        CloseHandle(h);
        return out;
    }
};

} // namespace

TEST_F(TexLookup, LongTextsAreCutAtFiveHundredAndTenBytes) {
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += (char)('a' + i % 26);
    std::wstring got = Look('1', '*', text);
    ASSERT_EQ(got.size(), 600u);
    EXPECT_EQ(got.substr(0, 510), std::wstring(text.begin(), text.begin() + 510));
    // The result keeps the recorded length: 600 - 510 = 90 blanks.
    EXPECT_EQ(got.substr(510), std::wstring(90, L' '));
    EXPECT_EQ(pc->errors, 1);
    EXPECT_NE(Log().find("337"), std::string::npos) << Log();
}

TEST_F(TexLookup, ShortTextsControlsAndFaultyTags) {
    EXPECT_EQ(Look('3', '*', "Yes"), L"Yes");
    EXPECT_EQ(pc->errors + pc->warnings, 0);
    EXPECT_EQ(Look('<', '>', "xx"), L"unchanged");
    EXPECT_EQ(pc->warnings, 1);
    EXPECT_EQ(Look('9', '*', "xx"), L"unchanged");
    EXPECT_EQ(pc->errors, 1);
}
