// Table reference check on table sets built from the tables of a fixture master file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "questionnaire/table_check.h"
#include "questionnaire_support.h"
#include "support/box_host.h"

namespace {

// Entries of every_code.zdf, its tables replaced by these.
const char kTables[] = "K B B\nK N [TE] No axes\nK T D\nK E E\n"
                       "K B B\nK N [TA] Q2 by Q1\nK T D\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [TB] F1 by Q1\nK T D\nK H [Q1] r\nK V [F1] c\nK E E\n"
                       "K B B\nK N [TS] Values\nK T S\nK H [Q1] r\nK V [Q1] c\nK E E\n"
                       "K B B\nK N [TW] Weighted\nK T D\nK H [Q1] r\nK V [Q2] c\nK W [Q2]\nK E E\n"
                       "K B B\nK N [M1] Sizes differ\nK T M\nK A #TA+#TB\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [M2] Numbers only\nK T M\nK A 3*2\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [M3] Unknown table\nK T M\nK A #TA+#NOPE\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [M4] Unclosed\nK T M\nK A #[TA\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [M5] Long name\nK T M\nK A #ABCDEFGHI\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [M6] No operator\nK T M\nK A #TA #TB\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [M7] Itself\nK T M\nK A #M7+#TA\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [TG] Grid with rows\nK T G\nK H [Q1] r\nK V [G1] c\nK E E\n"
                       "K B B\nK N [TG2] Grid\nK T G\nK H [{grid}] r\nK V [G1] c\nK E E\n"
                       "K B B\nK N [TX] Unknown column\nK T D\nK V [NOPE] c\nK E E\n"
                       "K B B\nK N [TC] Kind C\nK T C\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [TL] Level 3\nK T D\nK H [Q1] r\nK V [Q2] c\nK L 3\nK E E\n"
                       "K B B\nK N [TO] Options\nK T D\nK H [Q1] r\nK V [Q2] c\nK O QQQ\nK E E\n"
                       "K B B\nK N [M8] Trailing\nK T M\nK A #TA+\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [M9] Quoted\nK T M\nK A #'TA' * 2\nK H [Q1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [TR] Unknown row\nK T D\nK H [NOPE] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [TH] Grid rows\nK T D\nK H [G1] r\nK V [Q2] c\nK E E\n"
                       "K B B\nK N [TV] Unknown weight\nK T D\nK H [Q1] r\nK V [Q2] c\nK W [NOPE]\nK E E\n";

// Gives each test a loaded project whose tables are those of kTables, and builds table sets from
// them. SetUp writes and loads the master file, MakeSet reads chosen tables into set_, and FreeSet
// releases them. A test may build several sets in turn, but must call FreeSet before the next
// MakeSet, which overwrites set_ and would lose the old handle.
class TableCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        FreshStore();
        dir_ = std::make_unique<QuestDir>("tables");
        std::string text = FixtureText("every_code.zdf");
        // Everything from the first "K B B" up to the last "Z " is swapped for kTables. The
        // entries before it stay, because the tables refer to Q1, Q2, F1 and G1, and so does the
        // closing part of the file.
        size_t from = text.find("K B B");
        size_t to = text.rfind("Z ");
        // Both positions must be found before the text is cut: substr throws when its start is
        // npos, and an npos end would keep the old tables in front of the new ones.
        ASSERT_NE(from, std::string::npos);
        ASSERT_NE(to, std::string::npos);
        text = text.substr(0, from) + kTables + text.substr(to);
        std::string path = dir_->Path("T.zdf");
        PutFile(path, text);
        UseProject(path);
        BoxHost quiet;
        // The load is given no path, so the file has to be written and the project set beforehand.
        ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    }
    void TearDown() override {
        // The set goes first, then FreshStore closes the master file, and only then is the scratch
        // folder object released, so that the store no longer holds a file open in it.
        FreeSet();
        FreshStore();
        dir_.reset();
    }
    // The set: each item names a fixture table, optionally "name=fixture" to rename it.
    void MakeSet(const std::vector<std::string>& items) {
        set_ = TableSet{};
        // Zeroed memory means every EDS starts with empty handles before the read fills it.
        set_.hglbTables = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, items.size() * sizeof(EDS));
        ASSERT_NE(set_.hglbTables, nullptr);
        EDS* tables = static_cast<EDS*>(GlobalLock(set_.hglbTables));
        for (size_t i = 0; i < items.size(); ++i) {
            std::string name = items[i], source = items[i];
            size_t eq = name.find('=');
            // The source is taken before the name is shortened, since both come from the same
            // string: "T1=TA" gives source "TA" and then name "T1". Without an equals sign both
            // stay the whole item.
            if (eq != std::string::npos) source = name.substr(eq + 1), name.resize(eq);
            EDS index{};
            ASSERT_GE(EntryFindByName(source.c_str(), &index), 0) << source;
            // The read takes the position by address, so it gets a copy and the index entry keeps
            // its own.
            int32_t position = index.nLineOffset;
            ASSERT_EQ(EntryReadIn(nullptr, SOURCE_ZWF, nullptr, &position, &tables[i], &index, 1), 0)
                << source;
            ASSERT_EQ(tables[i].nKind, KIND_TABLE) << source;
            // Renaming after the read keeps the contents of the fixture table under a new name.
            // This is how a set can hold two tables with one name, or a name such as "T(1)" that
            // the fixture does not contain.
            lstrcpynA(tables[i].szName, name.c_str(), NAME_SIZE);
        }
        GlobalUnlock(set_.hglbTables);
        set_.nTables = (int32_t)items.size();
        // The folder is there on purpose: the expected box texts further down show the file name
        // alone.
        lstrcpynA(set_.szFile, "C:\\work\\Survey tables.ztf", MAX_PATH);
    }
    void FreeSet() {
        // TearDown calls this even when the test has already freed its set, so an empty set must
        // be accepted.
        if (set_.hglbTables == nullptr) return;
        EDS* tables = static_cast<EDS*>(GlobalLock(set_.hglbTables));
        // The storage of each table is freed before the block, because the handles to it are kept
        // inside that block.
        for (int i = 0; i < set_.nTables; ++i)
            EntryStorageFree(nullptr, &tables[i]);
        GlobalUnlock(set_.hglbTables);
        GlobalFree(set_.hglbTables);
        set_ = TableSet{};
    }
    std::unique_ptr<QuestDir> dir_;
    TableSet set_{};
};

