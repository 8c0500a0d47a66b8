// Entry index, line sources, the ZWF image, the clipboard, data-location check and entry texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/location_check.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "questionnaire_support.h"
#include "support/box_host.h"

namespace {

// The index, the ZWF image and lpads are shared by the whole process, so each test starts and ends
// with a fresh store. TearDown also runs when an ASSERT has ended a test early.
class Store : public ::testing::Test {
  protected:
    void SetUp() override { FreshStore(); }
    void TearDown() override { FreshStore(); }
};

// An index record for addent, kept until the next call.
const EDS* Named(const char* name, int kind) {
    // Static, so the pointer outlives the call; each call clears the record and returns the same
    // address. A name of NAME_SIZE or more characters is cut to leave room for the end zero.
    static EDS e;
    e = EDS{};
    e.nKind = kind;
    lstrcpynA(e.szName, name, NAME_SIZE);
    return &e;
}

// Puts text into the ZWF image as a load would.
void SetImage(const std::string& text) {
    // The old block is freed before a new one is allocated. No end zero is copied: nZWFLength
    // marks where the text stops, and the two extra bytes asked for are not counted in it.
    FreeGlobalHandle(nullptr, &hglbZWF, "hglbZWF");
    ZWFAllocate((int)text.size() + 2);
    char* p = (char*)GlobalLock(hglbZWF);
    memcpy(p, text.data(), text.size());
    GlobalUnlock(hglbZWF);
    lpads->nZWFLength = (int32_t)text.size();
}

// Reads the image from its start. ZWFLineIn moves pos past the line it returns, and a negative
// result ends the loop.
std::vector<std::string> ZWFLines() {
    std::vector<std::string> lines;
    int32_t pos = 0;
    char line[LINE_SIZE];
    while (ZWFLineIn(&pos, line, sizeof line) >= 0)
        lines.push_back(line);
    return lines;
}

TEST_F(Store, FindByNameGridElementsAndTheSerialPseudoEntry) {
    BoxHost host;
    ASSERT_EQ(addent(nullptr, 0, Named("Q1", KIND_GRID)), 0);
    ASSERT_EQ(addent(nullptr, 1, Named("Q2", KIND_QUESTION)), 0);
    ASSERT_EQ(addent(nullptr, 2, Named("Q2%5", KIND_QUESTION)), 0);
    EDS out{};
    // The result is the entry's number, -2 for not found or -1 for the serial pseudo-entry;
    // element is the place of the letter after the percent sign, from 1. Q1%c gives entry 0,
    // element 3, because Q1 is a grid, while Q2%c fails because Q2 is a question. Q2%5 is found as
    // a full name of its own. Upper and lower case are treated alike.
    struct Case {
        const char* name;
        int result, element;
    } cases[] = {
        {"q1", 0, 0},    {"Q1%c", 0, 3},  {"Q1%C", 0, 3},
        {"Q2%c", -2, 0}, {"Q2%5", 2, 0},  {"Q1%5", -2, 0},
        {"none", -2, 0}, {"IOBS", -1, 0}, {"1234567890123456789012345678901234567890", -2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntryFindByName(c.name, &out), c.result) << c.name;
        // Q2%c is tried right after a case that gave element 3, so the look-up must clear the old
        // value even when it fails.
        EXPECT_EQ(out.nElement, c.element) << c.name;
    }
    // The pseudo-entry was never added to the index, so the look-up itself fills in the record: an
    // integer question of width 5.
    EntryFindByName("iobs", &out);
    EXPECT_EQ(out.nKind, KIND_QUESTION);
    EXPECT_EQ(out.nSubtype, VTYPE_INTEGER);
    EXPECT_EQ(out.nWidth, 5);
    // Without a serial location, or in a database master project, "iobs" is an ordinary name.
    lpads->nSerialLocation = 0;
    EXPECT_EQ(EntryFindByName("iobs", &out), -2);
    // The location is set back first, so that the 'M' switch alone accounts for the next failure.
    lpads->nSerialLocation = 1;
    lpads->cSwitch[2] = 'M';
    EXPECT_EQ(EntryFindByName("iobs", &out), -2);
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(Store, AddRefusesDuplicatesButNotSetsAndKeepsOrder) {
    // Each refused duplicate brings up one box, so two replies are supplied.
    BoxHost host({"O", "O"});
    ASSERT_EQ(addent(nullptr, 0, Named("G", KIND_GRID)), 0);
    EXPECT_EQ(addent(nullptr, 1, Named("g%b", KIND_QUESTION)), -1); // a grid element's name
    EXPECT_EQ(addent(nullptr, 1, Named("G", KIND_FILTER)), -1);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(0).find("addent duplicate name"), std::string::npos);
    ASSERT_EQ(addent(nullptr, 1, Named("S", KIND_SET)), 0);
    ASSERT_EQ(addent(nullptr, 2, Named("S", KIND_SET)), 0);
    ASSERT_EQ(addent(nullptr, 0, Named("", KIND_SYNTAX)), 0);
    ASSERT_EQ(addent(nullptr, 0, Named("", KIND_SYNTAX)), 0); // nameless entries never clash
    EXPECT_EQ(nEntries, 5);
    // Both nameless entries went in at position 0 and pushed the rest up, giving two nameless
    // ones, then G, S, S. Deleting number 0 moves G from 2 to 1 and leaves four entries, so number
    // 4 is past the end: it returns -1 and clears the record.
    ASSERT_EQ(delent(nullptr, 0), 0);
    EDS e{};
    EXPECT_EQ(EntryGetByNumber(1, &e), 1);
    EXPECT_STREQ(e.szName, "G");
    EXPECT_EQ(EntryGetByNumber(nEntries, &e), -1);
    EXPECT_EQ(e.nKind, 0);
}

TEST_F(Store, TheIndexStopsAt32000Entries) {
    // An index of 32,000 nameless entries as the store would hold it.
    hglbEDS = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(EDS) * MAX_ENTRIES);
    ASSERT_NE(hglbEDS, nullptr);
    // Both counts stand one below the limit, so the first addent takes the last place and the
    // second is refused.
    nEntries = nEntriesAlloc = MAX_ENTRIES - 1;
    BoxHost host({"O"});
    ASSERT_EQ(addent(nullptr, nEntries, Named("LAST", KIND_QUESTION)), 0);
    EXPECT_EQ(nEntries, MAX_ENTRIES);
    EXPECT_EQ(addent(nullptr, nEntries, Named("MORE", KIND_QUESTION)), -1);
    EXPECT_EQ(nEntries, MAX_ENTRIES);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("maximum number of entries"), std::string::npos);
    // A null second argument asks for the number alone.
    EXPECT_EQ(EntryFindByName("LAST", nullptr), MAX_ENTRIES - 1);
}

