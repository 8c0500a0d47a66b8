/*
 * Loads small questionnaires written as master-file text, runs the reference check over them and
 * compares the fault numbers, the worst level and the windows and boxes that appear. RefProject
 * places a fixture in the program's global project state and clears it again, so two of them must
 * not be alive at once. RunScan and the condition cases call the scanning functions directly and
 * read the FaultList these fill, while other tests run the whole check through ScanEntryReferences
 * with BoxHost answering its boxes. The message hook and the swapped GlobalReAlloc act outside
 * their own test's objects and have to be undone by hand.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/project.h"
#include "questionnaire/reference_check.h"
#include "shell/shell.h"
#include "support/box_host.h"
#include "support/import_swap.h"

namespace {

// A loaded questionnaire made from master-file text, in a folder of its own.
class RefProject {
  public:
    // MasterFileLoad is given no text or path here, so the fixture goes to disk and the global
    // path, name and start folder are set before the call. The process id in the folder name keeps
    // two runs at the same time apart.
    RefProject(const char* name, const std::string& entries) {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        dir_ = std::string(temp) + "zarpo_ref_" + name + "_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir_.c_str(), nullptr);
        path_ = dir_ + "\\" + name + ".zdf";
        // The entries are joined between a fixed header and the closing Z line without a
        // separator, so the text passed in must end its last line with CR LF too.
        std::string text = "C Q [" + std::string(name) + "] Reference fixture\r\nC S 1L5\r\nC V 25.1\r\n" +
                           entries + "Z \r\n";
        HANDLE h = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(h, text.data(), (DWORD)text.size(), &written, nullptr);
        CloseHandle(h);
        lstrcpynA(szProjectPath, path_.c_str(), sizeof szProjectPath);
        lstrcpynA(szProjectName, (std::string(name) + ".zdf").c_str(), sizeof szProjectName);
        lstrcpynA(lpads->szStartDir, dir_.c_str(), sizeof lpads->szStartDir);
        BoxHost quiet;
        loaded_ = MasterFileLoad(nullptr, 0) == 0;
        EXPECT_EQ(quiet.Count(), 0u) << (quiet.Count() ? quiet.Text(0) : "");
    }
    ~RefProject() {
        FreeProjectMemory(nullptr);
        DeleteFileA(path_.c_str());
        RemoveDirectoryA(dir_.c_str());
        szProjectPath[0] = 0;
    }
    bool Loaded() const { return loaded_; }

  private:
    std::string dir_, path_;
    bool loaded_ = false;
};

// Q1 has four responses, so codes 1 to 4 exist: $Q1/2..4 passes in the level 0 fixture and $Q1/5
// gives fault 63 in the level 2 one.
const char* kQuestions =
    "Q B\r\nQ [Q1] Sex\r\nT S\r\nL 10L0\r\nR Male\r\nR Female\r\nR Other\r\nR Refused\r\nQ E\r\n";

// Runs a silent check and gives the list it built, as lines "fault|entry|refers to".
struct Scan {
    int level = -1;
    std::vector<std::string> lines;
};

// Goes through the entries in number order, so faults come out in questionnaire order and, inside
// an entry, in the order ScanEntryLines adds them. A negative nEntryOnly takes all entries. Kinds
// outside KIND_GRID to KIND_VARIABLE are skipped.
Scan RunScan(int nEntryOnly = -1) {
    Scan s;
    FaultList list{};
    for (int n = 0; n < nEntries; ++n) {
        EDS e{};
        EntryGetByNumber(n, &e);
        if ((nEntryOnly < 0 || n == nEntryOnly) && e.nKind >= KIND_GRID && e.nKind <= KIND_VARIABLE)
            ScanEntryLines(nullptr, &list, n, &e);
    }
    s.level = list.nWorst;
    // The handle stays null when no fault was added, and the lines stay empty. Otherwise the block
    // is this function's to free, after the texts have been copied out.
    if (list.hglbFaults != nullptr) {
        const FaultItem* items = static_cast<const FaultItem*>(GlobalLock(list.hglbFaults));
        for (int i = 0; i < list.nCount; ++i)
            s.lines.push_back(std::to_string(items[i].nFault) + "|" + items[i].szEntry + "|" +
                              items[i].szRefersTo);
        GlobalUnlock(list.hglbFaults);
        GlobalFree(list.hglbFaults);
    }
    return s;
}

void Print(const char* title, const Scan& s) {
    printf("%s: level %d\n", title, s.level);
    for (const std::string& l : s.lines)
        printf("    %s\n", l.c_str());
}

using Lines = std::vector<std::string>;

} // namespace

TEST(ReferenceCheck, LevelZeroOneTwoFixtures) {
    {
        // Filters, conditions and arithmetic refer back to earlier entries, while the route X Q
        // [G] goes forward. The count of 7 is Q1, F1, Q2, Q3, V1, G and F2: the question GA inside
        // the grid is not an entry of its own.
        RefProject p("level0",
                     std::string(kQuestions) +
                         "F B\r\nF [F1] Women\r\nY $Q1/2..4\r\nF E\r\n"
                         "Q B\r\nQ [Q2] Drinks\r\nT M\r\nL 11L0\r\nX Q [G]\r\nB [F1]\r\nB R T [Q1]\r\n"
                         "R Tea\r\nR Coffee\r\nQ E\r\n"
                         "Q B\r\nQ [Q3] Age\r\nT I\r\nL 14L2\r\nQ E\r\n"
                         "V B\r\nV [V1] Score\r\nT I\r\nY (Q3 * 2) + score(Q1) + max(Q3, iobs)\r\nV E\r\n"
                         "G B [G] Rate\r\nT V\r\nG Q\r\nQ [GA] First\r\nT S\r\nL 20L0\r\nE One\r\nE Two\r\n"
                         "G R\r\nR Good\r\nR Bad\r\nG E\r\n"
                         "F B\r\nF [F2] Rated\r\nY ($G%b/1 + $Q2/s) and $Q3/n<18 . iobs/>5\r\nF E\r\n");
        ASSERT_TRUE(p.Loaded());
        ASSERT_EQ(nEntries, 7);
        Scan s = RunScan();
        Print("level 0", s);
        EXPECT_EQ(s.level, 0);
        EXPECT_EQ(s.lines, Lines{});
    }
    {
        // Routing faults alone give level 1. Q5 goes back to Q1 (54), Q6 goes to one element of a
        // grid (52) and to itself (53), and Q7 goes to a name that does not exist (51).
        RefProject p("level1",
                     std::string(kQuestions) +
                         "Q B\r\nQ [Q5] Routed back\r\nT S\r\nL 12L0\r\nX Q [Q1]\r\nR Yes\r\nQ E\r\n"
                         "Q B\r\nQ [Q6] Routed\r\nT S\r\nL 13L0\r\nX Q [G%1]\r\nR Yes\r\nX Q [Q6]\r\nQ E\r\n"
                         "Q B\r\nQ [Q7] Routed\r\nT S\r\nL 14L0\r\nX Q [Nowhere]\r\nR Yes\r\nQ E\r\n"
                         "G B [G] Rate\r\nT V\r\nG Q\r\nQ [GA] First\r\nT S\r\nL 20L0\r\nE One\r\n"
                         "G R\r\nR Good\r\nG E\r\n");
        ASSERT_TRUE(p.Loaded());
        Scan s = RunScan();
        Print("level 1", s);
        EXPECT_EQ(s.level, 1);
        EXPECT_EQ(s.lines, (Lines{"54|Q5|Q1", "52|Q6|G%1", "53|Q6|Q6", "51|Q7|Nowhere"}));
    }
    {
        // Faults in filters, conditions and arithmetic give level 2. On Q2, F9 comes later (57),
        // the question Q1 is refused on a plain B line (56) but accepted by B R T, Q3 comes later
        // (57) and Gone does not exist (55). F5 shows one condition read from left to right: the
        // later F9 gives 61, its own name 60, the unknown Nope 59, listed in capitals, and the /s
        // test on Q1 gives 62.
        RefProject p("level2",
                     std::string(kQuestions) +
                         "Q B\r\nQ [Q2] Filtered late\r\nT S\r\nL 11L0\r\nB [F9]\r\nB [Q1]\r\nB R T [Q1]\r\n"
                         "B R F [Q3]\r\nB [Gone]\r\nR Yes\r\nQ E\r\n"
                         "Q B\r\nQ [Q3] Age\r\nT I\r\nL 14L2\r\nQ E\r\n"
                         "F B\r\nF [F3] Bad range\r\nY $Q1/5\r\nF E\r\n"
                         "F B\r\nF [F4] Reversed\r\nY $Q1/2..1\r\nF E\r\n"
                         "F B\r\nF [F5] Later\r\nY $Q1/2 + $F9/1 + [F5] + $Nope/1 + $Q1/s\r\nF E\r\n"
                         "F B\r\nF [F6] Brackets\r\nY (($Q1/1)\r\nF E\r\n"
                         "F B\r\nF [F7] Joiner\r\nY $Q1/1 AND\r\nF E\r\n"
                         "V B\r\nV [V1] Sum\r\nT I\r\nY Q3+ct(Q1)\r\nV E\r\n"
                         "V B\r\nV [V2] Self\r\nT W\r\nY V2 + Q9 + (F9\r\nV E\r\n"
                         "F B\r\nF [F9] Late filter\r\nY T\r\nF E\r\n");
        ASSERT_TRUE(p.Loaded());
        Scan s = RunScan();
        Print("level 2", s);
        EXPECT_EQ(s.level, 2);
        EXPECT_EQ(s.lines, (Lines{"57|Q2|F9", "56|Q2|Q1", "57|Q2|Q3", "55|Q2|Gone", "63|F3|Q1", "63|F4|Q1",
                                  "61|F5|F9", "60|F5|F5", "59|F5|NOPE", "62|F5|Q1", "64|F6|", "58|F7|",
                                  "69|V1|", "67|V2|V2", "66|V2|Q9", "68|V2|F9", "69|V2|"}));
    }
}

TEST(ReferenceCheck, ConditionAndArithmeticCases) {
    // V9 is the last entry, so the questions named in the conditions all stand before it and no
    // case can fail merely because of entry order.
    RefProject p("cases", std::string(kQuestions) +
                              "Q B\r\nQ [Q3] Age\r\nT I\r\nL 14L2\r\nQ E\r\n"
                              "Q B\r\nQ [Q4] Pick\r\nT S\r\nL 16L0\r\nR A\r\nR B\r\nQ E\r\n"
                              "Q B\r\nQ [T1] Name\r\nT C\r\nL 17L3\r\nQ E\r\n"
                              "Q B\r\nQ [W1] Weight\r\nT W\r\nL 20L4\r\nQ E\r\n"
                              "V B\r\nV [V9] Holder\r\nT S\r\nY F\r\nR One\r\nV E\r\n");
    ASSERT_TRUE(p.Loaded());
    EDS holder{};
    int h = EntryGetByNumber(nEntries - 1, &holder);
    // A row holds a condition, the level ScanCondition must return and the first fault it must
    // list. Q4 has two responses, so code 3 is out of range (63). T1 is 17L3, so the two
    // characters of 'ab' fit and the four of 'abcd' do not (62). The bracketed name in the last
    // row has 31 characters and gives 58.
    struct {
        const char* text;
        int result;
        const char* fault;
    } conditions[] = {
        {"t", 0, ""},
        {"R", 0, ""},
        {"$Q1/4", 0, ""},
        {"$Q1/0", 0, ""},
        {"$Q4/3", 2, "63|V9|Q4"},
        {"$Q4/<3", 2, "63|V9|Q4"},
        {"$Q3/<-2", 0, ""},
        {"$Q3/17..12", 2, "63|V9|Q3"},
        {"$Q3/17..", 2, "62|V9|Q3"},
        {"$Q3/u", 0, ""},
        {"$Q1/u", 2, "62|V9|Q1"},
        {"$Q1/s", 2, "62|V9|Q1"},
        {"$T1/'ab'", 0, ""},
        {"$T1/'abcd'", 2, "62|V9|T1"},
        {"$T1/'ab", 2, "63|V9|T1"},
        {"$T1/3", 2, "62|V9|T1"},
        {"$W1/1.5..2.5", 0, ""},
        {"$W1/2.5..1.5", 2, "63|V9|W1"},
        {"$W1/'x'", 2, "62|V9|W1"},
        {"$Q3/>[Q1]", 0, ""},
        {"$Q3/>[]", 2, "58|V9|"},
        {"$Q1", 2, "58|V9|Q1"},
        {"$Q1/1)", 2, "64|V9|"}, // the worst level so far, raised by the fault
        {"$Q1/1x", 2, "58|V9|"},
        {"[ABCDEFGHIJKLMNOPQRSTUVWXYZ12345]/1", 2, "58|V9|"},
    };
    // Each case starts with a zeroed list, so neither faults nor the worst level carry over from
    // the case before. Only the first fault is compared; further ones would go unnoticed.
    for (auto& c : conditions) {
        FaultList list{};
        int r = ScanCondition(nullptr, &list, &holder, h, c.text);
        std::string got;
        if (list.nCount > 0) {
            const FaultItem* it = static_cast<const FaultItem*>(GlobalLock(list.hglbFaults));
            got = std::to_string(it[0].nFault) + "|" + it[0].szEntry + "|" + it[0].szRefersTo;
            GlobalUnlock(list.hglbFaults);
        }
        if (list.hglbFaults) GlobalFree(list.hglbFaults);
        EXPECT_EQ(r, c.result) << c.text;
        EXPECT_EQ(got, c.fault) << c.text;
    }
}

namespace {

// Records what the check does with its progress dialog.
std::vector<std::string> progressEvents;
HHOOK progressHook = nullptr;

// Sees messages sent to windows of the hooked thread before the windows get them, and picks out
// the progress dialog's controls by the title of their parent. Events become text starting with
// the control id: a range of 0 to 100 on control 275 gives "275 range 100", as PBM_SETRANGE packs
// the upper limit in the high word of lParam.
LRESULT CALLBACK RecordProgress(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
        char title[64] = "";
        GetWindowTextA(GetParent(m->hwnd), title, sizeof title);
        if (strcmp(title, "ZARPO - please wait") == 0) {
            int id = GetDlgCtrlID(m->hwnd);
            if (m->message == WM_SETTEXT)
                progressEvents.push_back(std::to_string(id) + " " + reinterpret_cast<const char*>(m->lParam));
            else if (m->message == PBM_SETPOS)
                progressEvents.push_back(std::to_string(id) + " pos " + std::to_string(m->wParam));
            else if (m->message == PBM_SETRANGE)
                progressEvents.push_back(std::to_string(id) + " range " + std::to_string(HIWORD(m->lParam)));
        }
    }
    return CallNextHookEx(progressHook, code, wParam, lParam);
}

BOOL CALLBACK FindProgressBox(HWND hwnd, LPARAM lParam) {
    char title[64] = "";
    GetWindowTextA(hwnd, title, sizeof title);
    if (strcmp(title, "ZARPO - please wait") == 0 && GetDlgItem(hwnd, 275) != nullptr)
        *reinterpret_cast<bool*>(lParam) = true;
    return TRUE;
}

// A window of this thread titled "ZARPO - please wait" that holds the progress bar.
bool ProgressBoxOpen() {
    bool found = false;
    EnumThreadWindows(GetCurrentThreadId(), FindProgressBox, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Question i starts at column 10 + 2i and takes two columns, so Q1 is at 12L2, Q2 at 14L2, and the
// fields never overlap.
std::string ProjectEntries(int questions) {
    std::string s;
    for (int i = 1; i <= questions; ++i)
        s += "Q B\r\nQ [Q" + std::to_string(i) + "] Q\r\nT I\r\nL " + std::to_string(10 + i * 2) +
             "L2\r\nQ E\r\n";
    return s;
}

} // namespace

TEST(ReferenceCheck, ProgressDialogAndMessagesOfASilentCheck) {
    // Registers the progress bar class, without which a dialog holding such a control cannot be
    // created.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    RefProject p("progress", ProjectEntries(4));
    ASSERT_TRUE(p.Loaded());
    progressEvents.clear();
    // Set for this thread only, after the fixture is loaded, and removed before the second check,
    // so the events come from the first check alone.
    progressHook = SetWindowsHookExA(WH_CALLWNDPROC, RecordProgress, nullptr, GetCurrentThreadId());
    ASSERT_NE(progressHook, nullptr);
    {
        BoxHost host; // a clean silent check shows nothing
        EXPECT_EQ(ScanEntryReferences(nullptr, 0), 0);
    }
    UnhookWindowsHookEx(progressHook);
    // With four entries each step is 25 of 100. The bar moves before the name changes, so pos 25
    // is followed by Q2, the second entry, and {end} takes the place of a name before the bar
    // reaches 100.
    EXPECT_EQ(progressEvents,
              (Lines{"124 Checking entry references", "275 range 100", "275 pos 0", "275 pos 25", "135 Q2",
                     "275 pos 50", "135 Q3", "275 pos 75", "135 Q4", "135 {end}", "275 pos 100"}));
    EXPECT_FALSE(ProgressBoxOpen()); // destroyed again
    {
        BoxHost host({"OK"});
        EXPECT_EQ(ScanEntryReferences(nullptr, 1), 0);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), "progress.zdf\nThere were no problems found during the scan.");
        EXPECT_EQ(host.Seen()[0].type, (unsigned)MB_ICONINFORMATION);
    }
}

TEST(ReferenceCheck, ErrorsAskedAndNoFreesTheList) {
    // Q5 uses the later filter F1, which is level 2, and Q6 routes back to Q1, which is level 1.
    // The worst of the two decides the result and the wording of the box.
    RefProject p("errors", ProjectEntries(1) +
                               "Q B\r\nQ [Q5] Late\r\nT I\r\nL 20L2\r\nB [F1]\r\nQ E\r\n"
                               "F B\r\nF [F1] Later\r\nY T\r\nF E\r\n"
                               "Q B\r\nQ [Q6] Routed\r\nT I\r\nL 22L2\r\nX Q [Q1]\r\nQ E\r\n");
    ASSERT_TRUE(p.Loaded());
    BoxHost host({"N"});
    EXPECT_EQ(ScanEntryReferences(nullptr, 0), 2);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0),
              "errors.zdf\nERROR! this file has faulty references which make it unusable for most "
              "purposes.  Would you like to see a list of them?");
    EXPECT_EQ(host.Seen()[0].type, 36u);
    EXPECT_EQ(FindWindowA(nullptr, "ZARPO - faulty references"), nullptr);
}

TEST(ReferenceCheck, WarningsOfferMessage314) {
    RefProject p("warn", ProjectEntries(1) + "Q B\r\nQ [Q5] Back\r\nT I\r\nL 20L2\r\nX Q [Q1]\r\nQ E\r\n");
    ASSERT_TRUE(p.Loaded());
    BoxHost host({"N"});
    EXPECT_EQ(ScanEntryReferences(nullptr, 0), 1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("A scan of this file has produced some warnings"), std::string::npos);
}

TEST(ReferenceCheck, FaultDialogListsTheFaultsInOrder) {
    RefProject p("dialog", ProjectEntries(2) + "Q B\r\nQ [Q5] Late\r\nT I\r\nL 20L2\r\nB [F1]\r\nB [Q1]\r\n"
                                               "B [Nope]\r\nQ E\r\nF B\r\nF [F1] Later\r\nY T\r\nF E\r\n");
    ASSERT_TRUE(p.Loaded());
    {
        // With 1 as the second argument the list of faults opens without a question first, so the
        // host gets no answers. The dialog is still open when the call returns and is found by its
        // title.
        BoxHost host;
        EXPECT_EQ(ScanEntryReferences(nullptr, 1), 2);
    }
    HWND dlg = FindWindowA(nullptr, "ZARPO - faulty references");
    ASSERT_NE(dlg, nullptr);
    int listed = shell.nWindowList;
    ASSERT_GE(listed, 1);
    EXPECT_EQ(shell.windowList[listed - 1].hwnd, dlg); // served by the message loop
    EXPECT_GE(shell.windowList[listed - 1].nKind, 100);
    HWND list = GetDlgItem(dlg, 25);
    ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) {
        char text[200];
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        lines.push_back(text);
        printf("    SCANBOX line %d: %s\n", i, text);
    }
    EXPECT_EQ(lines, (Lines{"Q5\tF1", "Q5\tQ1", "Q5\tNope"}));
    char desc[300];
    GetDlgItemTextA(dlg, 124, desc, sizeof desc);
    EXPECT_STREQ(desc,
                 "Filter reference to a filter following the entry to which it is applied.  You may only use "
                 "entries which appear earlier in the questionnaire.");
    // LB_SETCURSEL does not notify the dialog, so LBN_SELCHANGE is sent by hand. Row 2 is the Nope
    // line, whose description must replace the one shown at first.
    SendMessageA(list, LB_SETCURSEL, 2, 0);
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(25, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    GetDlgItemTextA(dlg, 124, desc, sizeof desc);
    EXPECT_STREQ(desc, "Filter reference to a filter which cannot be found in this project.");
    SendMessageA(dlg, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(shell.nWindowList, listed - 1);
}

namespace {

// Fault injection: the process's own import of GlobalReAlloc fails from the nth call on.
int reallocCalls = 0;
int reallocFailFrom = 0;
decltype(&GlobalReAlloc) realReAlloc = nullptr;

// Calls before number reallocFailFrom go on to the real function. From that number on the result
// is null, as when memory runs out, and the old block stays as it was.
HGLOBAL WINAPI FailingReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
    if (++reallocCalls >= reallocFailFrom) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return realReAlloc(h, bytes, flags);
}

} // namespace

TEST(ReferenceCheck, LevelThreeWhenTheFaultListCannotGrow) {
    RefProject p("level3", ProjectEntries(1) +
                               "Q B\r\nQ [Q5] Late\r\nT I\r\nL 20L2\r\nB [F1]\r\nB [F2]\r\nB [F3]\r\nQ E\r\n"
                               "Q B\r\nQ [Q6] Later\r\nT I\r\nL 22L2\r\nB [F1]\r\nQ E\r\n"
                               "F B\r\nF [F1] Later\r\nY T\r\nF E\r\n");
    ASSERT_TRUE(p.Loaded());
    // Taken before the swap, because FailingReAlloc passes its early calls on to this pointer.
    realReAlloc = &GlobalReAlloc;
    reallocCalls = 0;
    reallocFailFrom = 2; // the second fault is added, the third cannot be
    void* previous = SwapImport(KernelFunction("GlobalReAlloc"), reinterpret_cast<void*>(FailingReAlloc));
    ASSERT_NE(previous, nullptr);
    Scan s;
    {
        FaultList list{};
        EDS e{};
        EntryGetByNumber(1, &e);
        BoxHost host({"OK"});
        ScanEntryLines(nullptr, &list, 1, &e);
        s.level = list.nWorst;
        const FaultItem* items = static_cast<const FaultItem*>(GlobalLock(list.hglbFaults));
        for (int i = 0; i < list.nCount; ++i)
            s.lines.push_back(std::to_string(items[i].nFault) + "|" + items[i].szEntry + "|" +
                              items[i].szRefersTo);
        GlobalUnlock(list.hglbFaults);
        GlobalFree(list.hglbFaults);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("Out of memory (RAM)"), std::string::npos);
    }
    Print("level 3", s);
    EXPECT_EQ(s.level, 3);
    EXPECT_EQ(s.lines, (Lines{"57|Q5|F1", "55|Q5|F2"})); // the scan stopped at the fault that did not fit
    // The whole check: message 102, then 323, the list freed, and the result 3.
    reallocCalls = 0;
    {
        // The call count starts from 0 again, so this run also breaks off at the third fault of
        // Q5.
        BoxHost host({"OK", "OK"});
        EXPECT_EQ(ScanEntryReferences(nullptr, 0), 3);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_EQ(host.Text(1), "level3.zdf\nThe scan of the above file was not completed properly.");
    }
    SwapImport(reinterpret_cast<void*>(FailingReAlloc), previous);
    EXPECT_EQ(FindWindowA(nullptr, "ZARPO - faulty references"), nullptr);
}

TEST(ReferenceCheck, ListKeepsAtMost4999Faults) {
    // The first 4999 calls fill the list at level 1. The 5000th, with i at 4999, is the only one
    // at level 2, so a worst level of 2 can come only from the fault that was dropped.
    FaultList list{};
    for (int i = 0; i < 5000; ++i)
        FaultListAdd(nullptr, &list, 51, i == 4999 ? 2 : 1, "Q1", "X");
    EXPECT_EQ(list.nCount, 4999);
    EXPECT_EQ(list.nWorst, 2); // the dropped fault still counts
    GlobalFree(list.hglbFaults);
}
