/*
 * Opens questionnaires in a project window and checks what the entry list shows, how selection and
 * scrolling behave, and which entries the select worksheet picks. The two texts below are written
 * to a scratch directory, loaded through ProjectWin and read back as cells, row images and
 * selected names. Worksheet criteria travel through the global selectSettings, set directly by
 * Apply or filled in by a driver that operates the dialog. That global outlives a test, so the
 * worksheet tests set or clear it before relying on it.
 */
#include <gtest/gtest.h>

#include <string>

#include "project_support.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/select_entries.h"
#include "support/box_host.h"

using namespace projecttest;

namespace {

// Gives eight rows: Q1, Q2, G, H, the syntax entry, Q5, F1 and {end}. The questions inside the
// grids get no rows of their own, and the tests below address rows by these positions.
const char kListFixture[] =
    "C Q [lt] List fixture\r\nC S 1L5\r\nC U       A    S\r\nC V 25.1\r\n"
    "Q B\r\nQ [Q1] Plain\r\nT S\r\nL 10L0\r\nR a\r\nR b\r\nQ E\r\n"
    "Q B\r\nQ [Q2] New style\r\nT S\r\nL 11L1\r\nR a\r\nR b\r\nQ E\r\n"
    "G B [G] Rate these\r\nT H\r\nG Q\r\nQ [GA] First\r\nT S\r\nL 20L1\r\nE Tea\r\nE Coffee\r\nE Water\r\n"
    "Q [GB] Second\r\nT S\r\nL 30L1\r\nE Milk\r\nE Juice\r\nE Cola\r\nG R\r\nR Good\r\nR Bad\r\nG E\r\n"
    "G B [H] One\r\nT V\r\nG Q\r\nQ [HA] Only\r\nT S\r\nL 40L1\r\nE a\r\nE b\r\nE c\r\nE d\r\nE e\r\nE f\r\n"
    "G R\r\nR Yes\r\nG E\r\n"
    "M T * some syntax\r\n"
    "Q B\r\nQ [Q5] Fifth\r\nT S\r\nL 50L0\r\nR a\r\nQ E\r\n"
    "F B\r\nF [F1] Men\r\nY $Q1/1\r\nF E\r\n"
    "Z \r\n";

// Twelve entries, each set chosen for a search: names containing AGE, filters naming Q1 first or
// last, Q7 and Q8 with different forms of [G], and "brand" once in a response and once in a
// question text.
const char kSelectFixture[] = "C Q [ws] Worksheet fixture\r\nC S 1L5\r\nC U       A    S\r\nC V 25.1\r\n"
                              "Q B\r\nQ [Q1] First\r\nT S\r\nL 10L0\r\nR a\r\nR b\r\nR c\r\nQ E\r\n"
                              "Q B\r\nQ [Q2] Second\r\nT S\r\nL 11L0\r\nR a\r\nR b\r\nQ E\r\n"
                              "Q B\r\nQ [AGE] How old\r\nT I\r\nL 12L2\r\nQ E\r\n"
                              "Q B\r\nQ [Q_AGE] Age group\r\nT S\r\nL 14L0\r\nR young\r\nR old\r\nQ E\r\n"
                              "Q B\r\nQ [PAGE1] Page text\r\nT T\r\nQ E\r\n"
                              "G B [G] Rate\r\nT V\r\nG Q\r\nQ [GA] First\r\nT S\r\nL 20L0\r\nE One\r\nE "
                              "Two\r\nG R\r\nR Good\r\nG E\r\n"
                              "Q B\r\nQ [Q7] Uses [G%a] and [G]\r\nT S\r\nL 30L0\r\nR a\r\nQ E\r\n"
                              "Q B\r\nQ [Q8] Only [G] here\r\nT S\r\nL 31L0\r\nR a\r\nQ E\r\n"
                              "F B\r\nF [F1] One\r\nY $Q1/3.[Q2]/1\r\nF E\r\n"
                              "F B\r\nF [F2] Two\r\nY [Q2]/1.$Q1/3\r\nF E\r\n"
                              "Q B\r\nQ [BR1] Which one\r\nT S\r\nL 32L0\r\nR Brand X\r\nR Other\r\nQ E\r\n"
                              "Q B\r\nQ [BR2] Our brand is best\r\nT S\r\nL 33L0\r\nR yes\r\nR no\r\nQ E\r\n"
                              "Z \r\n";

// Compares the name column and returns -1 when no row has that name. Call it again after a refill,
// since rows shift.
int RowOf(const std::string& name) {
    for (int r = 0; r < ListRows(); ++r)
        if (Cell(r, 0) == name) return r;
    return -1;
}

// Runs the selection without the dialog, by way of the same global that the worksheet uses.
void Apply(const SelectSettings& s) {
    selectSettings = s;
    SelectEntriesApply(nullptr);
}

// Starts from the defaults for 10, the number the windows here are opened with, so a test states
// just the criteria it changes.
SelectSettings Fresh() {
    SelectSettings s;
    SelectSettingsDefaults(&s, 10);
    return s;
}

} // namespace

