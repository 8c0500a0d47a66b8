#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "import_support.h"
#include "questionnaire/import/import_area.h"
#include "support/box_host.h"

namespace {

struct Area {
    ImportArea* a = ImportAreaNew(nullptr);
    ~Area() { ImportAreaFree(a); }
    ImportArea* operator->() { return a; }
};

std::vector<std::string> Lines(ImportArea* a, int file, int size = 100) {
    std::vector<std::string> out;
    std::vector<char> buf(size);
    int n;
    while ((n = ImportLineIn(nullptr, a, file, buf.data(), size)) >= 0)
        out.push_back(std::string(buf.data()) + "#" + std::to_string(n));
    return out;
}

// Writes with a writer into a file of its own and returns what it wrote.
template <class F> std::string Written(ImportArea* a, const ImportDir& d, F write, int expect = 0) {
    std::string path = d.Path("out.txt");
    a->output = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(write(), expect);
    CloseHandle(a->output);
    a->output = INVALID_HANDLE_VALUE;
    return GetFile(path);
}

} // namespace

TEST(ImportArea, NewAreaIsClearedWithLongRecordAndNoOutput) {
    Area a;
    ASSERT_NE(a.a, nullptr);
    EXPECT_EQ(a->recordLayout, 1);
    EXPECT_EQ(a->output, INVALID_HANDLE_VALUE);
    EXPECT_EQ(a->fileCount, 0);
    EXPECT_EQ(a->highestColumn, 0);
}

TEST(ImportArea, LineReaderCasesOfLineEnds) {
    ImportDir d("lines");
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"abc\r\n\r\nlast", {"abc#3", "#0", "last#4"}},
        {"one\ntwo\n", {"one#3", "two#3"}},
        {"", {}},
        {"a\rb\r\n", {"a\rb#3"}},
    };
    int i = 0;
    for (auto& c : cases) {
        Area a;
        std::string p = d.Path(std::string("f") + std::to_string(i++) + ".txt");
        PutFile(p, c.bytes);
        // A last line without its end is read like any other; nothing is told.
        BoxHost told(std::vector<std::string>{});
        int f = ImportLoadFile(nullptr, a.a, p.c_str());
        ASSERT_EQ(f, 0);
        EXPECT_EQ(a->sourceFault, 0) << c.bytes;
        EXPECT_EQ(a->files[f].length, (int)c.bytes.size());
        EXPECT_EQ(Lines(a.a, f), c.lines) << c.bytes;
        char buf[8] = "x";
        EXPECT_EQ(ImportLineIn(nullptr, a.a, f, buf, sizeof buf), -1);
        EXPECT_STREQ(buf, "");
    }
}

TEST(ImportArea, LongLineIsCutAndItsRestSkipped) {
    ImportDir d("cut");
    Area a;
    PutFile(d.Path("f.txt"), "abcdefghij\r\nnext\r\n");
    int f = ImportLoadFile(nullptr, a.a, d.Path("f.txt").c_str());
    EXPECT_EQ(Lines(a.a, f, 5), (std::vector<std::string>{"abcd#4", "next#4"}));
}

