/*
 * Tests the binary style format and the number work behind page layout. The helpers make a
 * complete PrintStyle with well-formed device blocks; PrsBuild turns it into bytes, the tests
 * alter these at fixed offsets, and PrsParse's result is compared with the style they came from.
 * The same sample also goes through the file functions and is the base for the page geometry. The
 * offsets rest on this order: 16-byte tag, 2-byte area length, 374-byte area, device names, device
 * mode, main font, extra fonts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "view/print_layout.h"
#include "view/print_style.h"

namespace {

// Builds a DEVNAMES header followed by its three strings. The header goes in last, over the space
// reserved for it, because the offsets are known only once the strings are appended: 8, 17 and 36,
// in a block of 52 bytes.
std::vector<uint8_t> DevNamesBlock() {
    const char* names[] = {"winspool", "ZARPO File Printer", "C:\\print\\job.ps"};
    std::vector<uint8_t> b(sizeof(DEVNAMES));
    WORD offsets[3];
    for (int i = 0; i < 3; ++i) {
        offsets[i] = (WORD)b.size();
        b.insert(b.end(), names[i], names[i] + strlen(names[i]) + 1);
    }
    DEVNAMES dn = {offsets[0], offsets[1], offsets[2], 0};
    memcpy(b.data(), &dn, sizeof dn);
    return b;
}

// The extra bytes after the structure stay 0x5a, standing in for a driver's private data, so a
// comparison shows whether they survive the round trip. With the default 12 the block is 156 + 12
// = 168 bytes.
std::vector<uint8_t> DevModeBlock(WORD extra = 12) {
    std::vector<uint8_t> b(sizeof(DEVMODEA) + extra, 0x5a);
    DEVMODEA dm = {};
    strcpy((char*)dm.dmDeviceName, "ZARPO File Printer");
    dm.dmSize = sizeof dm;
    dm.dmDriverExtra = extra;
    dm.dmFields = DM_ORIENTATION;
    dm.dmOrientation = DMORIENT_PORTRAIT;
    memcpy(b.data(), &dm, sizeof dm);
    return b;
}

// Extra fonts go into every third slot (0, 3, 6), so a reader that packed them together instead of
// following the slot lengths would fail the comparison. The fonts are zeroed first because they
// are later compared byte by byte, including what follows the face name.
PrintStyle SampleStyle(int extras) {
    PrintStyle s;
    PrintStyleDefaults(&s);
    memset(&s.mainFont, 0, sizeof s.mainFont);
    memset(s.extraFont, 0, sizeof s.extraFont);
    s.mainFont.lfHeight = -83;
    strcpy(s.mainFont.lfFaceName, "Courier New");
    s.area.topMargin = 120;
    s.area.lineSpacing = 1200;
    strcpy(s.area.logoFile, "C:\\logos\\firm.bmp");
    for (int i = 0; i < extras; ++i) {
        s.area.extraFontLength[i * 3] = 60;
        s.extra[i * 3] = PrsExtraFont{(int16_t)(120 + i), 1, 2, 1, 1, 1, 70, 1000};
        strcpy(s.extraFont[i * 3].lfFaceName, "Arial");
    }
    s.devNames = DevNamesBlock();
    s.devMode = DevModeBlock();
    return s;
}

// The three block lengths are blanked in both copies, so a difference there does not count; the
// blocks themselves are compared in full. 60 is the size of a LOGFONTA.
void ExpectSameStyle(const PrintStyle& a, const PrintStyle& b) {
    PrsStyleArea x = a.area, y = b.area;
    x.devNamesLength = y.devNamesLength = 0;
    x.devModeLength = y.devModeLength = 0;
    x.mainFontLength = y.mainFontLength = 0;
    EXPECT_EQ(memcmp(&x, &y, sizeof x), 0);
    EXPECT_EQ(memcmp(a.extra, b.extra, sizeof a.extra), 0);
    EXPECT_EQ(memcmp(&a.mainFont, &b.mainFont, 60), 0);
    EXPECT_EQ(memcmp(a.extraFont, b.extraFont, sizeof a.extraFont), 0);
    EXPECT_EQ(a.devNames, b.devNames);
    EXPECT_EQ(a.devMode, b.devMode);
}

// memcpy lets the value go to an odd offset, which the A3 test needs. The caller must make sure
// that two bytes exist at that place.
void Put16(std::vector<uint8_t>& b, size_t at, int16_t v) {
    memcpy(b.data() + at, &v, 2);
}

} // namespace

TEST(PrsFile, SavedSizeAndReadBack) {
    for (int extras : {0, 1, 3}) {
        PrintStyle s = SampleStyle(extras);
        std::vector<uint8_t> bytes = PrsBuild(s);
        // 392 is 16 + 2 + 374. The main font adds 60 bytes, and each extra font 76: a 16-byte
        // PrsExtraFont and a 60-byte LOGFONTA. With three extras that makes 392 + 52 + 168 + 60 +
        // 228 = 900.
        ASSERT_EQ(bytes.size(), 392 + s.devNames.size() + s.devMode.size() + 60 + 76u * extras) << extras;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "ZAR Style A4    ");
        EXPECT_EQ(bytes[16] | bytes[17] << 8, 374);
        // Lengths at their file offsets.
        EXPECT_EQ(bytes[70] | bytes[71] << 8, (int)s.devMode.size());
        EXPECT_EQ(bytes[72] | bytes[73] << 8, (int)s.devNames.size());
        EXPECT_EQ(bytes[74], 60);
        EXPECT_EQ(bytes[368] | bytes[369] << 8, 1200);
        PrintStyle back;
        ASSERT_EQ(PrsParse(bytes.data(), bytes.size(), false, &back), PRS_OK);
        ExpectSameStyle(s, back);
    }
}

TEST(PrsFile, OldLayoutsLoadOnlyForTheDialog) {
    PrintStyle s = SampleStyle(0);
    std::vector<uint8_t> a4 = PrsBuild(s);
    // A2: no area length, 349 area bytes.
    std::vector<uint8_t> a2(a4.begin(), a4.begin() + 16);
    memcpy(a2.data() + 10, "A2    ", 6);
    // The 349 bytes end just before the line spacing at area offset 350. The spacings and extra
    // font lengths are therefore absent from the file, and 1000 and 0 are expected for them
    // although the sample was saved with a line spacing of 1200.
    a2.insert(a2.end(), a4.begin() + 18, a4.begin() + 18 + 349);
    a2.insert(a2.end(), a4.begin() + 392, a4.end());
    PrintStyle back;
    EXPECT_EQ(PrsParse(a2.data(), a2.size(), false, &back), PRS_OLD_LAYOUT);
    ASSERT_EQ(PrsParse(a2.data(), a2.size(), true, &back), PRS_OK);
    EXPECT_EQ(back.area.lineSpacing, 1000);
    EXPECT_EQ(back.area.charSpacing, 1000);
    EXPECT_EQ(back.area.topMargin, 120);
    EXPECT_STREQ(back.area.logoFile, "C:\\logos\\firm.bmp");
    for (int16_t l : back.area.extraFontLength)
        EXPECT_EQ(l, 0);
    EXPECT_EQ(back.devMode, s.devMode);

    // A3: the 24 bytes from area offset 349 sit one byte early in the file.
    std::vector<uint8_t> a3 = a4;
    memcpy(a3.data() + 10, "A3    ", 6);
    // After the move the line spacing is at 18 + 349 = 367 and the character spacing at 18 + 371 =
    // 389. The area keeps its 374 bytes, so the byte freed at its end is cleared and the blocks
    // still start at 392.
    memmove(a3.data() + 18 + 349, a3.data() + 18 + 350, 24);
    a3[18 + 373] = 0;
    Put16(a3, 367, 900);  // line spacing, one byte early
    Put16(a3, 389, 1100); // character spacing, one byte early
    EXPECT_EQ(PrsParse(a3.data(), a3.size(), false, &back), PRS_OLD_LAYOUT);
    ASSERT_EQ(PrsParse(a3.data(), a3.size(), true, &back), PRS_OK);
    EXPECT_EQ(back.area.lineSpacing, 900);
    EXPECT_EQ(back.area.charSpacing, 1100);
    EXPECT_EQ(back.area.reserved2, 0);

    // An unknown layout tag is refused even when old layouts are allowed.
    std::vector<uint8_t> a5 = a4;
    memcpy(a5.data() + 10, "A5    ", 6);
    EXPECT_EQ(PrsParse(a5.data(), a5.size(), true, &back), PRS_OLD_LAYOUT);
}

TEST(PrsFile, BrokenFilesRefused) {
    PrintStyle s = SampleStyle(1);
    const std::vector<uint8_t> good = PrsBuild(s);
    // Where each block starts in the good file: names at 392, device mode at 444, main font at
    // 612. The edits below count from these, so they follow if the helper blocks change size.
    const size_t dn = 392, dm = dn + s.devNames.size(), font = dm + s.devMode.size();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        PrsReadResult want;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good file, so it differs from it by one change
    // only.
    auto edit = [&](const char* name, auto change, PrsReadResult want) {
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({name, b, want});
    };
    edit(
        "other tag", [](auto& b) { memcpy(b.data(), "ZAR Stile ", 10); }, PRS_NOT_STYLE);
    // Ten bytes cannot hold the whole 16-byte tag, so this counts as no style file, while the cuts
    // below keep the tag and count as broken.
    edit(
        "ten bytes", [](auto& b) { b.resize(10); }, PRS_NOT_STYLE);
    // The cuts fall inside the area length, twice in the area (391 is one byte short of its end),
    // in the names, the device mode and the main font, and one byte before the end of the file.
    for (size_t cut :
         {17u, 200u, 391u, 400u, (unsigned)dm + 5, (unsigned)font + 30, (unsigned)good.size() - 1})
        edit(
            "truncated", [cut](auto& b) { b.resize(cut); }, PRS_BROKEN);
    edit(
        "area length past the end", [](auto& b) { Put16(b, 16, 30000); }, PRS_BROKEN);
    edit(
        "negative area length", [](auto& b) { Put16(b, 16, -2); }, PRS_BROKEN);
    edit(
        "device names length past the end", [](auto& b) { Put16(b, 72, 20000); }, PRS_BROKEN);
    edit(
        "negative device mode length", [](auto& b) { Put16(b, 70, -1); }, PRS_BROKEN);
    edit(
        "main font length 61", [](auto& b) { b[74] = 61; }, PRS_BROKEN);
    // Offset 370 is the length of extra font slot 0. An unused slot has 0 there and a used one 60.
    edit(
        "extra font length 30", [](auto& b) { b[370] = 30; }, PRS_BROKEN);
    edit(
        "DEVMODE overruns its block",
        [&](auto& b) {
            // 156 + 200 is far more than the 168 bytes the block has, although the block's own
            // length in the area is still right.
            WORD extra = 200;
            memcpy(b.data() + dm + offsetof(DEVMODEA, dmDriverExtra), &extra, 2);
        },
        PRS_BROKEN);
    edit(
        "DEVMODE size larger than block",
        [&](auto& b) {
            WORD size = 4000;
            memcpy(b.data() + dm + offsetof(DEVMODEA, dmSize), &size, 2);
        },
        PRS_BROKEN);
    edit(
        "DEVNAMES offset outside",
        [&](auto& b) {
            // The device name offset sits two bytes into DEVNAMES; 900 points beyond the 52-byte
            // block.
            WORD off = 900;
            memcpy(b.data() + dn + 2, &off, 2);
        },
        PRS_BROKEN);
    // dm - 1 is the last byte of the names block, the null that ends the port name.
    edit(
        "DEVNAMES port unterminated", [&](auto& b) { b[dm - 1] = 'x'; }, PRS_BROKEN);
    // The face name starts 28 bytes into LOGFONTA and has 32 bytes; filling them all leaves no
    // room for a null.
    edit(
        "face name unterminated", [&](auto& b) { memset(b.data() + font + 28, 'A', 32); }, PRS_BROKEN);
    // A longer area than this reader knows: its excess is skipped and the blocks read rightly.
    edit(
        "area of 380 bytes",
        [](auto& b) {
            Put16(b, 16, 380);
            // The six added bytes follow the known 374, so the names now start at 18 + 380 = 398.
            // A reader using a fixed 392 would take filler for device names.
            b.insert(b.begin() + 392, 6, 0xee);
        },
        PRS_OK);
    // Old layouts are allowed here, which shows that this setting does not loosen the checks on a
    // current file.
    for (const Case& c : cases) {
        PrintStyle back;
        EXPECT_EQ(PrsParse(c.bytes.data(), c.bytes.size(), true, &back), c.want) << c.name;
        if (c.want == PRS_OK) ExpectSameStyle(s, back);
    }
}

TEST(PrsFile, WriteReplacesOnlyWhenComplete) {
    ScratchDir dir("prs_write");
    std::string path = dir.Path("house.prs");
    PutFile(path, "old");
    std::vector<uint8_t> bytes = PrsBuild(SampleStyle(2));
    ASSERT_EQ(PrsWriteFile(path.c_str(), bytes), 0u);
    EXPECT_EQ(GetFile(path), std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(FileThere(path + ".new"));
    PrintStyle back;
    // Starts as true so that the check below proves a successful read clears it. For a missing
    // file the result is PRS_NOT_STYLE as well, and only this flag tells it from a file with the
    // wrong content.
    bool failed = true;
    EXPECT_EQ(PrsReadFile(path.c_str(), false, &back, &failed), PRS_OK);
    EXPECT_FALSE(failed);
    // A folder that does not exist: an error, nothing written.
    EXPECT_NE(PrsWriteFile(dir.Path("none\\x.prs").c_str(), bytes), 0u);
    EXPECT_EQ(PrsReadFile(dir.Path("none.prs").c_str(), false, &back, &failed), PRS_NOT_STYLE);
    EXPECT_TRUE(failed);
}

TEST(PrintStyleNumbers, ParseDecimalSpacingAndFields) {
    // Blanks and one sign may lead; reading stops at the first character that does not fit, and
    // text without a number gives 0.
    struct Dec {
        const char* text;
        double want;
    } decs[] = {{"", 0},    {"  -1.25abc", -1.25}, {"1.2.3", 1.2}, {"abc", 0},       {"+2", 2}, {"3 4", 3},
                {"-+5", 0}, {".5", 0.5},           {"12.", 12},    {" 0.001", 0.001}};
    for (const Dec& d : decs)
        EXPECT_DOUBLE_EQ(ParseDecimal(d.text), d.want) << d.text;

    // Spacings are stored in thousandths in 16 bits: 32.767 just fits, while 40 would need 40000.
    // At the low end 0.01 is refused and 0.011 taken.
    struct Sp {
        const char* text;
        int want; // -1 refused
    } sps[] = {{"0.01", -1},      {"100", -1}, {"0.5", 500}, {"1.2", 1200}, {"0.011", 11},
               {"32.767", 32767}, {"40", -1},  {"abc", -1},  {"99.9", -1}};
    for (const Sp& c : sps) {
        int16_t v = 0;
        bool ok = SpacingFromText(c.text, &v);
        EXPECT_EQ(ok ? v : -1, c.want) << c.text;
    }
    // Unlike ParseDecimal, this refuses text with anything after the digits. Accepted values are 0
    // to 32767, so -1 can mark a refusal.
    struct Field {
        const char* text;
        int want;
    } fields[] = {{"50", 50},    {"0", 0},   {"32767", 32767}, {"32768", -1},
                  {"65535", -1}, {"-5", -1}, {"", -1},         {"12a", -1}};
    for (const Field& f : fields) {
        int16_t v = 0;
        bool ok = StyleFieldFromText(f.text, &v);
        EXPECT_EQ(ok ? v : -1, f.want) << f.text;
    }
}

TEST(PrintGeometryTest, MarginsLinesAndFonts) {
    // 50 * 600 / 1000 is 30, plus one pixel; the same extra pixel turns a margin of 0 into 1. The
    // font height is 100 * 600 / 720, cut to 83 and negated.
    EXPECT_EQ(MarginPixels(50, 600), 31);
    EXPECT_EQ(MarginPixels(0, 300), 1);
    EXPECT_EQ(FontHeightFor(100, 600), -83);

    PrintStyle s = SampleStyle(0);
    s.area.topMargin = s.area.bottomMargin = s.area.leftMargin = s.area.rightMargin = 50;
    PrintGeometry g;
    PrintPageMetrics(s.area, 600, 600, 4800, 6000, &g);
    EXPECT_EQ(g.top, 31);
    EXPECT_EQ(g.right, 31);
    EXPECT_EQ(g.pageHeight, 10000);
    EXPECT_EQ(g.printableWidth, (4800 - 62) * 1000 / 600);
    // PrintPageLines builds on the margins stored by PrintPageMetrics and on these two sizes, set
    // by hand here instead of measured from a font. 118 lines end at 31 + 118 * 50 = 5931; one
    // more would reach 5981, past the bottom margin at 5969.
    g.lineHeight = 50;
    g.charWidth = 60;
    PrintPageLines(s, &g);
    EXPECT_EQ(g.linesPerPage, 118);
    EXPECT_EQ(g.linePos[118], 5931);
    EXPECT_EQ(g.spacesPerLine, (4800 - 62) / 60);

    // An extra font on line 1 with a taller line moves only that line.
    s.area.extraFontLength[0] = 60;
    s.extra[0] = PrsExtraFont{140, 1, 1, 1, 1, 0, 120, 1000};
    PrintPageLines(s, &g);
    EXPECT_EQ(g.linePos[1], 31 + 120);
    EXPECT_EQ(g.linePos[2], 31 + 170);

    // Digits narrower than the average: the average counts; spacings scale.
    s.area.lineSpacing = 1200;
    s.area.charSpacing = 1000;
    // The 300 is the width of ten digits: 30 each, less than the average of 35, so 35 is kept.
    // With 500 the digits are 50 wide and decide.
    PrintFontSizes(s.area, 40, 2, 300, 35, &g);
    EXPECT_EQ(g.lineHeight, 50); // 42 * 1.2 = 50.4
    EXPECT_EQ(g.charWidth, 35);
    PrintFontSizes(s.area, 40, 2, 500, 35, &g);
    EXPECT_EQ(g.charWidth, 50);
}