// Column texts: grid tags, new-style types, CL syntax without icon, no start column without the switches.
TEST(ProjectWindow, EntryListColumnTextsOfGridsTypesAndSyntax) {
    ScratchDir dir("entry_list");
    PutFile(dir.Path("lt.zdf"), kListFixture);
    BoxHost host({"O", "O", "O"});
    ProjectWin win(10, dir.Path("lt.zdf"));
    ASSERT_EQ(ListRows(), 8);
    EXPECT_EQ(Cell(2, 0), "G");
    // G has two questions of three elements each, hence six. H reaches six with one question, and
    // its text leaves out the direction and the question count.
    EXPECT_EQ(Cell(2, 8), "horizontal 2 questions 6 elements ");
    EXPECT_EQ(Cell(3, 8), "6 elements ");
    EXPECT_EQ(Cell(0, 2), "Single");
    // Q2 has the same form as Q1 except that its location ends in L1 instead of L0, and this makes
    // it new style.
    EXPECT_EQ(Cell(1, 2), "Single (new style)");
    EXPECT_EQ(Cell(4, 2), "");
    EXPECT_EQ(RowImage(4), 70); // beyond the six images: no icon
    EXPECT_EQ(RowImage(0), 2);
    EXPECT_EQ(RowImage(7), 0);
    EXPECT_EQ(Cell(7, 0), "{end}");
    EXPECT_EQ(Cell(6, 5), "$Q1/1");
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(Cell(r, 7), "") << r;
}

// The selection follows its entries over a refill by name; a renamed entry loses it.
TEST(ProjectWindow, EntryListSelectionFollowsNamesOverARefill) {
    ScratchDir dir("entry_list_sel");
    PutFile(dir.Path("lt.zdf"), kListFixture);
    // Answers to spare: a fresh prefix also shows the once-per-run upgrade advice.
    BoxHost host({"O", "O", "O", "O", "O", "O"});
    ProjectWin win(10, dir.Path("lt.zdf"));
    SelectRow(RowOf("Q2"));
    SelectRow(RowOf("Q5"));
    EDS filter{};
    // Number 6 is the filter F1, counting from 0. Its copy gets a new name and goes in as number
    // 1, which moves Q2 from row 1 to 2 and Q5 from 5 to 6.
    ASSERT_GE(EntryGetByNumber(6, &filter), 0);
    strcpy(filter.szName, "NEWF");
    ASSERT_EQ(addent(nullptr, 1, &filter), 0); // before Q2
    EntryListRefresh(nullptr);
    EXPECT_EQ(SelectedNames(), "Q2 Q5 ");
    EXPECT_EQ(RowOf("Q2"), 2);
    EXPECT_EQ(RowOf("Q5"), 6);

    EDS q5{};
    // After the insertion number 6 is Q5, no longer F1.
    ASSERT_GE(EntryGetByNumber(6, &q5), 0);
    strcpy(q5.szName, "Q5X");
    ASSERT_EQ(repent(nullptr, 6, &q5), 0);
    EntryListRefresh(nullptr);
    // The refill finds no entry called Q5 any more, so its selection is dropped although the entry
    // sits in the same place.
    EXPECT_EQ(SelectedNames(), "Q2 ");
}

