/*
 * Runs the report writers on small projects and compares the text files they leave behind. A
 * report goes to the first free view number in the start folder, so in a fresh folder the first
 * report of a test is view001.txt, the second view002.txt, and the tests rely on that to find
 * them. QuietViewer is made before the first report and keeps finished reports off the screen;
 * ReportProject loads the project and deletes its folder at the end, so the files must be read
 * while it is alive. BoxHost supplies the answers to message boxes and counts them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/output_view.h"
#include "common/settings.h"
#include "questionnaire/data_locations.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/project.h"
#include "questionnaire/reports.h"
#include "support/box_host.h"
#include "support/import_swap.h"

namespace {

// The name keeps the folders of different tests apart and the process id those of different runs.
// Expected view numbers hold only if the folder starts out empty, so each test removes it at the
// end.
std::string TempFolder(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + "zarpo_rep_" + name + "_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

void Touch(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
}

// Binary mode keeps the CR LF pairs that Lines splits on. A file that cannot be opened gives an
// empty string, just like an empty file.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Deletes the files but does not go into subfolders; the directory test also skips "." and "..".
// The search handle is closed before RemoveDirectoryA, which needs an empty folder that nothing
// holds open.
void RemoveFolder(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((dir + "\\" + fd.cFileName).c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

// Finished reports go to a view service that only notes them.
struct QuietViewer {
    // Keeps a copy of all settings, so the destructor can put back the direct-edit switch it turns
    // off here. The view services are not saved: the destructor sets them to null, whatever was
    // installed before.
    QuietViewer() {
        saved = iniSettings;
        iniSettings.bUseDirectEdit = 0;
        SetViewServices(Note, nullptr);
    }
    ~QuietViewer() {
        iniSettings = saved;
        SetViewServices(nullptr, nullptr);
    }
    static HWND Note(HWND, HINSTANCE, int, const ViewPlaces&, const char*, int32_t*) { return nullptr; }
    IniSettings saved;
};

// Loads master-file text as the project in a folder of its own.
struct ReportProject {
    ReportProject(const char* name, const std::string& text) {
        dir = TempFolder(name);
        std::string path = dir + "\\" + name + ".zdf";
        // The stream is a temporary, closed at the end of this statement, so the whole text is on
        // disk before MasterFileLoad reads it. Unlike the entries of a shorter fixture, the text
        // must bring its own header and Z line.
        std::ofstream(path, std::ios::binary) << text;
        lstrcpynA(szProjectPath, path.c_str(), sizeof szProjectPath);
        lstrcpynA(szProjectName, (std::string(name) + ".zdf").c_str(), sizeof szProjectName);
        lstrcpynA(lpads->szStartDir, dir.c_str(), sizeof lpads->szStartDir);
        lstrcpynA(lpads->szProgramDir, "C:\\Program Files\\ZARPO", sizeof lpads->szProgramDir);
        BoxHost quiet;
        loaded = MasterFileLoad(nullptr, 0) == 0;
        EXPECT_EQ(quiet.Count(), 0u) << (quiet.Count() ? quiet.Text(0) : "");
    }
    ~ReportProject() {
        FreeProjectMemory(nullptr);
        RemoveFolder(dir);
        szProjectPath[0] = 0;
    }
    std::string dir;
    bool loaded = false;
};

// Splits at CR LF and keeps blank lines: "a", CR LF, CR LF gives "a" and "". Text after the last
// CR LF is not returned but fails the check on the end position. An empty text gives no lines and
// passes.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
        lines.push_back(text.substr(start, p - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

void PrintReport(const char* title, const std::string& text) {
    printf("----- %s -----\n%s", title, text.c_str());
}

} // namespace

TEST(CreateViewFile, NumbersFromView001SkippingExistingFiles) {
    std::string dir = TempFolder("numbers");
    char path[261];
    Touch(dir + "\\view001.txt");
    Touch(dir + "\\view002.txt");
    HANDLE h = CreateViewFile(nullptr, dir.c_str(), 1, path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(std::string(path), dir + "\\view003.txt");
    printf("    with view001.txt and view002.txt present: %s\n", path);
    // Now view001 and view003 exist. The next file must take number 2, which shows that the first
    // free number is used and not the highest plus one.
    DeleteFileA((dir + "\\view002.txt").c_str());
    h = CreateViewFile(nullptr, dir.c_str(), 1, path);
    CloseHandle(h);
    EXPECT_EQ(std::string(path), dir + "\\view002.txt"); // a gap is filled first
    printf("    after deleting view002.txt: %s\n", path);
    // A third argument of 2 asks for a .csv file instead of .txt. The two kinds are numbered
    // apart: view001.txt is there, yet the result is view001.csv.
    h = CreateViewFile(nullptr, dir.c_str(), 2, path);
    CloseHandle(h);
    EXPECT_EQ(std::string(path), dir + "\\view001.csv");
    printf("    a spreadsheet view file: %s\n", path);
    RemoveFolder(dir);
}

TEST(CreateViewFile, AllNumbersTakenGivesMessage136) {
    std::string dir = TempFolder("full");
    for (int n = 1; n <= 999; ++n) {
        char name[32];
        snprintf(name, sizeof name, "\\view%03d.txt", n);
        Touch(dir + name);
    }
    char path[261];
    {
        BoxHost host({"OK"});
        EXPECT_EQ(CreateViewFile(nullptr, dir.c_str(), 1, path), INVALID_HANDLE_VALUE);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0).substr(0, host.Text(0).find('\n')), dir + "\\view???.txt");
        EXPECT_NE(host.Text(0).find("Unable to open the file shown above."), std::string::npos);
    }
    // The report writer then ignores the whole report, and nothing is shown.
    QuietViewer viewer;
    lstrcpynA(lpads->szStartDir, dir.c_str(), sizeof lpads->szStartDir);
    {
        // Code -1 opens a report and fails here, as no number is free. The line and the closing -2
        // that follow also return -1 but show nothing, so the count stays at the one box from the
        // opening.
        BoxHost host({"OK"});
        EXPECT_EQ(ReportLine(lpads, -1, nullptr), -1);
        EXPECT_EQ(ReportLine(lpads, 38, "ignored"), -1);
        EXPECT_EQ(ReportLine(lpads, -2, nullptr), -1);
        EXPECT_EQ(host.Count(), 1u);
    }
    RemoveFolder(dir);
}

TEST(ReportLine, LabelsColonsAndMissingTexts) {
    QuietViewer viewer;
    std::string dir = TempFolder("lines");
    lstrcpynA(lpads->szStartDir, dir.c_str(), sizeof lpads->szStartDir);
    {
        BoxHost host;
        // Opens the report; -2 closes it. A code above 0 picks a label: 38 gives "Job title" alone
        // for an empty text and "Job title: Wave 3" with one. The unknown 999 still writes a line,
        // with the number padded to 0999. Code 0 writes the text without a label, and -5 with an
        // empty text leaves a blank line.
        ASSERT_EQ(ReportLine(lpads, -1, nullptr), 0);
        ReportLine(lpads, 38, "");
        ReportLine(lpads, 38, "Wave 3");
        ReportLine(lpads, 999, "x");
        ReportLine(lpads, 0, "plain line");
        ReportLine(lpads, -5, "");
        ReportLine(lpads, -2, nullptr);
        EXPECT_EQ(host.Count(), 0u);
    }
    EXPECT_EQ(std::string(ReportPath()), dir + "\\view001.txt");
    EXPECT_EQ(Slurp(ReportPath()), "Job title\r\nJob title: Wave 3\r\n!!! string 0999 not found !!!: x\r\n"
                                   "plain line\r\n\r\n");
    RemoveFolder(dir);
}

namespace {

// Fault injection: this module's import of WriteFile fails for one handle.
HANDLE failHandle = nullptr;
decltype(&WriteFile) realWriteFile = nullptr;

// Fails by handle, so writes of this module to other files or the console still work while the
// report's own file behaves like a full disk.
BOOL WINAPI FailingWriteFile(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED ov) {
    if (h == failHandle) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return realWriteFile(h, data, size, written, ov);
}

} // namespace

TEST(ReportLine, AFailedWriteIsReportedWithTheFileMessage) {
    QuietViewer viewer;
    std::string dir = TempFolder("wfail");
    lstrcpynA(lpads->szStartDir, dir.c_str(), sizeof lpads->szStartDir);
    // Read before the swap, for two uses: FailingWriteFile passes other writes on to it, and
    // SwapImport needs it to find the import and later to put it back.
    realWriteFile = &WriteFile;
    void* target = reinterpret_cast<void*>(realWriteFile);
    ASSERT_EQ(ReportLine(lpads, -1, nullptr), 0);
    ASSERT_EQ(ReportLine(lpads, 0, "first line"), 0);
    // Every later write to the open report fails: find its handle among this process's handles.
    for (uintptr_t v = 4; v < 4096 && failHandle == nullptr; v += 4) {
        char name[MAX_PATH] = "";
        HANDLE h = reinterpret_cast<HANDLE>(v);
        // The file type is tested first, so a path is asked for only where the number is an open
        // disk file. The path is matched by its end part because GetFinalPathNameByHandleA may
        // return the folder in another form than the one in dir.
        if (GetFileType(h) == FILE_TYPE_DISK && GetFinalPathNameByHandleA(h, name, sizeof name, 0) > 0 &&
            strstr(name, "view001.txt") != nullptr)
            failHandle = h;
    }
    ASSERT_NE(failHandle, nullptr);
    ASSERT_NE(SwapImport(target, reinterpret_cast<void*>(FailingWriteFile)), nullptr);
    {
        // The write fails, R tries again, the second failure brings the second box, and C gives
        // up. Two boxes therefore stand for one line, and the calls after it return -1 without
        // asking again.
        BoxHost host({"R", "C"}); // retry once, then give the report up
        EXPECT_EQ(ReportLine(lpads, 0, "second line"), -1);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_EQ(host.Text(0).substr(0, host.Text(0).find('\n')), dir + "\\view001.txt");
        EXPECT_NE(host.Text(0).find("Unable to write to the file shown above."), std::string::npos);
        EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_RETRYCANCEL | MB_ICONEXCLAMATION));
        // The rest of the report is dropped and nothing is shown.
        EXPECT_EQ(ReportLine(lpads, 0, "third line"), -1);
        EXPECT_EQ(ReportLine(lpads, -2, nullptr), -1);
    }
    SwapImport(reinterpret_cast<void*>(FailingWriteFile), target);
    // Handle values are used again by Windows, so a stale one could match a later file. The search
    // loop above also runs only while this is null.
    failHandle = nullptr;
    EXPECT_EQ(Slurp(dir + "\\view001.txt"), "first line\r\n");
    RemoveFolder(dir);
}

TEST(ViewGlobalSettings, JobNumberCardsAndSwitches) {
    QuietViewer viewer;
    // The locations in the report come from column and width: C S 1L4 gives 1-4, C C 6L2 gives 6-7
    // and C G 5L3 gives 5-7. The three C R lines are gathered into one, "1 2 (3)", where the O
    // after card type 3 turns into brackets.
    ReportProject p(
        "globals", "C Q [globals] Global settings fixture\r\nC C 6L2\r\nC G 5L3\r\nC J [123] Wave three\r\n"
                   "C R 1\r\nC R 2\r\nC R 3 O\r\nC S 1L4\r\nC U DL    BQ E M F\r\nC V 25.1\r\n"
                   "S X F Foot\r\nQ B\r\nQ [Q1] Sex\r\nT S\r\nL 10L0\r\nR Male\r\nR Female\r\nQ E\r\nZ \r\n");
    ASSERT_TRUE(p.loaded);
    {
        BoxHost host;
        ViewGlobalSettings(lpads);
        EXPECT_EQ(host.Count(), 0u);
    }
    std::string text = Slurp(p.dir + "\\view001.txt");
    PrintReport("global settings of a fixture", text);
    std::vector<std::string> lines = Lines(text);
    // Compares whole lines, so trailing blanks count: the switch lines end in a colon and two
    // spaces.
    auto has = [&](const std::string& line) {
        for (auto& l : lines)
            if (l == line) return true;
        return false;
    };
    EXPECT_TRUE(has("Job number: 123"));
    EXPECT_TRUE(has("Job number data locations: 5-7"));
    EXPECT_TRUE(has("Job title: Wave three"));
    EXPECT_TRUE(has("Acceptable card type(s):  1 2 (3)"));
    EXPECT_TRUE(has("Card number data location: 6-7"));
    EXPECT_TRUE(has("Serial number data location: 1-4"));
    EXPECT_TRUE(has("Questionnaire footnote: Foot"));
    EXPECT_TRUE(has("Data type is column binary card image:  "));
    EXPECT_TRUE(has("Data file exists switch is set on:  "));
    EXPECT_TRUE(has("Locations fixed switch is set on:  "));
    EXPECT_TRUE(has("Each questionnaire stored in lines of 80-99 columns (cards)"));
    EXPECT_EQ(lines.back(), "Number of dictionary entries: 1");
}

TEST(ViewEntryList, MarksAndGridElementLocations) {
    QuietViewer viewer;
    ReportProject p("entries",
                    "C Q [entries] Entry list fixture\r\nC S 1L5\r\nC U       A    S\r\nC V 25.1\r\n"
                    "Q B\r\nQ [Q1] Five codes\r\nT S\r\nL 10L0\r\nR a\r\nR b\r\nR c\r\nR d\r\nR e\r\nQ E\r\n"
                    "Q B\r\nQ [AGE] Age\r\nT I\r\nL 11L3\r\nQ E\r\n"
                    "V B\r\nV [WT] Weight\r\nT W\r\nV E\r\n"
                    "F B\r\nF [F1] Men\r\nY $Q1/1\r\nF E\r\n"
                    "G B [G] Rate these\r\nT V\r\nG Q\r\nQ [GA] First set\r\nT S\r\nL 20L1\r\n"
                    "E Tea\r\nE Coffee\r\nE Water\r\nQ [GB] Second set\r\nT S\r\nL 30L1\r\n"
                    "E Milk\r\nE Juice\r\nE Cola\r\nG R\r\nR Good\r\nR Bad\r\nG E\r\n"
                    "Q B\r\nQ [SHOW] Read this\r\nT T\r\nQ E\r\nZ \r\n");
    ASSERT_TRUE(p.loaded);
    {
        BoxHost host;
        // A second argument of 0 lists all entries and 1 only those that hold data. The calls are
        // made in this order, so the full list is view001.txt and the shorter one view002.txt.
        ViewEntryList(nullptr, 0);
        ViewEntryList(nullptr, 1);
        EXPECT_EQ(host.Count(), 0u);
    }
    std::string all = Slurp(p.dir + "\\view001.txt");
    std::string data = Slurp(p.dir + "\\view002.txt");
    PrintReport("list of entries", all);
    PrintReport("list of entries holding data", data);
    std::vector<std::string> a = Lines(all);
    ASSERT_GE(a.size(), 4u);
    // The number after the two letters is the count of responses for the single-code Q1 (5) and
    // the field width for AGE, at 11L3 (3). The variable WT and the filter F1 show no number
    // there. The total of 6 takes the grid as one entry.
    EXPECT_EQ(a[0].substr(0, 11), "Q S 5      ");
    EXPECT_EQ(a[1].substr(0, 11), "Q I 3      ");
    EXPECT_EQ(a[2].substr(0, 11), "V W        ");
    EXPECT_EQ(a[3].substr(0, 11), "F          ");
    EXPECT_EQ(a.back(), "Number of dictionary entries: 6");
    std::vector<std::string> d = Lines(data);
    std::vector<std::string> elements;
    // Grid elements are indented by 11 blanks, and the next 15 characters hold the name and the
    // column. The letters run on through both sets: GA starts at 20 and gives G%a to G%c at 20 to
    // 22, then GB starts at 30 and gives G%d to G%f at 30 to 32.
    for (auto& l : d)
        if (l.rfind("           G%", 0) == 0) elements.push_back(l.substr(11, 15));
    EXPECT_EQ(elements, (std::vector<std::string>{"G%a          20", "G%b          21", "G%c          22",
                                                  "G%d          30", "G%e          31", "G%f          32"}));
    EXPECT_EQ(d.back(), "Number of dictionary entries: 3"); // Q1, AGE and the grid
}

TEST(Reports, DemoProject) {
    QuietViewer viewer;
    std::ifstream f(std::string(ZARPO_SOURCE_DIR) + "/examples/demo/Demo.zdf", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    ASSERT_FALSE(s.str().empty());
    ReportProject p("Demo", s.str());
    ASSERT_TRUE(p.loaded);
    {
        BoxHost host;
        ViewGlobalSettings(lpads);
        ViewEntryList(nullptr, 0);
        EXPECT_EQ(host.Count(), 0u);
    }
    std::string globals = Slurp(p.dir + "\\view001.txt");
    std::string entries = Slurp(p.dir + "\\view002.txt");
    PrintReport("Demo.zdf global settings (view001.txt)", globals);
    PrintReport("Demo.zdf list of entries (view002.txt)", entries);
    EXPECT_NE(globals.find("Questionnaire name: Demo.zdf\r\n"), std::string::npos);
    EXPECT_NE(entries.find("Number of dictionary entries: "), std::string::npos);
}

namespace {

// Four entries numbered from 0: Q1, the question with the 30-character name, F1 and the table T1.
// The closing row that follows them is number 4. Changing their order or count breaks the row
// numbers used in the cases below.
const char kWordsProject[] =
    "C Q [words] Entries in words fixture\r\nC S 1L4\r\nC U D\r\nC V 25.1\r\n"
    "Q B\r\nQ [Q1] Gender\r\nT S\r\nL 10L0\r\nR Male\r\nR Female\r\nQ E\r\n"
    "Q B\r\nQ [ABCDEFGHIJKLMNOPQRSTUVWXYZ1234] Thirty characters\r\nT M\r\nL 12L3\r\n"
    "R Yes\r\nT N\r\nR No\r\nQ E\r\n"
    "F B\r\nF [F1] Men\r\nT H\r\nY $Q1/1\r\nF E\r\n"
    "K B B\r\nK N [T1] Table one\r\nK E E\r\nZ \r\n";

} // namespace

TEST(ViewEntryDetails, EntriesInWords) {
    QuietViewer viewer;
    ReportProject p("words", kWordsProject);
    ASSERT_TRUE(p.loaded);
    const std::vector<std::string> q1 = {"Question name: Q1",
                                         "Question title text: Gender",
                                         "Type of question: Single code only",
                                         "Data location: 10L0",
                                         "",
                                         "Response: 1 Male",
                                         "",
                                         "Response: 2 Female"};
    const std::vector<std::string> q2 = {"Question name: ABCDEFGHIJKLMNOPQRSTUVWXYZ1234",
                                         "Question title text: Thirty characters",
                                         "Type of question: Multiple coding allowed",
                                         "Data location: 12L3",
                                         "Data location width: 3",
                                         "",
                                         "Response: 1 Yes",
                                         "Type of response: Unknown special",
                                         "",
                                         "Response: 2 No"};
    const std::vector<std::string> f1 = {"Filter/base name: F1", "Filter/base text: Men",
                                         "Type of filter: Hold", "Base (filter) definition: $Q1/1"};
    // A table has no end line of its own: its report runs to the "Z" line.
    const std::vector<std::string> t1 = {"Faulty line in workfile: B",
                                         "Faulty line in workfile: [T1] Table one",
                                         "Faulty line in workfile: E"};
    auto join = [](std::initializer_list<const std::vector<std::string>*> parts) {
        std::vector<std::string> all;
        for (auto* part : parts) {
            if (!all.empty()) all.push_back("");
            all.insert(all.end(), part->begin(), part->end());
        }
        return all;
    };
    // Index 3 is the line "Data location: 12L3"; the separate line with the width 3 stays.
    std::vector<std::string> q2Blank = q2;
    q2Blank.erase(q2Blank.begin() + 3); // switch letters 0 and 1 blank: only the width
    // Row 4 is the closing row and must produce nothing. The list 2, 4, 0 therefore gives F1 and
    // then Q1, in the saved order and not in questionnaire order.
    int32_t closingRow[] = {4};
    int32_t saved[] = {2, 4, 0};
    // A value of 0 or more in which picks one entry, -1 takes all of them and -2 takes the numbers
    // in rows. The letter in switch0 is written to lpads->cSwitch[0] before the report is made, so
    // no case depends on the one before it.
    struct Case {
        const char* what;
        int which;
        const int32_t* rows;
        int count;
        char switch0;
        std::vector<std::string> expected;
    } cases[] = {
        {"single entry Q1", 0, nullptr, 0, 'D', q1},
        {"30-character name, T N in a response", 1, nullptr, 0, 'D', q2},
        {"12L3 with switch letters 0 and 1 blank", 1, nullptr, 0, ' ', q2Blank},
        {"all entries, a table last", -1, nullptr, 0, 'D', join({&q1, &q2, &f1, &t1})},
        {"saved selection of only the closing row", -2, closingRow, 1, 'D', {}},
        {"saved selection in saved order, closing row skipped", -2, saved, 3, 'D', join({&f1, &q1})},
    };
    // Each case writes one file, so case n must end up in view00n.txt. This holds for the
    // selection of only the closing row too: it makes view005.txt without lines, and the last case
    // goes to view006.txt.
    int file = 0;
    for (const Case& c : cases) {
        lpads->cSwitch[0] = c.switch0;
        BoxHost host;
        ViewEntryDetails(c.which, c.rows, c.count);
        EXPECT_EQ(host.Count(), 0u) << c.what;
        char name[16];
        snprintf(name, sizeof name, "view%03d.txt", ++file);
        EXPECT_STREQ(ReportPath(), (p.dir + "\\" + name).c_str()) << c.what;
        std::string text = Slurp(p.dir + "\\" + name);
        PrintReport(c.what, text);
        EXPECT_EQ(Lines(text), c.expected) << c.what;
    }
}

TEST(ViewEntryDetails, EveryLineCode) {
    QuietViewer viewer;
    std::ifstream f(std::string(ZARPO_SOURCE_DIR) + "/tests/questionnaire/fixtures/every_code.zdf",
                    std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    ReportProject p("every", s.str());
    ASSERT_TRUE(p.loaded);
    {
        BoxHost host;
        ViewEntryDetails(1);
        EXPECT_EQ(host.Count(), 0u);
    }
    std::string text = Slurp(p.dir + "\\view001.txt");
    PrintReport("every line code, Q1", text);
    std::vector<std::string> lines = Lines(text);
    // These lines only have to be present, in whatever order. The position is checked for the last
    // line alone, after the loop.
    for (const char* line : {"Question name: Q1",
                             "Question title text: Which one? the continued part",
                             "Code to: [Q2]",
                             "Interviewer instructions: 3 Interviewer instruction",
                             "Question routing: [Q2]",
                             "Faulty line in workfile: S N Question note",
                             "Width of questionnaire page (characters): 60",
                             "Blank allowed",
                             "Randomise responses",
                             "Filter/base name: [F1]",
                             "Base (filter) text: Description of Q1",
                             "Type of response: Unknown special",
                             "Type of response: Single response only if present",
                             "Blank line",
                             "Dashes line",
                             "Underlines line",
                             "Base for following response: ",
                             "Score value: 1.5",
                             "Routing instruction: <close>",
                             "Data location: 112/5",
                             "Type of response: User defined reject category",
                             "Type of response: Print only, no data",
                             "Type of response: Suspend input",
                             "Row ranking begins: ",
                             "No figures: ",
                             "Response: 5 Fifth"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    EXPECT_EQ(lines.back(), "No figures: ");
}

TEST(ViewEntryDetails, LinesStopWithoutEndLine) {
    QuietViewer viewer;
    ReportProject p("noend", kWordsProject);
    ASSERT_TRUE(p.loaded);
    // The image is cut after Q1's last response: the report ends at the end of the image.
    char* img = static_cast<char*>(GlobalLock(hglbZWF));
    ASSERT_NE(img, nullptr);
    char* cut = strstr(img, "R Female\r\n");
    ASSERT_NE(cut, nullptr);
    // Moves past the response so that its line stays whole. All bytes from there to the end of the
    // image become zero, which takes away the Q E line that would have ended the entry.
    cut += strlen("R Female\r\n");
    memset(cut, 0, (size_t)(img + nZWFSize - cut));
    GlobalUnlock(hglbZWF);
    ViewEntryDetails(0);
    std::vector<std::string> lines = Lines(Slurp(p.dir + "\\view001.txt"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Response: 2 Female");
}

TEST(ViewDataLocationsAdd, MergesAndFlagsClashes) {
    // Punches are numbered from 1 and stored from index 0, so {1, 2} sets nPunch[0] and nPunch[1].
    auto item = [](const char* name, int entry, int column, std::initializer_list<int> punches, int whole) {
        LocationItem it{};
        it.nColumn = column;
        it.nEntry = entry;
        lstrcpynA(it.szName, name, sizeof it.szName);
        for (int p : punches)
            it.nPunch[p - 1] = 1;
        it.nWhole = whole;
        return it;
    };
    // Two items of different entries clash when they share a column and a punch, and then both are
    // flagged. Items of one entry in the same column become one, and "Q" and "q" count as the same
    // name. In the last case the columns come in as 30, 10, 30, 20 and must end up as A at 10, D
    // at 20, then B and C, both at 30, in the order they were added.
    struct Case {
        const char* what;
        std::vector<LocationItem> in;
        std::vector<std::pair<std::string, int>> out; // name and duplicate flag, in map order
    } cases[] = {
        {"different punches in one column",
         {item("Q1", 0, 10, {1}, 0), item("Q2", 1, 10, {2}, 0)},
         {{"Q1", 0}, {"Q2", 0}}},
        {"a shared punch flags both",
         {item("Q1", 0, 10, {1}, 0), item("Q2", 1, 10, {1}, 0)},
         {{"Q1", 1}, {"Q2", 1}}},
        {"codes 1 to 3 of one question merge",
         {item("Q", 0, 20, {1}, 0), item("q", 0, 20, {2}, 0), item("Q", 0, 20, {3}, 0)},
         {{"Q", 0}}},
        {"fixed-format character data: the merge flags itself",
         {item("Q", 0, 20, {1}, 1), item("Q", 0, 20, {1}, 1), item("Q", 0, 20, {1}, 1)},
         {{"Q", 1}}},
        {"column order kept, same column after its last item",
         {item("B", 1, 30, {1}, 0), item("A", 0, 10, {1}, 0), item("C", 2, 30, {2}, 0),
          item("D", 3, 20, {}, 2)},
         {{"A", 0}, {"D", 0}, {"B", 0}, {"C", 0}}},
    };
    for (const Case& c : cases) {
        LocationMap map;
        ASSERT_EQ(LocationMapReserve(&map), 0);
        for (const LocationItem& it : c.in)
            EXPECT_EQ(ViewDataLocationsAdd(nullptr, &map, &it), 0) << c.what;
        std::vector<std::pair<std::string, int>> got;
        for (int i = 0; i < map.count; ++i)
            got.push_back({map.items[i].szName, map.items[i].bDuplicate});
        EXPECT_EQ(got, c.out) << c.what;
        // Runs only for cases with "merge" in their title, so the wording matters. Punches 1, 2
        // and 3 merged give a sum of 3. With nWhole set the same punch 1 comes in three times and
        // the sum stays at 1.
        if (std::string(c.what).find("merge") != std::string::npos) {
            EXPECT_EQ(map.items[0].nPunch[0] + map.items[0].nPunch[1] + map.items[0].nPunch[2],
                      c.in[1].nWhole ? 1 : 3);
        }
        EXPECT_EQ(LocationMapRelease(&map), 0);
    }
}

TEST(ViewDataLocations, ProjectFieldsOrderAndGaps) {
    QuietViewer viewer;
    ReportProject p("locations",
                    "C Q [locations] Locations fixture\r\nC G 1L2\r\nC J [12] Job\r\nC L 80\r\nC S 3L4\r\n"
                    "C U            S\r\nC V 25.1\r\n"
                    "Q B\r\nQ [Q2] Earlier entry\r\nT I\r\nL 20L2\r\nQ E\r\n"
                    "Q B\r\nQ [Q3] Later entry\r\nT I\r\nL 10L2\r\nQ E\r\nZ \r\n");
    ASSERT_TRUE(p.loaded);
    {
        BoxHost host;
        ViewDataLocations(nullptr);
        EXPECT_EQ(host.Count(), 0u);
    }
    std::string text = Slurp(p.dir + "\\view001.txt");
    PrintReport("data locations: job, serial, out of order", text);
    // Each field takes one line per column: 1L2 covers 1 and 2, 3L4 covers 3 to 6. A line with a
    // single space marks a jump in the columns, here from 6 to 10 and from 11 to 20. Q2 stands
    // before Q3 in the questionnaire but after it in the record, so its first column is marked,
    // and the field counts once.
    EXPECT_EQ(Lines(text), (std::vector<std::string>{
                               "Information: 1 entry data locations out of sequence",
                               "",
                               "       1  whole col   {job}                          ",
                               "       2  whole col   {job}                          ",
                               "       3  whole col   {serial}                       ",
                               "       4  whole col   {serial}                       ",
                               "       5  whole col   {serial}                       ",
                               "       6  whole col   {serial}                       ",
                               " ",
                               "      10  whole col   Q3                             ",
                               "      11  whole col   Q3                             ",
                               " ",
                               "      20  whole col   Q2                             (Out of order) ",
                               "      21  whole col   Q2                             ",
                           }));
}

TEST(ViewDataLocations, SharedPunchAndLongerRecordAsked) {
    QuietViewer viewer;
    // Data files exist: a location past the 80-column record asks message 372.
    ReportProject p(
        "shared", "C Q [shared] Shared punch fixture\r\nC L 80\r\nC S 1L4\r\nC U D          S\r\nC V 25.1\r\n"
                  "Q B\r\nQ [Q1] One\r\nT S\r\nL 10L0\r\nR a\r\nR b\r\nQ E\r\n"
                  "Q B\r\nQ [Q2] Two\r\nT S\r\nL 10L0\r\nR c\r\nQ E\r\n"
                  "Q B\r\nQ [FAR] Far\r\nT I\r\nL 90L1\r\nQ E\r\nZ \r\n");
    ASSERT_TRUE(p.loaded);
    int length = lpads->nRecordLength;
    {
        // FAR lies at column 90 of an 80-column record. The first No leaves the length as it is,
        // so the same question comes back when the line is written, and two answers are needed.
        BoxHost host({"N", "N"});
        ViewDataLocations(nullptr);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_NE(host.Text(0).find("increase the record length"), std::string::npos) << host.Text(0);
        EXPECT_EQ(host.Text(1), host.Text(0)); // asked again while writing the line
    }
    EXPECT_EQ(lpads->nRecordLength, length);
    std::string text = Slurp(p.dir + "\\view001.txt");
    PrintReport("data locations: shared punch, 372 answered No twice", text);
    // Q1 uses punches 1 and 2 in column 10, printed together as "12", and Q2 uses punch 1. The
    // shared punch makes both entries duplicates, which is why the count is 2. The refused length
    // leaves FAR as the one faulty location.
    EXPECT_EQ(Lines(text), (std::vector<std::string>{
                               "ERROR: 1 faulty data locations, input will be prevented",
                               "ERROR: 2 duplicate data locations, input will be prevented",
                               "",
                               "       1  whole col   {serial}                       ",
                               "       2  whole col   {serial}                       ",
                               "       3  whole col   {serial}                       ",
                               "       4  whole col   {serial}                       ",
                               " ",
                               "      10 12           Q1                             (Duplicate location) ",
                               "      10 1            Q2                             (Duplicate location) ",
                               " ",
                               "      90  whole col   FAR                            (Faulty location) ",
                           }));
    {
        // One Yes is enough: the record length grows to take in column 90 during the first pass,
        // so the question does not return while writing. The faulty location is gone from the
        // second report, but the clash in column 10 remains.
        BoxHost host({"Y"});
        ViewDataLocations(nullptr);
        EXPECT_EQ(host.Count(), 1u);
    }
    EXPECT_GT(lpads->nRecordLength, 89);
    std::vector<std::string> second = Lines(Slurp(p.dir + "\\view002.txt"));
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0], "ERROR: 2 duplicate data locations, input will be prevented");
    EXPECT_EQ(second.back(), "      90  whole col   FAR                            ");
}

TEST(ViewDataLocations, DemoProject) {
    QuietViewer viewer;
    std::ifstream f(std::string(ZARPO_SOURCE_DIR) + "/examples/demo/Demo.zdf", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    ReportProject p("Demo", s.str());
    ASSERT_TRUE(p.loaded);
    {
        BoxHost host;
        ViewDataLocations(nullptr);
        EXPECT_EQ(host.Count(), 0u);
    }
    std::string text = Slurp(p.dir + "\\view001.txt");
    PrintReport("Demo.zdf data locations", text);
    EXPECT_EQ(text.find("ERROR"), std::string::npos);
}