TEST_F(Store, TableTextsMoveDownWhenOneIsReplaced) {
    BoxHost host;
    EDS e{};
    ASSERT_EQ(EntryStorageInit(nullptr, &e, KIND_TABLE), 0);
    TDS* t = (TDS*)GlobalLock(e.hglbTDS);
    // TableTextAdd returns the pointer to go on with, so each result must replace t.
    t = TableTextAdd(nullptr, &e, t, 1, "rows");
    t = TableTextAdd(nullptr, &e, t, 2, "cols");
    t = TableTextAdd(nullptr, &e, t, 3, "arith");
    t = TableTextAdd(nullptr, &e, t, 2, "columns");
    EXPECT_STREQ(TableText(t, 1), "rows");
    EXPECT_STREQ(TableText(t, 2), "columns");
    EXPECT_STREQ(TableText(t, 3), "arith");
    // Positions count from 1 and include each text's end zero; nTextPos is indexed by kind less 1.
    // At first rows is at 1, cols at 6 and arith at 11. Taking out the 5 bytes of cols moves arith
    // to 6, and columns goes in at 12, so 5 + 6 + 8 bytes make the length 19.
    EXPECT_EQ(t->nTextPos[2], 6);  // kind 3 moved down after the old kind-2 text left
    EXPECT_EQ(t->nTextPos[1], 12); // the new kind-2 text is at the end
    EXPECT_EQ(t->nTextLength, 19);
    GlobalUnlock(e.hglbTDS);
    EntryStorageFree(nullptr, &e);
    EntryStorageFree(nullptr, &e); // twice is harmless
    EXPECT_EQ(e.hglbTDS, nullptr);
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(Store, FreeingALockedBlockNamesIt) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
    // No GlobalUnlock follows, so the block is still locked when it is freed. The box names it by
    // the text passed in, and the caller's handle becomes null all the same.
    GlobalLock(h);
    BoxHost host({"O"});
    FreeGlobalHandle(nullptr, &h, "hglbQDS");
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("hglbQDS\nPossible internal error"), std::string::npos);
}

