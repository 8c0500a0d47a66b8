// Two vovev.exe stations on a copy of the telephone demo, driven through window messages: each
// makes ten calls mixing interviews, appointments and dead numbers on the one shared sample.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "call_support.h"
#include "process_windows.h"
#include "shell_ids.h"
#include "records/sample_index.h"

namespace {

using namespace procwin;

struct Station {
    PROCESS_INFORMATION pi{};
    HWND main = nullptr;
    std::vector<std::string> log;
};

const char* kStart = "ZARPO - start of interview with sample file";

// One call: Sample, then the call dialog's answer. kind 0 interview, 1 appointment, 2 dead.
bool Call(Station& st, int kind) {
    DWORD pid = st.pi.dwProcessId;
    HWND start = WaitFor(pid, kStart);
    if (start == nullptr) return false;
    Press(start, IDD_SAMPLE);
    HWND dial = WaitFor(pid, "ZARPO - retrieved serial information");
    if (dial == nullptr) return false;
    char title[300] = "";
    GetWindowTextA(dial, title, sizeof title);
    st.log.push_back(std::string(kind == 0 ? "interview " : kind == 1 ? "appointment " : "dead ") + title);
    if (kind == 0) {
        Press(dial, IDD_SUCCESS);
        Gone(dial);
        // Each question answered 1 and Return (the window's move-down command) until the end.
        HWND end = nullptr;
        // Each pair is taken before the next is posted: moves left queued under load would open a
        // second end-of-interview box after the first is saved.
        for (int i = 0; i < 40 && end == nullptr; ++i) {
            PostMessageA(st.main, WM_CHAR, '1', 0);
            PostMessageA(st.main, WM_COMMAND, IDM_MOVEDOWN, 0);
            WaitForInputIdle(st.pi.hProcess, 5000);
            end = WaitFor(pid, "ZARPO - end of interview", 300);
        }
        if (end == nullptr) return false;
        Press(end, IDD_SAVE);
        Gone(end);
        return true;
    }
    Press(dial, IDD_FAILURE);
    HWND fail = WaitFor(pid, "ZARPO - failed contact");
    if (fail == nullptr) return false;
    int position = kind == 1 ? 1 : 4; // Busy: appointment; Wrong number: dead
    SendDlgItemMessageA(fail, IDD_FAILLIST, LB_SETCURSEL, position, 0);
    SendMessageA(fail, WM_COMMAND, MAKEWPARAM(IDD_FAILLIST, LBN_SELCHANGE),
                 (LPARAM)GetDlgItem(fail, IDD_FAILLIST));
    Press(fail, kind == 1 ? IDD_APPOINT : IDD_DEAD);
    if (kind == 1) {
        HWND appoint = WaitFor(pid, "ZARPO - appointment");
        if (appoint == nullptr) return false;
        Press(appoint, IDD_LATER);
        Press(appoint, IDOK);
        Gone(appoint);
    }
    Gone(fail);
    return true;
}

int ToDoRows(Station& st) {
    HWND start = WaitFor(st.pi.dwProcessId, kStart);
    if (start == nullptr) return -1;
    // Appointments for any interviewer, looking ahead for ever, then refresh.
    SendDlgItemMessageA(start, IDD_LISTANY, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(start, WM_COMMAND, MAKEWPARAM(IDD_LISTANY, BN_CLICKED),
                 (LPARAM)GetDlgItem(start, IDD_LISTANY));
    SendDlgItemMessageA(start, IDD_AHEAD, CB_SETCURSEL, 13, 0);
    SendMessageA(start, WM_COMMAND, MAKEWPARAM(IDD_AHEAD, CBN_SELCHANGE),
                 (LPARAM)GetDlgItem(start, IDD_AHEAD));
    SendMessageA(start, WM_COMMAND, MAKEWPARAM(IDD_REFRESH, BN_CLICKED),
                 (LPARAM)GetDlgItem(start, IDD_REFRESH));
    return (int)SendDlgItemMessageA(start, IDD_APPLIST, LVM_GETITEMCOUNT, 0, 0) - 1;
}

// Ends the stations that are still running when the test stops early.
struct Stop {
    std::vector<HANDLE> processes;
    ~Stop() {
        for (HANDLE h : processes)
            if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) TerminateProcess(h, 9);
    }
};

std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (size_t at = 0; at + 102 <= bytes.size(); at += 102)
        lines.push_back(bytes.substr(at, 100));
    return lines;
}

} // namespace

