// Loads a 2,000-entry master file and compares the time with a plain ReadWholeFile of the same bytes.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "common/text_files.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"

namespace {

const char* Answer(const char* text, UINT) {
    printf("unexpected box: %s\n", text);
    return "C";
}

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)f.QuadPart;
}

// A questionnaire of 2,000 entries: single and multiple questions with responses, grids, filters,
// variables and tables.
std::string MakeMasterFile() {
    std::string s =
        "\xEF\xBB\xBF"
        "C Q [Bench] Benchmark questionnaire\r\nC O 1234567890\r\nC S 1L5\r\nC L 2000\r\nC V 25.1\r\n";
    int column = 10;
    for (int i = 0; i < 2000; ++i) {
        char name[32];
        switch (i % 5) {
        case 0:
        case 1:
            snprintf(name, sizeof name, "Q%d", i);
            s += "Q B\r\nQ [" + std::string(name) + "] Question text of " + name + "\r\nT " +
                 (i % 5 ? "M" : "S") + "\r\nL " + std::to_string(column) + "L0\r\nS E B\r\n";
            for (int r = 1; r <= 8; ++r)
                s += "R Response " + std::to_string(r) + "\r\n";
            s += "Q E\r\n";
            column += 2;
            break;
        case 2:
            snprintf(name, sizeof name, "G%d", i);
            s += "G B [" + std::string(name) + "] Grid text\r\nT V\r\nG Q\r\nQ [" + name +
                 "a] Part one\r\nT S\r\nL " + std::to_string(column) + "L0\r\nE First\r\nE Second\r\nQ [" +
                 name + "b] Part two\r\nE Third\r\nG R\r\nR Yes\r\nR No\r\nG E\r\n";
            column += 4;
            break;
        case 3:
            snprintf(name, sizeof name, "F%d", i);
            s += "F B\r\nF [" + std::string(name) + "] Filter\r\nY Q" + std::to_string(i - 3) +
                 "/1\r\nF E\r\n";
            break;
        default:
            snprintf(name, sizeof name, "T%d", i);
            s += "K B B\r\nK N [" + std::string(name) + "] Table\r\nK T D\r\nK H [Q" + std::to_string(i - 4) +
                 "] Rows\r\nK V [Q" + std::to_string(i - 3) + "] Columns\r\nK E E\r\n";
            break;
        }
    }
    return s + "Z \r\n";
}

} // namespace

int main() {
    SetHostCallbacks(nullptr, Answer);
    strcpy(lpads->szShortVersion, "25.1");
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string dir = std::string(tmp) + "zq_bench";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string path = dir + "\\Bench.zdf";
    std::string text = MakeMasterFile();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, text.data(), (DWORD)text.size(), &n, nullptr);
    CloseHandle(h);
    strcpy(szProjectPath, path.c_str());
    strcpy(szProjectName, "Bench.zdf");
    strcpy(lpads->szStartDir, dir.c_str());

    const int rounds = 5;
    double best = 1e9, bestRead = 1e9;
    for (int r = 0; r < rounds; ++r) {
        double t0 = Now();
        if (MasterFileLoad(nullptr, 0) != 0) {
            printf("load failed\n");
            return 1;
        }
        double t1 = Now();
        if (t1 - t0 < best) best = t1 - t0;
        HGLOBAL hglb = nullptr;
        int found = 0;
        FILETIME ft;
        double t2 = Now();
        int len =
            ReadWholeFile(nullptr, path.c_str(), 0, TEXT_LOCALE, &found, INVALID_HANDLE_VALUE, &hglb, &ft);
        double t3 = Now();
        if (hglb) GlobalFree(hglb);
        if (len < 0) return 1;
        if (t3 - t2 < bestRead) bestRead = t3 - t2;
    }
    printf("master file: %zu bytes, %d entries loaded\n", text.size(), nEntries);
    printf("MasterFileLoad (best of %d): %.2f ms\n", rounds, best * 1000);
    printf("ReadWholeFile of the same bytes (best of %d): %.2f ms\n", rounds, bestRead * 1000);
    printf("load / read: %.1f\n", best / bestRead);
    FreeProjectMemory(nullptr);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
    return nEntries == 2000 ? 0 : 1;
}
