// Start-up of vovev.exe to its start-of-interview box: the demo project against a project of 2,000
// entries whose data file holds 1,000,000 records (serials remembered, so the data file is scanned).
// Needs a display (Xvfb). Run in the build folder beside vovev.exe; the demo project is taken from
// ..\examples\demo.
//   startup_bench [rounds] [records] [other vovev.exe]
// With another build's vovev.exe, that program starts beside this build's in every round (same
// projects), and the two are compared.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
namespace {

using bench::Now;
using bench::Times;
using bench::WriteBytes;

// 2,000 entries: single and multiple questions, numbers and texts, each in columns of its own.
std::string BigMasterFile(int entries, int* recordLength) {
    std::string s = "\xEF\xBB\xBF"
                    "C Q [Big] Start-up benchmark questionnaire\r\nC O 1234567890XV\r\nC S 1L7\r\n"
                    "C U D     AQ E S F      \r\nC V 25.1\r\n";
    // The data file gives columns 1 to 7 to the serial and leaves 8 and 9 blank, so the first
    // entry starts in column 10. Change this together with the record layout in MakeBigProject.
    int column = 10;
    std::string body;
    for (int i = 0; i < entries; ++i) {
        std::string name = "Q" + std::to_string(i + 1);
        // Four entries in turn take 1, 3, 2 and 8 columns, 14 together. With 2,000 entries that is
        // 500 x 14 = 7,000, so column ends at 7,010 and the record length becomes 7,020.
        switch (i % 4) {
        case 0:
        case 1:
            // Here i % 4 is 0 or 1 and serves as the flag between a single question in one column
            // and a multiple one in three. The column step below must agree with the width written
            // in the L line.
            body += "Q B\r\nQ [" + name + "] Question " + name + "\r\nT " + (i % 4 ? "M" : "S") + "\r\nL " +
                    std::to_string(column) + (i % 4 ? "L1R3" : "L0") + "\r\n";
            for (int r = 1; r <= 6; ++r)
                body += "R Response " + std::to_string(r) + "\r\n";
            body += "Q E\r\n";
            column += i % 4 ? 3 : 1;
            break;
        case 2:
            body += "Q B\r\nQ [" + name + "] Number " + name + "\r\nT I\r\nL " + std::to_string(column) +
                    "L2\r\nS E V 0<>99\r\nQ E\r\n";
            column += 2;
            break;
        default:
            body += "Q B\r\nQ [" + name + "] Text " + name + "\r\nT C\r\nL " + std::to_string(column) +
                    "L8\r\nQ E\r\n";
            column += 8;
            break;
        }
    }
    *recordLength = column + 10;
    // The length line belongs before the entries but is known only after they are laid out, which
    // is why body is built apart from s.
    return s + "C L " + std::to_string(*recordLength) + "\r\n" + body + "Z \r\n";
}

// The folder must already exist; main makes it first.
bool MakeBigProject(const std::string& dir, int records) {
    int length = 0;
    std::string master = BigMasterFile(2000, &length);
    if (!WriteBytes(dir + "\\Big.zdf", master)) return false;
    if (!WriteBytes(dir + "\\Big.zif",
                    "QuestionnaireFile=Big.zdf\r\nVovevTitle=ZARPO Data - start-up benchmark\r\n"
                    "VovevType=PAPER\r\nVovevDataFile=Big.asc\r\nHasSample=NO\r\nHasQuotas=NO\r\n"
                    "VovevSerialMethod=REMEMBER\r\nSerialNumberFile=Big.zsn\r\n"
                    "VovevLocation=LOCAL\r\nLogUsage=NO\r\n"))
        return false;
    // Serials in the data file run from 1 to records, so the last serial used is the record count
    // and the two files agree.
    if (!WriteBytes(dir + "\\Big.zsn", "LastSerialUsed=" + std::to_string(records) + "\r\n")) return false;
    // Records of 60 bytes: the serial, then answers to the first entries.
    HANDLE out =
        CreateFileA((dir + "\\Big.asc").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    std::string block;
    char line[80];
    for (int i = 1; i <= records; ++i) {
        // 7 digits, 2 blanks and 49 digits make 58 characters, and CR LF makes 60. Columns 10 to
        // 58 cover the first 15 entries and one column of the next; all are zeros but the last,
        // which holds i % 7.
        snprintf(line, sizeof line, "%07d  %049d\r\n", i, i % 7);
        block += line;
        // Records are gathered into blocks of just over 1 MB to keep the number of writes low. The
        // second condition writes the remainder; with no records the loop is skipped and the file
        // stays empty.
        if (block.size() > (1 << 20) || i == records) {
            DWORD w;
            WriteFile(out, block.data(), (DWORD)block.size(), &w, nullptr);
            block.clear();
        }
    }
    CloseHandle(out);
    return true;
}

// Carries the wanted process into FindBox and the window out of it; box stays null until a match.
struct Found {
    DWORD pid;
    HWND box;
};

BOOL CALLBACK FindBox(HWND hwnd, LPARAM data) {
    Found* f = (Found*)data;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Returning TRUE goes on to the next window. The process test keeps a box of another running
    // copy from being taken for this one's.
    if (pid != f->pid || !IsWindowVisible(hwnd)) return TRUE;
    char title[256] = "";
    GetWindowTextA(hwnd, title, sizeof title);
    if (strstr(title, "start of interview") == nullptr) return TRUE;
    f->box = hwnd;
    // Stopping early makes EnumWindows itself return FALSE, so StartOnce looks at box and not at
    // that result.
    return FALSE;
}

// Seconds from the start of the program to its start-of-interview box; -1 when it did not come.
double StartOnce(const std::string& exe, const std::string& dir, const std::string& zif) {
    // The program path is quoted because it may hold blanks; the project name is not, so it must
    // have none. The string is not const because CreateProcessA takes a writable command line.
    std::string line = "\"" + exe + "\" " + zif;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The clock starts before the process is created, so its creation counts in the result.
    double t0 = Now();
    if (!CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi))
        return -1;
    Found f = {pi.dwProcessId, nullptr};
    double took = -1;
    // Gives up after 120 seconds, leaving took at -1.
    while (Now() - t0 < 120) {
        EnumWindows(FindBox, (LPARAM)&f);
        if (f.box != nullptr) {
            took = Now() - t0;
            break;
        }
        // This wait is also the pause between two looks, so a time can be about 5 ms late. A
        // program that ends without its box stops the loop at once.
        if (WaitForSingleObject(pi.hProcess, 5) == WAIT_OBJECT_0) break;
    }
    // Cancel on the start-of-interview box ends the program.
    if (f.box != nullptr) PostMessageA(f.box, WM_COMMAND, IDCANCEL, 0);
    // The program must be gone before the next start, or it would run beside the one being timed.
    // It gets 10 seconds to close by itself.
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    // TerminateProcess does not wait for the end, so this does; it returns at once when the
    // process has already ended.
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return took;
}

} // namespace

