// Refill of the project window's entry list for a project of 2,000 entries, against the project's own
// MasterFileLoad in the same run (min and median of the rounds). The refill re-reads every entry from
// the master-file image for its columns; it should stay within three times the load.
//   entry_list_bench [rounds]
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/ads.h"
#include "common/messages.h"
#include "questionnaire/entry_list.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"

namespace {

using bench::Now;
using bench::Times;
using bench::UnexpectedBox;

// Questions with responses, grids, filters and variables.
std::string MakeMasterFile(int entries) {
    std::string s = "C Q [Bench] Entry list benchmark\r\nC S 1L5\r\nC U D     AQ E S F      \r\nC V 25.1\r\n";
    // Next free data column: a question moves it on by 2 and a grid by 4, so no two entries share
    // a start; filters take none.
    int column = 10;
    for (int i = 0; i < entries; ++i) {
        std::string n = std::to_string(i);
        // Entries repeat in fours: a question of type S, one of type M, a grid, a filter. 2,000
        // entries give 1,000 questions, 500 grids and 500 filters.
        switch (i % 4) {
        case 0:
        case 1:
            s += "Q B\r\nQ [Q" + n + "] Question text of Q" + n + "\r\nT " + (i % 4 ? "M" : "S") + "\r\nL " +
                 std::to_string(column) + "L0\r\nS E B\r\n";
            for (int r = 1; r <= 8; ++r)
                s += "R Response " + std::to_string(r) + "\r\n";
            s += "Q E\r\n";
            column += 2;
            break;
        case 2:
            s += "G B [G" + n + "] Grid text\r\nT H\r\nG Q\r\nQ [G" + n + "a] Part one\r\nT S\r\nL " +
                 std::to_string(column) + "L0\r\nE First\r\nE Second\r\nQ [G" + n +
                 "b] Part two\r\nE Third\r\nG R\r\nR Yes\r\nR No\r\nG E\r\n";
            column += 4;
            break;
        default:
            // i - 3 is the first question of the same group of four, so the filter names an entry
            // already written: entry 7 refers to $Q4/1.
            s += "F B\r\nF [F" + n + "] Filter\r\nY $Q" + std::to_string(i - 3) + "/1\r\nF E\r\n";
            break;
        }
    }
    return s + "Z \r\n";
}

} // namespace

int main(int argc, char** argv) {
    SetHostCallbacks(nullptr, UnexpectedBox);
    SetProgramKind(10);
    lpads->nProgramKind = 10;
    strcpy(lpads->szShortVersion, "25.1");
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    // The process id keeps two runs at the same time from writing the same file.
    std::string path = std::string(tmp) + "zq_list_bench_" + std::to_string(GetCurrentProcessId()) + ".zdf";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string text = MakeMasterFile(2000);
    DWORD put = 0;
    WriteFile(h, text.data(), (DWORD)text.size(), &put, nullptr);
    // The handle was opened without sharing, so the file must be closed before the load can open
    // it.
    CloseHandle(h);
    strcpy(szProjectPath, path.c_str());

    // Created without WS_VISIBLE and not shown here, so the timings leave out drawing on the
    // screen.
    HWND parent = CreateWindowA("STATIC", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 700, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (EntryListCreate(parent) != 0) return 1;
    SetWindowPos(hwndEntryList, nullptr, 0, 0, 1000, 600, SWP_NOZORDER);
    Times load, refill;
    for (int r = 0; r < rounds; ++r) {
        // Each round loads afresh before it refills, and t1 both ends the load and starts the
        // refill, so nothing between them goes untimed.
        double t0 = Now();
        if (MasterFileLoad(nullptr, 0) != 0) return 1;
        double t1 = Now();
        EntryListRefresh(parent);
        double t2 = Now();
        load.Add(t1 - t0);
        refill.Add(t2 - t1);
    }
    // Counted once after the rounds, so it shows what the last refill left.
    int rows = (int)SendMessageA(hwndEntryList, LVM_GETITEMCOUNT, 0, 0);
    printf("%d entries, %d rows\n", (int)nEntries, rows);
    printf("  MasterFileLoad      min %8.2f ms  median %8.2f ms\n", load.Min(), load.Median());
    printf("  EntryListRefresh    min %8.2f ms  median %8.2f ms\n", refill.Min(), refill.Median());
    // Ratios of the two minima and of the two medians, not of single rounds: minima of 10 ms and
    // 25 ms print x2.50.
    printf("  refill / load       x%.2f (min)  x%.2f (median)\n", refill.Min() / load.Min(),
           refill.Median() / load.Median());
    EntryListDestroy();
    DestroyWindow(parent);
    DeleteFileA(path.c_str());
    // The list must hold one row more than nEntries, 2,001 for 2,000. The time ratio is only
    // printed and does not change the exit code.
    return rows == nEntries + 1 ? 0 : 1;
}