TEST_F(Store, LogicalLinesOfTheImage) {
    // LF alone and CR LF both end a physical line, and blank lines are dropped. A line that does
    // not open with a capital code letter and a space is joined to the one before with a space, so
    // "x continues" is a continuation while "X B text" starts a new logical line.
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"Q B\nQ [Q1] A\n", {"Q B", "Q [Q1] A"}},
        {"Q B\r\n\r\nQ [Q1] A\r\n\r\n", {"Q B", "Q [Q1] A"}},
        {"Q [Q1] First part\r\nsecond part\r\nX B text\r\n", {"Q [Q1] First part second part", "X B text"}},
        {"Q [Q1] First\r\nx continues\r\nZ \r\n", {"Q [Q1] First x continues", "Z "}},
        {"R A\r\nno end", {"R A no end"}}, // a continuation may end at the image's end
    };
    for (const Case& c : cases) {
        SetImage(c.text);
        EXPECT_EQ(ZWFLines(), c.lines) << c.text;
    }
    // A logical line longer than 2,048 characters is cut, and reading moves past it.
    std::string longLine =
        "Q [Q1] " + std::string(3000, 'a') + "\r\n" + std::string(100, 'b') + "\r\nQ E\r\n";
    // The first line has 7 + 3,000 characters, and the 100 b's continue it. What lies beyond 2,048
    // is skipped, b's included, so that Q E comes next.
    SetImage(longLine);
    auto lines = ZWFLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 2048u);
    EXPECT_EQ(lines[1], "Q E");
}

TEST_F(Store, MemoryImageLinesAndGrowth) {
    HGLOBAL h = nullptr;
    int32_t pos = 0;
    BoxHost host;
    // The handle starts as null, so the first call allocates the block. Each line takes three
    // characters plus CR LF, which brings pos to 10 after two lines, while the block already has
    // room for many more.
    ASSERT_EQ(EntryLineOut(nullptr, SOURCE_MEMORY, &h, &pos, "Q B"), 0);
    ASSERT_EQ(EntryLineOut(nullptr, SOURCE_MEMORY, &h, &pos, "Q E"), 0);
    EXPECT_EQ(pos, 10);
    EXPECT_GE(GlobalSize(h), 2004u);
    char line[LINE_SIZE];
    // Reading keeps a position of its own, apart from the writing one. EntryLineIn returns 0 for a
    // line and -1 at the end, whereas FileLineIn below returns the line's length.
    int32_t in = 0;
    EXPECT_EQ(EntryLineIn(nullptr, SOURCE_MEMORY, h, &in, line, sizeof line), 0);
    EXPECT_STREQ(line, "Q B");
    EXPECT_EQ(EntryLineIn(nullptr, SOURCE_MEMORY, h, &in, line, sizeof line), 0);
    EXPECT_STREQ(line, "Q E");
    EXPECT_EQ(EntryLineIn(nullptr, SOURCE_MEMORY, h, &in, line, sizeof line), -1);
    GlobalFree(h);
    // A last line without a line end is not delivered.
    h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 5);
    // A CR alone ends the first line, so AB is delivered with length 2; CD runs to the end of the
    // block and gives -1.
    memcpy(GlobalLock(h), "AB\rCD", 5);
    GlobalUnlock(h);
    in = 0;
    EXPECT_EQ(FileLineIn(h, &in, line, sizeof line), 2);
    EXPECT_EQ(FileLineIn(h, &in, line, sizeof line), -1);
    GlobalFree(h);
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(Store, AppendingToAFullImageGrowsIt) {
    SetImage("");
    FreeGlobalHandle(nullptr, &hglbZWF, "hglbZWF");
    ZWFAllocate(1023); // 1,024 bytes
    // Setting the length is enough, as the bytes before the appended text are not looked at. The
    // new length of 1,023 is still under 1,024, yet the block grows to 2,048, so room is added
    // before the image is quite full.
    lpads->nZWFLength = 1022;
    ASSERT_EQ(ZWFOutText("x"), 0);
    EXPECT_EQ(nZWFSize, 2048);
    EXPECT_EQ(lpads->nZWFLength, 1023);
}