TEST(ImportArea, SamePathInOtherCaseGivesTheFirstEntryAndKeepsItsPosition) {
    ImportDir d("same");
    Area a;
    PutFile(d.Path("f.txt"), "1\r\n2\r\n");
    int f = ImportLoadFile(nullptr, a.a, d.Path("f.txt").c_str());
    char buf[10];
    ImportLineIn(nullptr, a.a, f, buf, sizeof buf);
    std::string upper = d.Path("F.TXT");
    EXPECT_EQ(ImportLoadFile(nullptr, a.a, upper.c_str()), f);
    EXPECT_EQ(a->fileCount, 1);
    EXPECT_EQ(ImportLineIn(nullptr, a.a, f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "2");
}

TEST(ImportArea, CancelledOpenGivesAnEmptyEntryAnd101stFileIsRefused) {
    ImportDir d("open");
    Area a;
    {
        BoxHost host({"C"});
        int f = ImportLoadFile(nullptr, a.a, d.Path("missing.txt").c_str());
        EXPECT_EQ(f, 0);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("missing.txt"), std::string::npos);
        char buf[10];
        EXPECT_EQ(ImportLineIn(nullptr, a.a, f, buf, sizeof buf), -1);
    }
    PutFile(d.Path("x.txt"), "x");
    // Fill the table with 99 further names (nothing need be read for them).
    for (int i = 1; i < IMPORT_MAX_FILES; i++) {
        snprintf(a->files[i].name, sizeof a->files[i].name, "n%d", i);
    }
    a->fileCount = IMPORT_MAX_FILES;
    BoxHost host({"OK"});
    EXPECT_LT(ImportLoadFile(nullptr, a.a, d.Path("x.txt").c_str()), 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0).find("Too many files") != std::string::npos, true) << host.Text(0);
}

TEST(ImportArea, ControlSectionByLayout) {
    ImportDir d("header");
    Area a;
    lstrcpyA(a->projectName, "Proj");
    lstrcpyA(a->description, "From test");
    lstrcpyA(a->codeOrder, "1234567890");
    lstrcpyA(a->switches, "DL    A  E S F");
    a->highestColumn = 42;
    a->cardRecordLength = 80;
    const std::string fixed =
        "C V vIMPO\r\nS P W 78\r\nS P L 62\r\nS P C 1\r\nS P S 120\r\nS P R 46\r\nS P G 5\r\nS P N 0\r\n";
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteHeader(nullptr, a.a); }),
              "C Q [Proj] From test\r\nC O 1234567890\r\nC U DL    A  E S F\r\nC L 42\r\n" + fixed);
    a->serialLocation = 1;
    a->serialLength = 5;
    lstrcpyA(a->dataFile, "data.asc");
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteHeader(nullptr, a.a); }),
              "C Q [Proj] From test\r\nC S 1L5\r\nC O 1234567890\r\nC U DL    A  E S F\r\nC L 42\r\nC D "
              "data.asc\r\n" +
                  fixed);
    a->recordLayout = 2;
    a->cardLocation = 6;
    a->cardLength = 2;
    a->dataFile[0] = 0;
    a->cardFlags[1] = a->cardFlags[3] = 1;
    EXPECT_EQ(
        Written(a.a, d, [&] { return ImportWriteHeader(nullptr, a.a); }),
        "C Q [Proj] From test\r\nC S 1L5\r\nC C 6L2\r\nC R 1 O\r\nC R 2 O\r\nC R 3 O\r\nC O 1234567890\r\n"
        "C U DL    A  E S F\r\n" +
            fixed);
    a->cardFlags[1] = a->cardFlags[3] = 0;
    a->cardRecordLength = 99;
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteHeader(nullptr, a.a); }),
              "C Q [Proj] From test\r\nC S 1L5\r\nC C 6L2\r\nC R 1 O\r\nC O 1234567890\r\n"
              "C U DL    A  E S F\r\nC L 99\r\n" +
                  fixed);
}

