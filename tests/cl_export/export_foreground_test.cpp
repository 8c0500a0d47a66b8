// The export types that EXPORT= has no word for, made the way a user makes them: the console host
// runs the job in the foreground (clrun -f ... EXPORT=<>), and its RCPBOX, EXPDATABOX and save box
// are answered from here as a user answers them. With ZARPO_EXPORT_OUT naming a folder that holds
// Job.stp and its data, the job is that one and the files stay there for check_user_exports.py;
// otherwise a small job of its own is run and its files looked at here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cl/export/export_dialogs.h"
#include "export_fixture.h"

namespace {

struct Found {
    DWORD pid;
    std::vector<HWND> boxes;
};

BOOL CALLBACK Collect(HWND h, LPARAM lp) {
    Found* f = reinterpret_cast<Found*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof cls);
    if (pid == f->pid && IsWindowVisible(h) && IsWindowEnabled(h) && strcmp(cls, "#32770") == 0)
        f->boxes.push_back(h);
    return TRUE;
}

std::string Title(HWND h) {
    char title[256] = "";
    GetWindowTextA(h, title, sizeof title);
    return title;
}

struct Outcome {
    DWORD exitCode = 0xFFFF;
    std::vector<std::string> seen; // titles of the boxes answered, in order
    std::string listing;
};

// Runs clrun -f over the job in the folder with EXPORT=<> and answers its boxes: OK in RCPBOX, the
// type's button and OK in EXPDATABOX, the output path typed into the save box, anything else Cancel.
Outcome RunForeground(const std::string& dir, int type, int version, const std::string& outPath) {
    Outcome o;
    const std::string listing = dir + "\\foreground listing.txt";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(listing.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    si.hStdInput = nullptr;
    std::string command = "\"" ZARPO_BINARY_DIR "/clrun.exe\" -f Job.stp CEX EXPORT=<>";
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi)) {
        CloseHandle(out);
        return o;
    }
    CloseHandle(out);
    const int button = ExportTypeButtonCL(type, version);
    std::map<HWND, int> unknown; // ticks a box has been up without being known
    std::set<HWND> answered;     // a box slow to go under load is not answered twice
    for (int tick = 0; tick < 1200 && WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT; ++tick) {
        Found f{pi.dwProcessId, {}};
        EnumWindows(Collect, (LPARAM)&f);
        for (HWND box : f.boxes) {
            if (answered.count(box) != 0) continue;
            const std::string title = Title(box);
            DWORD_PTR r = 0;
            if (title == "ZARPO CL - Run Control Parameters") {
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            } else if (title == "Export data") {
                SendMessageTimeoutA(GetDlgItem(box, button), BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &r);
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            } else if (GetDlgItem(box, 0x47C) != nullptr) { // the save box's file name
                SendMessageTimeoutA(GetDlgItem(box, 0x47C), WM_SETTEXT, 0, (LPARAM)outPath.c_str(),
                                    SMTO_NORMAL, 5000, &r);
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            } else if (++unknown[box] < 450) {
                // perhaps not yet whole: the save box makes its controls after it shows, seconds
                // later on a loaded machine when its library is loaded for it
                continue;
            } else {
                PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
            }
            o.seen.push_back(GetDlgItem(box, 0x47C) != nullptr ? "(save box)" : title);
            answered.insert(box);
            Sleep(300); // the box goes before it is looked for again
        }
    }
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
    GetExitCodeProcess(pi.hProcess, &o.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    o.listing = ReadFileBytes(listing);
    DeleteFileA(listing.c_str());
    return o;
}

struct Kind {
    int type, version;
    const char* file; // the name typed into the save box
    const char* made; // a file the export makes
};

// The types only EXPDATABOX offers.
const Kind kKinds[] = {
    {EXPORT_FIXED, 1, "FG Fixed", "FG Fixed.asc"}, {EXPORT_FIXED80, 1, "FG Fixed80", "FG Fixed80.asc"},
    {EXPORT_CSV, 1, "FG CSV1", "FG CSV1.csv"},     {EXPORT_SSS, 1, "FG SSS1", "FG SSS1.sss"},
    {EXPORT_SSS, 2, "FG SSS2", "FG SSS2.sss"},     {EXPORT_SSS, 3, "FG SSS3", "FG SSS3.xml"},
    {EXPORT_SSS, 5, "FG SSS5", "FG SSS5.xml"},     {EXPORT_SPSS, 1, "FG SPSS1", "FG SPSS1.sps"},
    {EXPORT_SPSS, 2, "FG SPSS2", "FG SPSS2.sps"},  {EXPORT_SPSS, 3, "FG SPSS3", "FG SPSS3.sps"},
    {EXPORT_SAS, 1, "FG SAS1", "FG SAS1.sas"},
};

} // namespace

TEST(ExportForeground, EachTypeOfTheExportBoxMadeThroughTheConsoleHost) {
    const char* given = getenv("ZARPO_EXPORT_OUT");
    const bool outside = given != nullptr && *given != 0;
    ClScratch own("foreground");
    const std::string dir = outside ? std::string(given) : own.Dir();
    if (!outside) {
        WriteFileBytes(dir + "\\Job.stp",
                       "START CONTROL,\r\n*Foreground,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\n"
                       "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
                       "DEFINE S $Q = $6/1-2,\r\nV $Q='Pick<A>;Red;Blue',\r\n"
                       "DEFINE C $T = $7-12,\r\nFINISH DATA,\r\n");
        WriteFileBytes(dir + "\\data.asc", "000011Ann   \r\n000022Bob   \r\n");
    }
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.file);
        const Outcome o = RunForeground(dir, k.type, k.version, dir + "\\" + k.file);
        EXPECT_EQ(0u, o.exitCode) << o.listing;
        ASSERT_GE(o.seen.size(), 3u) << o.listing;
        EXPECT_EQ("ZARPO CL - Run Control Parameters", o.seen[0]);
        EXPECT_EQ("Export data", o.seen[1]);
        EXPECT_EQ("(save box)", o.seen[2]);
        EXPECT_EQ(3u, o.seen.size()) << o.seen.back();
        EXPECT_NE(std::string::npos, o.listing.find("CL run completed")) << o.listing;
        EXPECT_TRUE(FileExists(dir + "\\" + k.made)) << o.listing;
    }
    if (outside) return;
    // The job's two records as each type writes them.
    EXPECT_EQ("\xEF\xBB\xBF"
              "1,1,\"Ann\",\r\n2,2,\"Bob\",\r\n",
              ReadFileBytes(dir + "\\FG CSV1.csv"));
    // Serial and code measured one column wide, then the text's six.
    EXPECT_EQ("11Ann   \r\n22Bob   \r\n", ReadFileBytes(dir + "\\FG Fixed.asc"));
    const std::string spss = ReadFileBytes(dir + "\\FG SPSS3.sps");
    EXPECT_NE(std::string::npos, spss.find("\r\n Q (f10.0)\r\n T (a6)\r\n")) << spss;
    EXPECT_NE(std::string::npos, spss.find(" /Q\r\n   1 \"Red\"\r\n   2 \"Blue\"\r\n")) << spss;
    EXPECT_EQ("1,1,\"Ann\"\r\n2,2,\"Bob\"\r\n", ReadFileBytes(dir + "\\FG SPSS3.txt"));
}