TEST_F(Store, CodedLinesOfTheImage) {
    SetImage("C Q [P] Title\r\nN note\r\nZ \r\n");
    int32_t pos = 0;
    char text[LINE_SIZE];
    EXPECT_EQ(ZWFNextCodedLine(&pos, text, sizeof text), 201);
    EXPECT_STREQ(text, "[P] Title note");
    // The N line was joined to the title without its code letter. The two lines take 13 + 2 and 6
    // + 2 bytes, which makes 23.
    EXPECT_EQ(pos, 23); // after the N line
    SetImage("M T x\r\nQ E\r\nZ \r\n");
    pos = 0;
    // The M T line is passed over, so this result belongs to Q E, and the text is what follows the
    // Q.
    EXPECT_EQ(ZWFNextCodedLine(&pos, text, sizeof text), 4);
    EXPECT_STREQ(text, "E");
    EXPECT_EQ(ZWFNextCodedLine(&pos, text, sizeof text), 99);
}

// Works on the system clipboard, so it replaces whatever was there and fails while another program
// holds the clipboard open.
TEST_F(Store, ClipboardLinesUnderARealClipboard) {
    const char text[] = "Q B\r\nQ [Q9] Pasted\r\nQ E\r\ntail";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // CF_TEXT needs the end zero, which sizeof text includes. Once SetClipboardData succeeds the
    // system owns the block, so it is not freed here.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
    memcpy(GlobalLock(h), text, sizeof text);
    GlobalUnlock(h);
    ASSERT_NE(SetClipboardData(CF_TEXT, h), nullptr);
    CloseClipboard();
    HGLOBAL in = nullptr;
    BoxHost host;
    ASSERT_EQ(ClipToMem(nullptr, &in), (int)strlen(text));
    int32_t pos = 0;
    char line[LINE_SIZE];
    std::vector<std::string> lines;
    // No handle is passed for the clipboard source; the lines come from what ClipToMem fetched.
    // The word tail has no line end and is not delivered.
    while (EntryLineIn(nullptr, SOURCE_CLIPBOARD, nullptr, &pos, line, sizeof line) == 0)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"Q B", "Q [Q9] Pasted", "Q E"}));
    // Lines for the clipboard collect in the output block.
    ASSERT_EQ(EntryLineOut(nullptr, TARGET_CLIPBOARD, nullptr, nullptr, "Q B"), 0);
    ASSERT_EQ(EntryLineOut(nullptr, TARGET_CLIPBOARD, nullptr, nullptr, "Q E"), 0);
    EXPECT_STREQ((const char*)GlobalLock(ClipOutBlock()), "Q B\r\nQ E\r\n");
    GlobalUnlock(ClipOutBlock());
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(Store, DataLocationCheck) {
    // In a long record, a location past the end of existing data asks whether to lengthen it: 81
    // with Yes gives 81 + 100 = 181. At 349,950 the extra 100 would pass 350,000, so the length
    // becomes the location itself, and 350,001 is refused unasked. Without existing data, 500
    // passes and the length stays.
    struct Case {
        char layout;     // S long record, M cards
        char dataExists; // 'D' or ' '
        int32_t recordLength;
        // For cards this is the card number times 100 plus the column: 381 is card 3, column 81,
        // and 300 is card 3, column 0, both refused with 80 columns, while 150 is card 1, column
        // 50.
        int32_t location;
        const char* reply; // nullptr: no question
        int result;
        int32_t lengthAfter;
    } cases[] = {
        {'S', 'D', 80, 81, "Y", 0, 181},         {'S', 'D', 80, 81, "N", -1, 80},
        {'S', 'D', 80, 349950, "Y", 0, 349950},  {'S', 'D', 80, 350001, nullptr, -1, 80},
        {'S', ' ', 80, 500, nullptr, 0, 80},     {'S', 'D', 80, 0, nullptr, -1, 80},
        {'M', 'D', 80, 381, nullptr, -1, 80},    {'M', 'D', 80, 300, nullptr, -1, 80},
        {'M', 'D', 80, 100001, nullptr, -1, 80}, {'M', 'D', 80, 150, nullptr, 0, 80},
    };
    for (const Case& c : cases) {
        // A fresh store and a new BoxHost for each case keep the record length and the box count
        // from carrying over.
        FreshStore();
        lpads->cSwitch[11] = c.layout;
        lpads->cSwitch[0] = c.dataExists;
        lpads->nRecordLength = c.recordLength;
        BoxHost host(c.reply ? std::vector<std::string>{c.reply} : std::vector<std::string>{});
        EXPECT_EQ(DataLocationCheck(c.location), c.result) << c.location;
        EXPECT_EQ(lpads->nRecordLength, c.lengthAfter) << c.location;
        EXPECT_EQ(host.Count(), c.reply ? 1u : 0u) << c.location;
        if (c.reply) {
            // Searching backwards from position 0 is a starts-with test: the box text must open
            // with the location.
            EXPECT_EQ(host.Text(0).rfind(std::to_string(c.location) + "\n", 0), 0u);
        }
    }
    // Cards: an undefined card asks 373 once; Yes makes it optional.
    FreshStore();
    lpads->cSwitch[11] = 'M';
    lpads->cSwitch[1] = 'L';
    BoxHost host({"Y", "N"});
    // Location 412 is on card 4, which is held at nCardType[3]. Once that card is optional, 433
    // passes unasked, so two replies serve the three calls.
    EXPECT_EQ(DataLocationCheck(412), 0);
    EXPECT_EQ(lpads->nCardType[3], CARD_OPTIONAL);
    EXPECT_EQ(DataLocationCheck(433), 0);
    EXPECT_EQ(DataLocationCheck(99901), -1); // card 999 undefined: asked, and No refuses
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(0).find("add an optional card"), std::string::npos);
}