TEST(ImportArea, QuestionHeadsByTypeAndWidth) {
    ImportDir d("heads");
    Area a;
    struct Case {
        int type, location, width, repeat;
        const char* second;
        std::string lines;
    } cases[] = {
        {0, 5, 1, 0, "", "T S\r\nL 5L1\r\n"},
        {1, 20, 2, 5, "", "T M\r\nL 20L2R5\r\n"},
        {1, 20, 0, 0, "", "T M\r\nL 20L0\r\n"},
        {2, 7, 4, 0, "", "T W\r\nL 7L4\r\n"},
        {3, 7, 9, 0, "", "T I\r\nL 7L9\r\n"},
        {3, 7, 10, 0, "", "T C\r\nL 7L10\r\n"},
        {4, 7, 30, 0, "F_0001", "T C\r\nL 7L30\r\n"},
        {6, 9, 2, 3, "", "T M\r\nL 9L2\r\n"},
        {7, 9, 1, 0, "", "L 9L1\r\n"},
    };
    for (auto& c : cases) {
        a->entryNames.clear(); // one name for every case
        std::string second = c.second[0] ? std::string("B [") + c.second + "] Text\r\n" : "";
        EXPECT_EQ(Written(a.a, d,
                          [&] {
                              return ImportWriteQuestion(
                                  nullptr, a.a,
                                  {"Q1", "Text", c.second, c.type, c.location, c.width, c.repeat});
                          }),
                  "Q B\r\nQ [Q1] Text\r\n" + second + c.lines)
            << c.type;
    }
}

TEST(ImportArea, ResponsesOptionsVariablesFiltersAndEnd) {
    ImportDir d("resp");
    Area a;
    lstrcpyA(a->codeOrder, "1234567890");
    ImportResponse r{};
    lstrcpyA(r.text, "Yes");
    r.column = 12;
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteResponse(nullptr, a.a, &r); }), "R Yes\r\nL 12/1\r\n");
    r.punch = 9;
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteResponse(nullptr, a.a, &r); }), "R Yes\r\nL 12/0\r\n");
    r.punch = -1;
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteResponse(nullptr, a.a, &r); }), "R Yes\r\n");
    r.punch = 0;
    r.flagU = 1;
    r.flagB = r.flagR = r.flagE = r.flagV = r.flagZ = r.flagS = r.flagC = r.flagQ = r.flagX = 1;
    r.optionValue = 2.5;
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteResponse(nullptr, a.a, &r); }),
              "R Yes\r\nT U\r\nO B\r\nO R\r\nO E\r\nO V 2.5\r\nO Z\r\nO S\r\nO C\r\nO Q\r\nO X\r\n");
    ImportResponse c{};
    lstrcpyA(c.text, "Base");
    lstrcpyA(c.condition, "$SEX/1");
    c.column = 12;
    c.flagB = 1;
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteResponseCond(nullptr, a.a, &c); }),
              "R Base\r\nY $SEX/1\r\nO B\r\n");
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteVariable(nullptr, a.a, "V1", "Title", "F_0000", 1); }),
              "V B\r\nV [V1] Title\r\nB [F_0000] Title\r\nT M\r\n");
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteVariable(nullptr, a.a, "V2", "Title", "", 4); }),
              "V B\r\nV [V2] Title\r\n");
    EXPECT_EQ(Written(a.a, d, [&] { return ImportWriteFilter(nullptr, a.a, "F_0000", "Base", "$Q/1"); }),
              "F B\r\nF [F_0000] Base\r\nY $Q/1\r\nF E\r\n");
    EXPECT_EQ(Written(a.a, d,
                      [&] {
                          return ImportWriteQuestionEnd(nullptr, a.a) | ImportWriteVariableEnd(nullptr, a.a) |
                                 ImportWriteEnd(nullptr, a.a);
                      }),
              "Q E\r\nV E\r\nZ\r\n");
}

TEST(ImportArea, WriterFailsWithoutOutput) {
    Area a;
    EXPECT_EQ(ImportWriteEnd(nullptr, a.a), -1);
    EXPECT_EQ(ImportWriteQuestion(nullptr, a.a, {"Q", "T", "", 0, 1, 1, 0}), -1);
}