// A negative top row stands for six rows above the focused row.
TEST(ProjectWindow, EntryListTopIndexSixAboveTheFocus) {
    ScratchDir dir("entry_list_top");
    std::string text = "C Q [many] Many\r\nC S 1L5\r\nC U       A    S\r\nC V 25.1\r\n";
    // Enough entries to scroll: ninety integers of two columns each, from location 10 up to 188,
    // plus the {end} row.
    for (int i = 0; i < 90; ++i)
        text += "Q B\r\nQ [N" + std::to_string(i) + "] Number\r\nT I\r\nL " + std::to_string(10 + 2 * i) +
                "L2\r\nQ E\r\n";
    text += "Z \r\n";
    PutFile(dir.Path("many.zdf"), text);
    BoxHost host({"O", "O", "O"});
    ProjectWin win(10, dir.Path("many.zdf"));
    ASSERT_EQ(ListRows(), 91);
    SetListFocus(nullptr, 10);
    // Focus 10 gives 10 - 6 = 4 as the top row. With the focus on 3 the result would be -3, and
    // the list stays at 0.
    SetListTopIndex(nullptr, -1);
    EXPECT_EQ(GetListTopIndex(nullptr), 4);
    SetListFocus(nullptr, 3);
    SetListTopIndex(nullptr, -1);
    EXPECT_EQ(GetListTopIndex(nullptr), 0);
    SetListTopIndex(nullptr, 50);
    EXPECT_EQ(GetListTopIndex(nullptr), 50);
}

// The worksheet's first opening shows the defaults; with one selected row the list opens on it.
TEST(ProjectWindow, WorksheetFirstUseDefaultsAndTheSelectedRow) {
    SelectSettings s31;
    SelectSettingsDefaults(&s31, 31);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(s31.bType[i]);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(s31.bValueType[i]);
    EXPECT_FALSE(s31.bRefDirect || s31.bSearch[0] || s31.bSearch[1] || s31.bSearch[2]);
    SelectSettings s21;
    SelectSettingsDefaults(&s21, 21);
    // The defaults depend on the number passed: 31 switches on all types and value types, while 21
    // leaves these four off.
    EXPECT_FALSE(s21.bType[1] || s21.bType[4] || s21.bValueType[5] || s21.bValueType[8]);
    EXPECT_TRUE(s21.bType[0] && s21.bValueType[0] && s21.bValueType[4]);

    ScratchDir dir("select_first");
    PutFile(dir.Path("ws.zdf"), kSelectFixture);
    BoxHost host({"O", "O", "O"});
    ProjectWin win(10, dir.Path("ws.zdf"));
    // Zeroed settings are what make the worksheet start from its defaults; values left by another
    // test would show up in the boxes instead.
    memset(&selectSettings, 0, sizeof selectSettings); // never opened this run
    SelectRow(RowOf("Q1"));
    // The checks sit inside the dialog callback, so without this flag a worksheet that failed to
    // open would let the test pass.
    bool seen = false;
    {
        // The driver has to be in place before the command is sent, because it is what fills in
        // and closes the worksheet.
        DialogDriver driver({{"ZARPO - select entries worksheet", [&](HWND d) {
                                  seen = true;
                                  for (int id :
                                       {IDD_QUESTION, IDD_GRID, IDD_FILTER, IDD_VARIABLE, IDD_RANDOM,
                                        IDD_SINGLE, IDD_MULTI, IDD_WEIGHT, IDD_INTEGER, IDD_CHARACTER,
                                        IDD_TEXT, IDD_VERBATIM, IDD_SELDATE, IDD_SELTIME, IDD_SELREPLACE})
                                      EXPECT_TRUE(IsChecked(d, id)) << id;
                                  for (int id : {IDD_REFDIRECT, IDD_SEARCHENTRY, IDD_SEARCHRESP,
                                                 IDD_SEARCHOTHER, IDD_SELADD, IDD_SELMINUS})
                                      EXPECT_FALSE(IsChecked(d, id)) << id;
                                  SetDlgItemTextA(d, IDD_CONTAIN, "age");
                                  Snapshot(d, "issue-37-worksheet");
                                  Press(d, IDOK);
                              }}});
        win.Command(IDM_SELECT);
    }
    EXPECT_TRUE(seen);
    // Only "Contain" = "age": AGE, Q_AGE and PAGE1, ignoring case; the other rows cleared first.
    EXPECT_EQ(SelectedNames(), "AGE Q_AGE PAGE1 ");
    // The total leaves out the {end} row.
    EXPECT_EQ(win.Status(STATUS_SELECTION), "3 selected out of 12");

    // One selected row, Q7: the list opens on it although another name is remembered.
    win.Command(IDM_ENTRYCLEAR);
    // Exactly one row must be selected for the list to open on it, so the three from before are
    // cleared first.
    SelectRow(RowOf("Q7"));
    strcpy(selectSettings.szRefName, "AGE");
    std::string shown;
    {
        DialogDriver driver({{"ZARPO - select entries worksheet", [&](HWND d) {
                                  char text[40] = "";
                                  GetDlgItemTextA(d, IDD_REFENTRY, text, sizeof text);
                                  shown = text;
                                  // The returned length 3 is that of "age", showing that the text
                                  // typed at the first opening was remembered.
                                  EXPECT_EQ(GetDlgItemTextA(d, IDD_CONTAIN, text, sizeof text), 3);
                                  Press(d, IDCANCEL);
                              }}});
        win.Command(IDM_SELECT);
    }
    EXPECT_EQ(shown, "Q7");
    EXPECT_EQ(SelectedNames(), "Q7 "); // Cancel changes nothing
}

