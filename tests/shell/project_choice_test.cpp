#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "project_support.h"
#include "questionnaire/project_choice.h"
#include "support/box_host.h"

using namespace projecttest;

namespace {

// The build kind of a test, put back at its end.
struct KindFor {
    int saved;
    explicit KindFor(int kind) : saved(GetProgramKind()) {
        SetProgramKind(kind);
        lpads->nProgramKind = kind;
    }
    ~KindFor() {
        SetProgramKind(saved);
        lpads->nProgramKind = saved;
    }
};

// Answers the file box's question whether to replace a file with Yes.
void CALLBACK AnswerReplaceYes(HWND, UINT, UINT_PTR, DWORD) {
    for (HWND w = FindWindowA("#32770", nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
        char cls[20] = "";
        GetClassNameA(w, cls, sizeof cls);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId() && strcmp(cls, "#32770") == 0 && IsWindowVisible(w) &&
            GetDlgItem(w, 0x47C) == nullptr && GetDlgItem(w, IDYES) != nullptr)
            PostMessageA(w, WM_COMMAND, IDYES, (LPARAM)GetDlgItem(w, IDYES));
    }
}

} // namespace

TEST(ProjectWindow, ChoiceTypesAndSuffixes) {
    struct Type {
        int type;
        const char* ext;
    } types[] = {{31, "zif"}, {32, "zif"}, {21, "zrfx"},  {22, "zrfx"}, {14, "zdf"},
                 {10, "zdf"}, {0, "zdf"},  {15, nullptr}, {30, nullptr}};
    for (const Type& t : types) {
        const char* got = ProjectFileExtension(t.type);
        if (t.ext == nullptr)
            EXPECT_EQ(got, nullptr) << t.type;
        else
            EXPECT_STREQ(got, t.ext) << t.type;
    }
    BoxHost none;
    EXPECT_EQ(ChooseProjectFile(nullptr, 15, 0), -1); // refused without a box

    struct Suffix {
        const char* path;
        const char* ext;
        bool ok;
    } suffixes[] = {
        {"C:\\a\\b.zrf", "zrfx", true}, // only three letters are compared
        {"C:\\a\\b.ZRFX", "zrfx", true}, {"C:\\a\\b.zdf", "zdf", true},  {"C:\\a\\b.ZDF", "zdf", true},
        {"C:\\a\\b.zd", "zdf", false},   {"C:\\a\\b.txt", "zdf", false}, {"C:\\a.zdf\\b", "zdf", false},
        {"C:\\a\\b.zif", "zif", true},
    };
    for (const Suffix& s : suffixes)
        EXPECT_EQ(ProjectSuffixMatches(s.path, s.ext), s.ok) << s.path;
}

TEST(ProjectWindow, RecentListTidyRules) {
    ScratchDir dir("recent_rules");
    PutFile(dir.Path("here.zdf"), "x");
    std::string here = dir.Path("here.zdf");
    std::vector<std::string> lines =
        RecentLines("C:\\A\\one.zdf\r\nc:\\a\\ONE.zdf\rC:\\A\\notes.txt\nC:\\A\\one.zdf\r\n"
                    "\r\n" +
                    here + "\r\n");
    ASSERT_EQ(lines.size(), 5u);
    // Of equal lines (ignoring case) the last stays; a line of another extension survives.
    EXPECT_EQ(RecentTidy(lines, 1), (std::vector<std::string>{"C:\\A\\notes.txt", "C:\\A\\one.zdf", here}));
    EXPECT_EQ(RecentTidy(lines, 2), (std::vector<std::string>{here}));
    EXPECT_TRUE(RecentTidy(lines, 3).empty());
    std::vector<RecentRow> rows = RecentRows(lines, 10, true);
    ASSERT_EQ(rows.size(), 4u); // the .txt line is not shown
    EXPECT_EQ(rows[0].name, "one");
    EXPECT_EQ(rows[0].folder, "C:\\A");
    EXPECT_EQ(RecentRows(RecentLines("C:\\x\\a.zrf\r\nC:\\x\\b.zrfx\r\nC:\\x\\c.zdf\r\n"), 21, true).size(),
              2u);
    EXPECT_EQ(RecentRows(lines, 10, false).size(), 5u);
}