TEST(TwoStations, TenCallsEachOnTheTelephoneDemo) {
    ScratchDir dir("two_stations");
    calltest::CopyDemo(dir);
    Station st[2];
    Stop stop;
    for (Station& s : st) {
        char cmd[1024];
        snprintf(cmd, sizeof cmd, "\"%s\\vovev.exe\" Tel.zif", ZARPO_BINARY_DIR);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        ASSERT_TRUE(
            CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, dir.Dir().c_str(), &si, &s.pi));
        // The full-screen picture, when the program folder has one, goes at a character.
        if (HWND picture = WaitFor(s.pi.dwProcessId, "ZARPO 32 full screen bitmap", 3000))
            PostMessageA(picture, WM_CHAR, ' ', 0);
        s.main = WaitFor(s.pi.dwProcessId, "ZARPO Data - telephone demonstration survey", 20000, true);
        ASSERT_NE(s.main, nullptr) << Titles(s.pi.dwProcessId);
        ASSERT_NE(WaitFor(s.pi.dwProcessId, kStart), nullptr) << Titles(s.pi.dwProcessId);
    }
    int before = ToDoRows(st[1]);
    bool ok = true;
    for (int k = 0; k < 10 && ok; ++k)
        for (int j = 0; j < 2 && ok; ++j) {
            ok = Call(st[j], (k + j) % 3);
            EXPECT_TRUE(ok) << "station " << j + 1 << " call " << k + 1
                            << ", its windows:" << Titles(st[j].pi.dwProcessId);
        }
    // Station 1's appointments are on station 2's to-do list after Refresh (and its own).
    int after = ToDoRows(st[1]);
    for (Station& s : st) {
        if (HWND start = WaitFor(s.pi.dwProcessId, kStart, 2000)) Press(start, IDD_CLOSE);
        if (WaitForSingleObject(s.pi.hProcess, 15000) != WAIT_OBJECT_0) TerminateProcess(s.pi.hProcess, 9);
        CloseHandle(s.pi.hThread);
    }
    // No record is given twice: the serials of the call dialogs' titles.
    std::set<std::string> called;
    int calls = 0, appointments[2] = {0, 0};
    for (int j = 0; j < 2; ++j)
        for (const std::string& line : st[j].log) {
            printf("station %d: %s\n", j + 1, line.c_str());
            called.insert(line.substr(line.find('[')));
            ++calls;
            appointments[j] += line.rfind("appointment", 0) == 0;
        }
    printf("calls %d, serials called %zu; appointments made on station 1: %d, on station 2: %d\n", calls,
           called.size(), appointments[0], appointments[1]);
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(called.size(), 20u);
    std::vector<std::string> main = Lines(ReadBytes(dir.Path("Tel.asc")));
    std::vector<std::string> partial = Lines(ReadBytes(dir.Path("Tel Partial.asc")));
    std::map<std::string, int> seen;
    for (const std::string& l : main)
        seen[l.substr(0, 5)]++;
    for (const std::string& l : partial)
        if (l.substr(0, 5) != "     ") seen[l.substr(0, 5)]++;
    int twice = 0;
    for (auto& [serial, n] : seen)
        twice += n > 1;
    printf("main file records %zu, partial file records %zu, serials in both files %zu, more than once %d\n",
           main.size(), partial.size(), seen.size(), twice);
    printf("to-do rows on station 2: before %d, after %d\n", before, after);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(main.size(), 7u);    // interviews: calls with (k + j) % 3 == 0
    EXPECT_EQ(partial.size(), 7u); // appointments
    // Station 2 lists every appointment after Refresh: its own and station 1's.
    EXPECT_EQ(after - before, appointments[0] + appointments[1]);
    // Each sample record called once: the status bytes.
    std::string index = ReadBytes(dir.Path("Sample.zsp"));
    int32_t head = 0;
    memcpy(&head, index.data(), 4);
    int tried = 0;
    for (int n = 0; n < 50; ++n) {
        SampleStatusEntry e{};
        memcpy(&e, index.data() + head + 50 * 8 + n * 4, 4);
        tried += e.nAttempts;
        EXPECT_LE(e.nAttempts, 1) << n;
    }
    EXPECT_EQ(tried, 20);
}