// References, text search and deselection.
TEST(ProjectWindow, WorksheetReferencesTextsAndDeselect) {
    ScratchDir dir("select_refs");
    PutFile(dir.Path("ws.zdf"), kSelectFixture);
    BoxHost host({"O", "O", "O"});
    ProjectWin win(10, dir.Path("ws.zdf"));

    SelectSettings s = Fresh();
    s.bRefDirect = 1;
    strcpy(s.szRefName, "G");
    s.bRefGrid = 1;
    // TextRefersTo takes no settings argument, so the global is filled before the direct calls and
    // not left to Apply.
    selectSettings = s;
    EXPECT_EQ(TextRefersTo(nullptr, 1, "[G%a] and [G]", "G"), 1);
    EXPECT_EQ(TextRefersTo(nullptr, 1, "Only [G] here", "G"), 0);
    Apply(s);
    EXPECT_EQ(SelectedNames(), "G Q7 "); // the grid's own name counts; Q8's bare [G] does not

    // Starting afresh also drops the grid option. The result holds Q1 itself and both filters,
    // whether they name it first or last.
    s = Fresh();
    s.bRefDirect = 1;
    strcpy(s.szRefName, "Q1");
    Apply(s);
    EXPECT_EQ(SelectedNames(), "Q1 F1 F2 ");
    // The whole name has to match, so $Q10/1 does not refer to Q1. Mode 0 compares bare names
    // ignoring case, and mode 1 wants the bracket form, so [Q1 counts and $Q1 does not.
    struct Case {
        int mode;
        const char* text;
        int want;
    } refs[] = {
        {3, "$Q1/3.[Q2]/1", 1}, {3, "[Q2]/1.$Q1/3", 1}, {2, "$'Q1'/2", 1}, {3, "$Q1*2", 1}, {2, "$Q10/1", 0},
        {0, "q1", 1},           {1, "$Q1", 0},          {1, "[Q1", 1},     {1, "", 0},
    };
    for (const Case& c : refs)
        EXPECT_EQ(TextRefersTo(nullptr, c.mode, c.text, "Q1"), c.want) << c.mode << " " << c.text;

    s = Fresh();
    // Searches the response texts alone: BR1 matches through "Brand X", ignoring case, while BR2
    // has the word in its question text and stays out.
    s.bSearch[1] = 1;
    strcpy(s.szSearch, "brand");
    Apply(s);
    EXPECT_EQ(SelectedNames(), "BR1 ");

    // The minus mode takes matches away from the present selection, so all twelve are selected
    // first; removing AGE, Q_AGE and PAGE1 leaves nine.
    win.Command(IDM_ENTRYSELECTALL);
    s = Fresh();
    strcpy(s.szContain, "age");
    s.nMode = IDD_SELMINUS;
    Apply(s);
    EXPECT_EQ(SelectedNames(), "Q1 Q2 G Q7 Q8 F1 F2 BR1 BR2 ");

    s = Fresh();
    // The ending has five characters and AGE has three, so the comparison must not start before
    // the name does. Replace mode also clears the nine rows still selected, which leaves nothing.
    strcpy(s.szEnd, "_AGEX");
    s.nMode = IDD_SELREPLACE;
    Apply(s);
    EXPECT_EQ(SelectedNames(), ""); // a name shorter than the ending fails
}