// Exit code 1 means the projects could not be prepared, 2 that a start-of-interview box did not
// come.
int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    int records = argc > 2 ? atoi(argv[2]) : 1000000;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string build = self;
    // For C:\zarpo\build\startup_bench.exe this leaves C:\zarpo\build; the demo is then looked for
    // in C:\zarpo\examples\demo.
    build = build.substr(0, build.find_last_of('\\'));
    std::string exe = build + "\\vovev.exe";
    std::string demoSource = build.substr(0, build.find_last_of('\\')) + "\\examples\\demo";
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    // The process id keeps the folders of two runs at the same time apart.
    std::string root = std::string(tmp) + "zarpo_startup_bench_" + std::to_string(GetCurrentProcessId());
    std::string demo = root + "\\demo", big = root + "\\big";
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA(demo.c_str(), nullptr);
    CreateDirectoryA(big.c_str(), nullptr);
    for (const char* f : {"Demo.zif", "Demo.zdf", "Demo.zsn", "Demo.asc"}) {
        if (!CopyFileA((demoSource + "\\" + f).c_str(), (demo + "\\" + f).c_str(), FALSE)) {
            printf("cannot copy %s\\%s\n", demoSource.c_str(), f);
            return 1;
        }
    }
    if (!MakeBigProject(big, records)) {
        printf("cannot write the large project\n");
        return 1;
    }
    printf("start-up of vovev.exe to the start-of-interview box, %d rounds, min and median\n", rounds);
    const std::string other = argc > 3 ? argv[3] : "";
    Times small, large, otherSmall, otherLarge;
    // Runs rounds + 1 times, as round 0 is not counted: 5 rounds start each program six times on
    // each project.
    for (int r = 0; r <= rounds; ++r) {
        double a = StartOnce(exe, demo, "Demo.zif");
        double b = StartOnce(exe, big, "Big.zif");
        // Without another build c and d are 0, which passes the test for failure below; their
        // times are added but not printed.
        double c = other.empty() ? 0 : StartOnce(other, demo, "Demo.zif");
        double d = other.empty() ? 0 : StartOnce(other, big, "Big.zif");
        if (a < 0 || b < 0 || c < 0 || d < 0) {
            printf("the start-of-interview box did not come (%s)\n",
                   a < 0 || c < 0 ? "demo" : "large project");
            return 2;
        }
        if (r == 0) continue; // the first round warms the caches
        small.Add(a);
        large.Add(b);
        otherSmall.Add(c);
        otherLarge.Add(d);
    }
    printf("  %-52s min %8.0f ms  median %8.0f ms\n", "demo project", small.Min(), small.Median());
    char what[96];
    snprintf(what, sizeof what, "2,000 entries, %d records (REMEMBER)", records);
    printf("  %-52s min %8.0f ms  median %8.0f ms   demo x%.2f (min) x%.2f (median)\n", what, large.Min(),
           large.Median(), large.Min() / small.Min(), large.Median() / small.Median());
    if (!other.empty()) {
        printf("  other build: %s\n", other.c_str());
        // A negative difference means this build is faster: 200 ms against 230 ms prints -30 ms.
        printf(
            "  %-52s min %8.0f ms  median %8.0f ms   this build less it %+.0f ms (min) %+.0f ms (median)\n",
            "demo project", otherSmall.Min(), otherSmall.Median(), small.Min() - otherSmall.Min(),
            small.Median() - otherSmall.Median());
        printf(
            "  %-52s min %8.0f ms  median %8.0f ms   this build less it %+.0f ms (min) %+.0f ms (median)\n",
            what, otherLarge.Min(), otherLarge.Median(), large.Min() - otherLarge.Min(),
            large.Median() - otherLarge.Median());
    }
    // With the default count Big.asc alone takes 60,000,000 bytes.
    for (const char* f : {"Big.zif", "Big.zdf", "Big.zsn", "Big.asc"})
        DeleteFileA((big + "\\" + f).c_str());
    return 0;
}
