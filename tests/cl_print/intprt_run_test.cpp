// INTPRT through the console host: the interactive print box opens on the table after the group
// printed last, and a table's CON partners are printed with it.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "resources/cl_print_ids.h"
#include "support/scratch.h"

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

std::string Text(HWND h) {
    char text[256] = "";
    DWORD_PTR r = 0;
    SendMessageTimeoutA(h, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_NORMAL, 5000, &r);
    return text;
}

// Runs clrun over Job.stp with INTPRT. In the print box the table field is noted, then OK while it
// names a table and Cancel at "{end}" (or at the sixth box). Any other box is noted and cancelled.
std::vector<std::string> RunIntPrt(const std::string& dir, DWORD* exitCode) {
    std::vector<std::string> seen;
    std::string command = "\"" ZARPO_BINARY_DIR "/clrun.exe\" Job.stp INTPRT";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi))
        return seen;
    std::set<HWND> answered;
    for (int tick = 0; tick < 1200 && WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT; ++tick) {
        Found f{pi.dwProcessId, {}};
        EnumWindows(Collect, (LPARAM)&f);
        for (HWND box : f.boxes) {
            if (answered.count(box) != 0) continue;
            const std::string title = Text(box);
            if (title == "ZARPO CL - interactive print") {
                const std::string table = Text(GetDlgItem(box, IDC_INTPRT_TABLE));
                seen.push_back(table);
                // A box that keeps coming back is cancelled after a few.
                PostMessageA(box, WM_COMMAND, table == "{end}" || seen.size() >= 6 ? IDCANCEL : IDOK, 0);
            } else {
                seen.push_back("box: " + title);
                PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
            }
            answered.insert(box);
            Sleep(300);
        }
    }
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
    GetExitCodeProcess(pi.hProcess, exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return seen;
}

} // namespace

TEST(IntPrtRun, BoxOpensAfterTheLastGroupAndGathersConPartners) {
    ScratchDir dir("intprt_run");
    PutFile(dir.Path("data.asc"), "00001    12\r\n00002    21\r\n00003    13\r\n00004    22\r\n");
    // The script in the locale's code page: Männer, Süd, Öst.
    PutFile(dir.Path("Job.stp"), "START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\n"
                                 "START DATA,\r\nRECORD LENGTH 20,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
                                 "DEFINE S $A = $10/1-2,\r\nV $A = 'M\xE4nner;Frauen',\r\n"
                                 "DEFINE S $B = $11/1-3,\r\nV $B = 'Nord;S\xFC\x64;\xD6st',\r\n"
                                 "FINISH DATA,\r\nSTART TABLES,\r\nFORMAT=NRTV,\r\n"
                                 "TABULATE #T1 = $A * $A,\r\nIT #T1 = 'Title one',\r\n"
                                 "TABULATE #T2 (F=CON) = $B * $A,\r\n"
                                 "TABULATE #T3 = $A * $B,\r\nIT #T3 = 'Title three',\r\n"
                                 "TABULATE #T4 (F=CON) = $B * $B,\r\n"
                                 "FINISH TABLES,\r\n");
    DWORD exitCode = 0xFFFF;
    const std::vector<std::string> seen = RunIntPrt(dir.Dir(), &exitCode);
    // OK on T1 prints T1 with T2; the box opens on T3, which ended that group; then past the last.
    EXPECT_EQ((std::vector<std::string>{"T1", "T3", "{end}"}), seen);
    EXPECT_EQ(0u, exitCode);
    // The first words of the lines that begin in the first column: each group's heading, then the
    // rows of its first part and of its CON part.
    std::vector<std::string> words;
    const std::string tables = GetFile(dir.Path("Job Tables.txt"));
    for (size_t at = 0; at < tables.size();) {
        size_t end = tables.find("\r\n", at);
        if (end == std::string::npos) end = tables.size();
        std::string line = tables.substr(at, end - at);
        if (!line.empty() && line[0] != ' ' && line[0] != '\f' && line[0] != '\xEF')
            words.push_back(line.substr(0, line.find(' ')));
        at = end + 2;
    }
    const std::vector<std::string> group = {"Table",  "Title", "Total",         "M\xC3\xA4nner",
                                            "Frauen", "Nord",  "S\xC3\xBC\x64", "\xC3\x96st"};
    std::vector<std::string> want = group;
    want.insert(want.end(), group.begin(), group.end());
    EXPECT_EQ(want, words) << tables;
}