TEST_F(Store, EntryAndResponseTexts) {
    QuestDir dir("texts");
    std::string path = dir.Path("Texts.zdf");
    PutFile(
        path,
        "C O 1234567890\r\nQ B\r\nQ [Q1] Age?\r\nT S\r\nL 10L0\r\nR Young\r\nR A\\^B\\^C\r\nR Old\r\nQ E\r\n"
        "V B\r\nV [V1] Band\r\nT S\r\nR Low\r\nY Q1/1\r\nV E\r\n"
        "G B [G] Grid text\r\nT V\r\nG Q\r\nQ [Ga] Grid question one\r\nT S\r\nL 20L0\r\nE Alpha\r\nE "
        "Beta\r\n"
        "Q [Gb] Grid question two\r\nE Gamma\r\nG R\r\nR Yes\r\nG E\r\nZ \r\n");
    UseProject(path);
    BoxHost host;
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    char text[600];
    // A second argument of 1 puts the name before the text; 0 gives the text alone.
    EXPECT_EQ(GetEntryText(nullptr, 1, "Q1", text, sizeof text), 0);
    EXPECT_STREQ(text, "Q1.  Age?");
    EXPECT_EQ(GetEntryText(nullptr, 0, "G%b", text, sizeof text), 0);
    EXPECT_STREQ(text, "Grid question one - Beta");
    // Element letters run on through the questions of a grid: Alpha is a, Beta is b, and Gamma,
    // the first element of the second question, is c.
    EXPECT_EQ(GetEntryText(nullptr, 0, "G%c", text, sizeof text), 0);
    EXPECT_STREQ(text, "Grid question two - Gamma");
    EXPECT_EQ(GetEntryText(nullptr, 0, "G", text, sizeof text), 0);
    EXPECT_STREQ(text, "Grid text");
    EXPECT_EQ(GetEntryText(nullptr, 0, "nothing", text, sizeof text), -1);
    EDS q{};
    EntryFindByName("Q1", &q);
    // In the file this response reads A\^B\^C; what comes back is the part after its last
    // backslash.
    EXPECT_EQ(GetResponseText(nullptr, &q, 2, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "^C");
    // A fourth argument of 1 puts the number before the text. Q1 has three responses, so asking
    // for the fourth gives -1.
    EXPECT_EQ(GetResponseText(nullptr, &q, 3, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "3    Old");
    EXPECT_EQ(GetResponseText(nullptr, &q, 4, 0, text, sizeof text), -1);
    EDS v{};
    EntryFindByName("V1", &v);
    EXPECT_EQ(GetResponseText(nullptr, &v, 1, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "2    Low");
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(Store, SetTitleBracketKeepsOneBracketedPart) {
    // A popup that is never shown is enough to carry a title. The calls below build on one
    // another, each changing the title the one before left.
    HWND w = CreateWindowA("STATIC", "Data", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    char title[200];
    SetTitleBracket(w, "123", 0);
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "Data  [123]");
    // An empty text with 0 removes the bracket together with its two spaces; with 1 it shows a
    // question mark instead.
    SetTitleBracket(w, "", 0);
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "Data");
    SetTitleBracket(w, "", 1);
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "Data  [?]");
    DestroyWindow(w);
}

} // namespace