// Holds one reported fault with its texts as strings, so that the defaulted comparison checks
// contents and whole lists can be compared at once.
struct Fault {
    int n;
    std::string entry;
    std::string refersTo;
    bool operator==(const Fault&) const = default;
};

// Copies the faults out while the block is locked, so the result stays usable after the list is
// freed. A list without a block locks to null and gives an empty vector.
std::vector<Fault> Faults(const FaultList& list) {
    std::vector<Fault> out;
    const FaultItem* items = static_cast<const FaultItem*>(GlobalLock(list.hglbFaults));
    for (int i = 0; items != nullptr && i < list.nCount; ++i)
        out.push_back({items[i].nFault, items[i].szEntry, items[i].szRefersTo});
    if (items != nullptr) GlobalUnlock(list.hglbFaults);
    return out;
}

// Makes a failed comparison readable: fault 73 on table TE with no reference becomes "73 #TE [];
// ".
std::string Show(const std::vector<Fault>& faults) {
    std::string all;
    for (const Fault& f : faults)
        all += std::to_string(f.n) + " " + f.entry + " [" + f.refersTo + "]; ";
    return all;
}

// Each set holds one fault, so the worst level of the set is that fault's level.
TEST_F(TableCheck, FaultsFoundInTableSets) {
    struct Case {
        const char* what;
        std::vector<std::string> set;
        int level;
        std::vector<Fault> faults;
        int levels = 0; // the set's level count, 0 without levels
    };
    // Table names are reported with a leading "#", while entry names such as Q1 are not. Order
    // within a set matters. In "T1=TA", "T1=TB" the second table directly follows one of the same
    // name and counts as its continuation, so only the differing columns, Q2 against F1, are
    // reported as 78. With T2 in between, the repeated name itself is the fault, 72. Table TL asks
    // for level 3, which is a fault with 2 levels and none with 3.
    const Case cases[] = {
        {"no rows or columns", {"TE"}, 1, {{73, "#TE", ""}}},
        {"same name after another table", {"T1=TA", "T2=TB", "T1=TB"}, 2, {{72, "#T1", ""}}},
        {"continuing table of another size", {"T1=TA", "T1=TB"}, 1, {{78, "#T1", "F1"}}},
        {"arithmetic over tables of different sizes", {"TA", "TB", "M1"}, 2, {{78, "#M1", "#TB"}}},
        {"arithmetic naming no table", {"M2"}, 1, {{79, "#M2", ""}}},
        {"arithmetic naming a missing table", {"TA", "M3"}, 2, {{65, "#M3", "#NOPE"}}},
        {"values table over single codes", {"TS"}, 1, {{75, "#TS", "Q1"}}},
        {"weight of multiple codes", {"TW"}, 2, {{75, "#TW", "Q2"}}},
        {"table name without closing bracket", {"TA", "M4"}, 2, {{65, "#M4", ""}}},
        {"table name of 9 characters", {"TA", "M5"}, 2, {{65, "#M5", ""}}},
        {"operator missing between tables", {"TA", "TB", "M6"}, 1, {{65, "#M6", ""}}},
        {"arithmetic naming itself", {"TA", "M7"}, 2, {{67, "#M7", "#M7"}}},
        {"arithmetic ending in an operator", {"TA", "M8"}, 2, {{65, "#M8", ""}}},
        {"arithmetic over a quoted name", {"TA", "M9"}, 0, {}},
        {"grid table with a row entry", {"TG"}, 1, {{76, "#TG", "Q1"}}},
        {"column entry not in the project", {"TX"}, 2, {{74, "#TX", "NOPE"}}},
        {"faulty name", {"T(1)=TA"}, 2, {{70, "#T(1)", ""}}},
        {"table type not checked", {"TC"}, 2, {{77, "#TC", ""}}},
        {"level beyond the set's levels", {"TL"}, 2, {{71, "#TL", ""}}, 2},
        {"level within the set's levels", {"TL"}, 0, {}, 3},
        {"faulty format option", {"TO"}, 1, {{80, "#TO", ""}}},
        {"row entry not in the project", {"TR"}, 2, {{74, "#TR", "NOPE"}}},
        {"rows of a whole grid", {"TH"}, 1, {{75, "#TH", "G1"}}},
        {"weight not in the project", {"TV"}, 2, {{74, "#TV", "NOPE"}}},
        {"sound tables", {"TA", "TB", "TG2"}, 0, {}},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to any failure in this pass of the loop, as all cases share
        // the same lines.
        SCOPED_TRACE(c.what);
        MakeSet(c.set);
        // Has to follow MakeSet, which resets set_. A count of 0 switches levels off altogether.
        set_.bLevels = c.levels > 0;
        set_.nLevelCount = c.levels;
        FaultList list{};
        BoxHost host;
        EXPECT_EQ(ScanTableList(nullptr, &set_, &list), c.level);
        EXPECT_EQ(list.nWorst, c.level);
        // This scan reports through its list and return value alone; no box may appear, even for
        // errors.
        EXPECT_EQ(host.Count(), 0u);
        std::vector<Fault> found = Faults(list);
        EXPECT_EQ(found, c.faults) << Show(found);
        printf("    %-42s level %d: %s\n", c.what, list.nWorst, Show(found).c_str());
        // The fault block is left to the caller to free. The faults were copied into strings
        // above, so nothing refers to it any more.
        GlobalFree(list.hglbFaults);
        FreeSet();
    }
}