// The recent-project box: rows of the kind's extension, the tidy buttons rewrite the list file, a
// missing project is told and the box stays, a present one is chosen.
TEST(ProjectWindow, RecentProjectBox) {
    KindFor kind(10);
    ScratchDir dir("recent_box");
    PutFile(dir.Path("a.zdf"), "x");
    std::string list = RecentListPath();
    std::string saved = ReadBytes(list);
    MakeSettingsFolder();
    std::string a = dir.Path("a.zdf"), gone = dir.Path("gone.zdf"), other = dir.Path("b.txt");
    const std::string written = a + "\r\n" + a + "\r\n" + other + "\r\n" + a + "\r\n" + gone + "\r\n";
    PutFile(list, written);
    ASSERT_EQ(ReadBytes(list), written);
    auto rowNames = [](HWND d) {
        HWND lv = GetDlgItem(d, IDD_RECENTLIST);
        std::string s;
        int n = (int)SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0);
        for (int r = 0; r < n; ++r) {
            char text[100] = "";
            LVITEMA item = {};
            item.pszText = text;
            item.cchTextMax = sizeof text;
            SendMessageA(lv, LVM_GETITEMTEXTA, r, (LPARAM)&item);
            s += std::string(text) + " ";
        }
        return s;
    };
    auto select = [](HWND d, int row) {
        LVITEMA lv = {};
        lv.stateMask = lv.state = LVIS_SELECTED;
        SendDlgItemMessageA(d, IDD_RECENTLIST, LVM_SETITEMSTATE, row, (LPARAM)&lv);
    };
    std::string afterTidy;
    BoxHost host({"O"});
    DialogDriver driver({{"ZARPO - open recently accessed project", [&](HWND d) {
                              const std::string rows = rowNames(d);
                              EXPECT_EQ(rows, "a a a gone ");
                              if (rows != "a a a gone ") {
                                  Press(d, IDCANCEL); // not the list written: no waiting on it
                                  return;
                              }
                              Snapshot(d, "issue-37-recent-projects");
                              SendMessageA(d, WM_COMMAND, IDD_TIDYDUP, 0);
                              EXPECT_EQ(rowNames(d), "b a gone ");
                              afterTidy = ReadBytes(RecentListPath());
                              select(d, 2);
                              SendMessageA(d, WM_COMMAND, IDOK, 0); // gone: told, the box stays
                              select(d, 1);
                              Press(d, IDOK);
                          }}});
    EXPECT_EQ(ChooseRecentProject(nullptr), 0);
    EXPECT_EQ(afterTidy, other + "\r\n" + a + "\r\n" + gone + "\r\n");
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), gone + "\nThe above file could not be found.");
    EXPECT_EQ(std::string(szFileToOpen), a);
    szFileToOpen[0] = 0;
    PutFile(list, saved);
}

// Saving a Corvane file under the name of a project or tables file asks again after message 760; the
// file chosen to save into is kept until the writer replaces it.
TEST(ProjectWindow, CorvaneSaveClashAsksAgain) {
    KindFor kind(21);
    ScratchDir dir("choice_clash");
    PutFile(dir.Path("a.zdf"), "project");
    BoxHost host({"O"});
    FileBoxes boxes(
        {{"Open ZARPO Corvane file", dir.Path("a.zrfx")}, {"Open ZARPO Corvane file", dir.Path("b.zrfx")}});
    EXPECT_EQ(ChooseProjectFile(nullptr, 21, 2), 0);
    EXPECT_EQ(boxes.Left(), 0u);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(
        host.Text(0).rfind(dir.Path("a.zdf") + "\nThere is a file with the above name which conflicts", 0),
        0u);
    EXPECT_EQ(std::string(szFileToOpen), dir.Path("b.zrfx"));
    szFileToOpen[0] = 0;
}

TEST(ProjectWindow, SaveChoiceKeepsTheExistingFile) {
    KindFor kind(10);
    ScratchDir dir("choice_keep");
    PutFile(dir.Path("c.zdf"), "old project");
    BoxHost host;
    // The file box, then its question whether to replace the file.
    FileBoxes boxes({{"Save ZARPO Project file", dir.Path("c.zdf")}});
    UINT_PTR confirm = SetTimer(nullptr, 0, 100, AnswerReplaceYes);
    EXPECT_EQ(ChooseProjectFile(nullptr, 10, 2), 0);
    KillTimer(nullptr, confirm);
    EXPECT_EQ(std::string(szFileToOpen), dir.Path("c.zdf"));
    EXPECT_EQ(GetFile(dir.Path("c.zdf")), "old project");
    EXPECT_FALSE(FileThere(dir.Path("Archive")));
    szFileToOpen[0] = 0;
}
