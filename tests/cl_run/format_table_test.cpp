/*
 * Checks how the format settings are loaded into the shared lpads record, first as a whole table,
 * then line by line through FormatLineCL, and what the project defaults leave there. The
 * FormatTable tests create a CurrentRun before loading and read its message list afterwards to see
 * whether faults were reported. Settings are addressed by index, the same number in the name,
 * type, value and phase arrays.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cl/run/format_table.h"
#include "cl_run_fixture.h"
#include "support/box_host.h"

namespace {

// Names are packed three characters to a setting, so the length is passed explicitly: setting 13
// takes characters 39 to 41.
std::string Name(int f) {
    return std::string(lpads->cSetfmtName + 3 * f, 3);
}

std::string Phases(int f) {
    return std::string(lpads->cSetfmtPhase + 3 * f, 3);
}

} // namespace

TEST(FormatTable, LoadsEverySettingOfTheStringTable) {
    CurrentRun run(1);
    LoadFormatTableCL();
    struct {
        int f;
        const char* name;
        // In these cases type 1 goes with a number, 2 with a character code and 3 with 0 or 1.
        int type;
        int value;
        const char* phases;
    } cases[] = {
        {0, "AID", 3, 1, "  P"},      {13, "CDH", 2, '\\', "C  "}, {17, "CDS", 2, ' ', "C  "},
        {79, "OFO", 2, ' ', " E "},   {80, "OFU", 2, ' ', " E "},  {56, "IFF", 1, -12345, " E "},
        {39, "EMU", 1, 10000, "C  "}, {12, "CAZ", 2, '-', " EP"},  {26, "CPC", 2, '!', "C  "},
        {141, "WFS", 3, 1, "C  "},    {217, "CLM", 2, '<', "  P"}, {174, "CAP", 3, 0, "   "},
        {216, "CMS", 2, '~', "  P"},  {115, "SPL", 1, 131, " EP"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Name(c.f), c.name) << c.f;
        EXPECT_EQ(lpads->nSetfmtType[c.f], c.type) << c.name;
        EXPECT_EQ(lpads->nSetfmtValue[c.f], c.value) << c.name;
        EXPECT_EQ(Phases(c.f), c.phases) << c.name;
    }
    // Settings marked N in column 18 stay unloaded.
    int loaded = 0;
    // A type of 0 marks a setting that was not loaded.
    for (int f = 0; f < SETFMT_COUNT; ++f)
        loaded += lpads->nSetfmtType[f] != 0;
    EXPECT_EQ(loaded, 217);
    for (int f : {194, 218, 219}) {
        EXPECT_EQ(lpads->nSetfmtType[f], 0) << f;
        EXPECT_EQ(Name(f), "   ") << f;
    }
    EXPECT_EQ(run->nListCount[LIST_MESSAGE], 0);
}

TEST(FormatTable, CharacterDefaultsFollowTheUnitextSwitch) {
    CurrentRun run(1);
    // One line each: a two-byte UTF-8 character (e acute), a three-byte one (euro) and a
    // delimiter setting, which always takes the byte.
    const wchar_t* smaLine = L"SMA C   P      \x00e9 Q S Significance marker level A";
    const wchar_t* cmsLine = L"CMS C   P      \x20ac Q P Character for minimum show";
    const wchar_t* cdiLine = L"CDI C C        \x00e9   C Character used for delimiting items";
    EXPECT_EQ(FormatLineCL(lpads, 175, smaLine, 1), 0);
    EXPECT_EQ(lpads->nSetfmtValue[175], (int16_t)0x00E9);
    EXPECT_EQ(FormatLineCL(lpads, 216, cmsLine, 1), 0);
    EXPECT_EQ((uint16_t)lpads->nSetfmtValue[216], 0x20ACu);
    // The locale byte is sign-extended on its way to 16 bits: 0xE9 is -23 as a signed char, hence
    // 0xFFE9 here, unlike the 0x00E9 expected with UNITEXT.
    const uint16_t localeByte = (uint16_t)(int16_t)(signed char)0xE9;
    EXPECT_EQ(FormatLineCL(lpads, 14, cdiLine, 1), 0);
    EXPECT_EQ((uint16_t)lpads->nSetfmtValue[14], localeByte);
    // Without UNITEXT the character is its locale byte.
    EXPECT_EQ(FormatLineCL(lpads, 175, smaLine, 0), 0);
    EXPECT_EQ((uint16_t)lpads->nSetfmtValue[175], localeByte);
}

TEST(FormatTable, FaultyLinesAreReportedWithoutABox) {
    CurrentRun run(0);
    BoxHost none;
    // Cleared first, so the check after the faulty line shows that it stored no type.
    lpads->nSetfmtType[3] = 0;
    // The X in column 5 gives -1; the next line, with N there and N in column 18, is skipped with
    // 1 and adds no message.
    EXPECT_EQ(FormatLineCL(lpads, 3, L"ANR X  E       0 Q T All answering", 0), -1);
    EXPECT_EQ(lpads->nSetfmtType[3], 0);
    EXPECT_EQ(FormatLineCL(lpads, 3, L"ANR N  E       0 N T All answering", 0), 1);
    EXPECT_EQ(run->nListCount[LIST_MESSAGE], 2); // "SETFMT" and the message line
    EXPECT_EQ(none.Count(), 0u);
}

TEST(ProjectDefaults, EngineFormOfTheDefaults) {
    SetGlobalDefaultsCL();
    EXPECT_EQ(lpads->nLineCodeFirst['A' - 'A'], -1);
    EXPECT_EQ(lpads->nLineCodeFirst['P' - 'A'], 0);
    EXPECT_EQ(lpads->nLineCodeFirst['Z' - 'A'], 99);
    EXPECT_EQ(lpads->nLineCodeC['Y' - 'A'], 216);
    EXPECT_EQ(lpads->nLineCodeK['M' - 'A'], 314);
    EXPECT_STREQ(lpads->szCodeOrder, "1234567890");
    const int32_t page[7] = {78, 62, 1, 120, 46, 5, 0};
    EXPECT_EQ(memcmp(lpads->nPage, page, sizeof page), 0);
    // Compared by length, with every switch expected blank.
    EXPECT_EQ(std::string(lpads->cSwitch, SWITCH_COUNT), std::string(SWITCH_COUNT, ' '));
}