// Warnings ask 314 and, answered Yes, open the fault list; the show flag opens it at once.
TEST_F(TableCheck, WholeCheckAsksAndOpensTheList) {
    // The list window is found by this caption, so a window left open by one step would be taken
    // for that of the next.
    const char* caption = "ZARPO - faulty references";
    MakeSet({"TA", "TE"});
    {
        // The host is scripted with one answer, Yes, for the one question expected. Its scope ends
        // before the list window is examined.
        BoxHost host({"Y"});
        EXPECT_EQ(ScanTableReferences(nullptr, &set_, 0), 1);
        // The level is also kept in the set, besides being returned.
        EXPECT_EQ(set_.nCheckResult, 1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0),
                  "Survey tables.ztf\nA scan of this file has produced some warnings, would you "
                  "like to see a list of them?");
    }
    // The list is still open although the check has returned, so the test can operate it by
    // sending messages.
    HWND dlg = FindWindowA(nullptr, caption);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(IsWindowVisible(dlg));
    HWND list = GetDlgItem(dlg, 25);
    // TA is sound, so only the fault of TE is listed.
    ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 1);
    char text[300];
    SendMessageA(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    // A tab separates the faulty entry from what it refers to. Fault 73 refers to nothing, so the
    // row ends right after the tab.
    EXPECT_STREQ(text, "#TE\t");
    GetDlgItemTextA(dlg, 124, text, sizeof text);
    EXPECT_STREQ(text, "This entry has no rows or columns set.");
    printf("    SCANBOX: \"#TE\\t\" / %s\n", text);
    // SendMessageA returns only when the message has been handled, so the window must be gone by
    // the next line.
    SendMessageA(dlg, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindow(dlg));
    FreeSet();

    MakeSet({"T1=TA", "T2=TB", "T1=TB"});
    {
        BoxHost host; // errors with the show flag: the list without a question
        EXPECT_EQ(ScanTableReferences(nullptr, &set_, 1), 2);
        EXPECT_EQ(host.Count(), 0u);
    }
    dlg = FindWindowA(nullptr, caption);
    ASSERT_NE(dlg, nullptr);
    // Closes this list too, because the step below expects to find no window with the caption.
    SendMessageA(dlg, WM_COMMAND, IDOK, 0);
    {
        BoxHost host({"N"}); // No: no list
        EXPECT_EQ(ScanTableReferences(nullptr, &set_, 0), 2);
        ASSERT_EQ(host.Count(), 1u);
        // Level 2 has a wording of its own, different from the warning text checked above for
        // level 1.
        EXPECT_NE(host.Text(0).find("ERROR! this file has faulty references"), std::string::npos);
        EXPECT_EQ(FindWindowA(nullptr, caption), nullptr);
    }
    FreeSet();

    MakeSet({"TA"});
    {
        BoxHost none; // a clean silent check shows nothing
        EXPECT_EQ(ScanTableReferences(nullptr, &set_, 0), 0);
        EXPECT_EQ(none.Count(), 0u);
    }
    {
        BoxHost host({"OK"});
        // With nothing to list, the show flag leads to a box saying so instead of an empty list
        // window.
        EXPECT_EQ(ScanTableReferences(nullptr, &set_, 1), 0);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), "Survey tables.ztf\nThere were no problems found during the scan.");
    }
    EXPECT_EQ(set_.nCheckResult, 0);
}

} // namespace