TEST(ImportArea, NewMasterFileReplacesTheOldOnlyOnCommitWithAnArchiveCopy) {
    ImportDir d("commit");
    std::string master = d.Path("proj.zdf");
    PutFile(master, "old contents\r\n");
    {
        Area a;
        lstrcpyA(a->masterPath, master.c_str());
        ASSERT_EQ(ImportOutputCreate(nullptr, a.a), 0);
        ImportWriteEnd(nullptr, a.a);
        EXPECT_EQ(GetFile(master), "old contents\r\n"); // untouched while the import runs
        // Dropped: an import that failed leaves the old file and no temporary file.
    }
    EXPECT_EQ(GetFile(master), "old contents\r\n");
    EXPECT_EQ(FolderList(d.Dir()), "proj.zdf");
    {
        Area a;
        lstrcpyA(a->masterPath, master.c_str());
        ASSERT_EQ(ImportOutputCreate(nullptr, a.a), 0);
        // Nothing but the end line: no questionnaire came from the source, so nothing replaces the old.
        ImportWriteEnd(nullptr, a.a);
        BoxHost host({"O"});
        EXPECT_EQ(ImportOutputCommit(nullptr, a.a), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("No questions or variables were found"), std::string::npos);
        EXPECT_NE(host.Text(0).find("The master file has not been changed."), std::string::npos);
    }
    EXPECT_EQ(GetFile(master), "old contents\r\n");
    EXPECT_EQ(FolderList(d.Dir()), "proj.zdf");
    {
        Area a;
        lstrcpyA(a->masterPath, master.c_str());
        ASSERT_EQ(ImportOutputCreate(nullptr, a.a), 0);
        ImportWriteQuestion(nullptr, a.a, {"Q1", "Text", "", 3, 1, 2, 0});
        ImportWriteQuestionEnd(nullptr, a.a);
        ImportWriteEnd(nullptr, a.a);
        BoxHost host;
        EXPECT_EQ(ImportOutputCommit(nullptr, a.a), 0);
    }
    EXPECT_EQ(GetFile(master).rfind("Q B\r\nQ [Q1] Text", 0), 0u);
    EXPECT_EQ(GetFile(master).substr(GetFile(master).size() - 3), "Z\r\n");
    EXPECT_EQ(FolderList(d.Dir()), "Archive\\,proj.zdf");
    EXPECT_EQ(GetFile(d.Path("Archive\\proj_0001.zdf")), "old contents\r\n");
}

namespace {

struct ChooserWatch {
    const char* title;
    bool seen = false;
};

// Cancels the open-file dialog of the given title once it shows, and again each second while it stays
// up (one still setting itself up may drop the first).
DWORD WINAPI CancelChooser(LPVOID p) {
    ChooserWatch* w = static_cast<ChooserWatch*>(p);
    DWORD pressed = 0;
    for (int i = 0; i < 200; i++) {
        HWND dlg = FindWindowA(nullptr, w->title);
        if (dlg == nullptr && w->seen) return 0;
        if (dlg != nullptr && IsWindowVisible(dlg) && (!w->seen || GetTickCount() - pressed > 1000)) {
            w->seen = true;
            pressed = GetTickCount();
            PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        }
        Sleep(50);
    }
    return 0;
}

} // namespace

// The chooser opens with the title of its kind; Cancel returns -1 without a box. Other kinds return at once.
TEST(ImportArea, ChooserTitlesAndCancel) {
    struct Case {
        int kind;
        const char* title;
    } cases[] = {{1, "ZARPO - select Ci3 file for import"},
                 {2, "ZARPO - select SSS file for import"},
                 {3, "ZARPO - select Quantum spec file for import"}};
    for (auto& c : cases) {
        Area a;
        ChooserWatch watch{c.title};
        HANDLE t = CreateThread(nullptr, 0, CancelChooser, &watch, 0, nullptr);
        BoxHost host;
        EXPECT_EQ(ChooseImportFile(nullptr, a.a, c.kind), -1);
        WaitForSingleObject(t, 15000);
        CloseHandle(t);
        EXPECT_TRUE(watch.seen) << c.title;
        EXPECT_STREQ(a->chosenFile, "");
    }
    Area a;
    EXPECT_EQ(ChooseImportFile(nullptr, a.a, 4), -1);
}
