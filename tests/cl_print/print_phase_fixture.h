// The print phase run over written internal files: the run, its scratch folder, its log and tables.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print_fixture.h"

// Runs the print phase over files a test has written and reads back its log and tables. SetUp runs
// flinit, loads the format defaults and opens the log. The test then writes its files, calls
// Print, which closes the log and the internal files, and reads Tables and Log only after that.
// For a further run in the same test, Again tears down and sets up anew; without it the test must
// open run->hLog itself.
class PrintPhase : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(flinit(lpads), 0);
        LoadFormatDefaults();
        lpads->cPrintStyle = 'S';
        lpads->bNoTab = lpads->bInx = lpads->bIntprt = lpads->bNoPrintItf = 0;
        lpads->szPrintSource[0] = 0;
        memcpy(lpads->cRunDate, "2026:12:14", 10);
        memcpy(lpads->cRunTime, "20:35:07", 8);
        log = dir.Path("run.log");
        run->hLog =
            CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    void TearDown() override {
        // Closes the units the run left open before flterm ends the store.
        for (int u = 4; u <= 64; ++u)
            if (lpads->flstore.unit[u].nMode != 0) flclose(lpads, u);
        flterm(lpads);
    }
    int Print() {
        int r = COMPRI(nullptr);
        CloseHandle(run->hLog);
        run->hLog = INVALID_HANDLE_VALUE;
        // Closed here so that the test can read or replace the internal files afterwards.
        for (int k = 1; k <= 4; ++k)
            CloseInternalFileCL(run.get(), k);
        return r;
    }
    std::string Tables() {
        std::string b = ReadFileBytes(dir.Path("t1 Tables.txt"));
        if (b.compare(0, 3, "\xEF\xBB\xBF") == 0) b.erase(0, 3);
        return b;
    }
    std::string Log() { return ReadFileBytes(log); }
    // Starts the run afresh for a further case of a test.
    void Again() {
        TearDown();
        run->nStop = 0;
        SetUp();
    }
    static TableSpec T1() {
        TableSpec t;
        t.name = "T1";
        t.rows = {"One", "Two", "Three", "Four", "Five"};
        t.cols = {"Yes", "No", "Maybe"};
        t.vt = "Question 1";
        t.cells = {100, 50, 30, 20, //
                   10,  5,  3,  2,  //
                   20,  10, 6,  4,  //
                   30,  15, 9,  6,  //
                   25,  12, 8,  5,  //
                   15,  8,  4,  3};
        return t;
    }
    CurrentRun run{1};
    ClScratch dir{"print"};
    std::string log;
};

inline std::string Line(const std::string& text) {
    return text + "\r\n";
}

// A page line with texts at 1-based page columns.
inline std::string At(std::initializer_list<std::pair<int, std::string>> pieces) {
    std::string s;
    for (const auto& p : pieces) {
        // A gap before the column is filled with blanks; what already stands from the column on is
        // replaced. {1, "ab"} and {5, "x"} give "ab  x".
        if (s.size() < (size_t)p.first - 1) s.resize((size_t)p.first - 1, ' ');
        s.replace((size_t)p.first - 1, std::string::npos, p.second);
    }
    return s;
}

// The lines of the tables file from the first line that begins with from, count of them.
inline std::vector<std::string> LinesFrom(const std::string& text, const std::string& from, int count) {
    std::vector<std::string> lines, out;
    size_t at = 0;
    for (size_t nl; (nl = text.find("\r\n", at)) != std::string::npos; at = nl + 2)
        lines.push_back(text.substr(at, nl - at));
    // A last line without a line end counts too.
    if (at < text.size()) lines.push_back(text.substr(at));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, from.size(), from) == 0) {
            for (size_t k = i; k < lines.size() && (int)out.size() < count; ++k)
                out.push_back(lines[k]);
            break;
        }
    return out;
}
