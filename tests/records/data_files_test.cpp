#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/ads.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

struct FileSession {
    DDS* dds;
    std::string dir;
    explicit FileSession(const ScratchDir& d, const char* name = "Main.asc") : dir(d.Dir()) {
        dds = DataStructureAlloc(nullptr);
        snprintf(dds->szDataFile, sizeof dds->szDataFile, "%s\\%s", dir.c_str(), name);
        VerbatimFileName(dds);
        HistoryFileName(nullptr, dds);
        strcpy(lpads->szLogin, "jsmith");
        strcpy(lpads->szComputer, "PC-07");
        strcpy(szProjectPath, "C:\\Study\\Main.zdf");
    }
    ~FileSession() {
        DataClose(nullptr, dds, 0);
        DeleteFileA(dds->szHistoryFile);
        RemoveDirectoryA((dir + "\\History").c_str());
        DataStructureFree(nullptr, dds);
    }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// Fields of a CSV line with the quotes as written.
std::vector<std::string> RawFields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

const char kHeader[] = "Serial,<Date>,<Time>,<User>,<Which>,Entry,Value,<Verbatim>,<VerbatimEntry>\r\n";

} // namespace

TEST(DataFiles, NamesOfVerbatimAndHistoryFiles) {
    ScratchDir dir("names");
    DDS* dds = DataStructureAlloc(nullptr);
    for (const char* name : {"Main.asc", "Main.cba"}) {
        snprintf(dds->szDataFile, sizeof dds->szDataFile, "%s\\%s", dir.Dir().c_str(), name);
        VerbatimFileName(dds);
        HistoryFileName(nullptr, dds);
        std::string base = std::string(name).substr(0, 4);
        EXPECT_EQ(std::string(dds->szVerbatimFile), dir.Path("Main Verbatim.csv"));
        EXPECT_EQ(
            std::string(dds->szHistoryFile),
            dir.Path(std::string("History\\Main ") + (name[5] == 'a' ? "asc" : "cba") + " History.csv"));
    }
    RemoveDirectoryA(dir.Path("History").c_str());
    // A file named History stops the folder: the History file lies beside the data file.
    WriteBytes(dir.Path("History"), "x");
    HistoryFileName(nullptr, dds);
    EXPECT_EQ(std::string(dds->szHistoryFile), dir.Path("Main cba History.csv"));
    DataStructureFree(nullptr, dds);
}

TEST(DataFiles, OpenWritesHeadersAndHistoryLinesCloseWritesTheSummary) {
    ScratchDir dir("open_close");
    WriteBytes(dir.Path("Main.asc"), "");
    WriteBytes(dir.Path("Main Verbatim.csv"), "\xEF\xBB\xBF"); // only a mark: rewritten
    {
        FileSession s(dir);
        s.dds->bHasVerbatim = 1;
        ASSERT_EQ(DataOpen(nullptr, s.dds), 0);
        EXPECT_EQ(s.dds->bDataOpen, 1);
        EXPECT_EQ(s.dds->bVerbatimUtf8, 1);
        s.dds->nSavedInput = 3;
        s.dds->nSavedUpdate = 2;
        s.dds->nSavedVerify = 1;
        s.dds->dwOpenTicks -= 2600; // open 2.6 seconds
        ASSERT_EQ(DataClose(nullptr, s.dds, 1), 0);
        EXPECT_EQ(s.dds->hDataFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(s.dds->hHistoryFile, INVALID_HANDLE_VALUE);
        std::string history = ReadBytes(s.dds->szHistoryFile);
        printf("History file:\n%s", history.c_str());
        auto lines = Lines(history);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Date,Time,User,Action,Serial,Value,Extra1,Extra2,Extra3");
        auto open = RawFields(lines[1]);
        ASSERT_EQ(open.size(), 9u);
        EXPECT_EQ(open[2], "\"jsmith\"");
        EXPECT_EQ(open[3], "\"Data open\"");
        EXPECT_EQ(open[4] + open[5] + open[6], "");
        EXPECT_EQ(open[7], "\"PC-07\"");
        EXPECT_EQ(open[8], "\"C:\\Study\\Main.zdf\"");
        EXPECT_EQ(open[1].size(), 10u); // "hh:mm:ss"
        auto close = RawFields(lines[2]);
        ASSERT_EQ(close.size(), 9u);
        EXPECT_EQ(close[3], "\"Data close\"");
        EXPECT_EQ(close[4], "");
        EXPECT_EQ(close[5], "3"); // 2.6 s rounds to 3
        EXPECT_EQ(close[6] + "," + close[7] + "," + close[8], "3,2,1");
        std::string verbatim = ReadBytes(s.dds->szVerbatimFile);
        printf("Verbatim file: %s", verbatim.c_str());
        EXPECT_EQ(verbatim, std::string("\xEF\xBB\xBF") + kHeader);
    }
}

TEST(DataFiles, CallsLineOnlyAfterDiallingAndNoCloseLineWithoutOpenData) {
    ScratchDir dir("calls");
    WriteBytes(dir.Path("Main.asc"), "");
    FileSession s(dir);
    ASSERT_EQ(DataOpen(nullptr, s.dds), 0);
    s.dds->nCallsDialled = 4;
    s.dds->nCallsInterview = 2;
    s.dds->nCallsFailed = 1;
    ASSERT_EQ(DataClose(nullptr, s.dds, 0), 0);
    auto lines = Lines(ReadBytes(s.dds->szHistoryFile));
    ASSERT_EQ(lines.size(), 4u);
    auto calls = RawFields(lines[3]);
    EXPECT_EQ(calls[3], "\"Calls made\"");
    EXPECT_EQ(calls[4] + "|" + calls[5] + "|" + calls[6] + "|" + calls[7] + "|" + calls[8], "||4|2|1");
    // Closing again (nothing open) writes nothing.
    ASSERT_EQ(DataClose(nullptr, s.dds, 0), 0);
    EXPECT_EQ(Lines(ReadBytes(s.dds->szHistoryFile)).size(), 4u);
    EXPECT_EQ(TicksSince(GetTickCount() + 5000), 0u); // counter wrapped
}

TEST(DataFiles, QuotesInsideHistoryFieldsAreDoubled) {
    ScratchDir dir("quotes");
    WriteBytes(dir.Path("Main.asc"), "");
    FileSession s(dir);
    strcpy(lpads->szLogin, "o\"brien");
    strcpy(lpads->szComputer, "PC \"7\"");
    ASSERT_EQ(DataOpen(nullptr, s.dds), 0);
    DataClose(nullptr, s.dds, 0);
    auto open = RawFields(Lines(ReadBytes(s.dds->szHistoryFile))[1]);
    ASSERT_EQ(open.size(), 9u);
    EXPECT_EQ(open[2], "\"o\"\"brien\"");
    EXPECT_EQ(open[7], "\"PC \"\"7\"\"\"");
}

TEST(DataFiles, VerbatimFileWithoutMarkIsKeptAfterTheWarning) {
    ScratchDir dir("nomark");
    WriteBytes(dir.Path("Main.asc"), "");
    WriteBytes(dir.Path("Main Verbatim.csv"), "Serial,old\r\n");
    FileSession s(dir);
    s.dds->bHasVerbatim = 1;
    BoxHost host({"O"});
    ASSERT_EQ(DataOpen(nullptr, s.dds), 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("The verbatim file must be UTF-8 with BOM"), std::string::npos);
    EXPECT_EQ(s.dds->bVerbatimUtf8, 0);
    DataClose(nullptr, s.dds, 0);
    EXPECT_EQ(ReadBytes(dir.Path("Main Verbatim.csv")), "Serial,old\r\n");
}

// Another copy holds the verbatim header: the operator is told which file could not be locked.
TEST(DataFiles, RefusedVerbatimLockNamesTheFile) {
    ScratchDir dir("refused");
    WriteBytes(dir.Path("Main.asc"), "");
    WriteBytes(dir.Path("Main Verbatim.csv"), "");
    std::string ready = dir.Path("ready.txt");
    char cmd[1024];
    snprintf(cmd, sizeof cmd, "\"%s\\recio_lock_child.exe\" \"%s\" 5 1 20000 \"%s\"", ZARPO_BINARY_DIR,
             dir.Path("Main Verbatim.csv").c_str(), ready.c_str());
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    for (int i = 0; i < 200 && GetFileAttributesA(ready.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
    {
        FileSession s(dir);
        s.dds->bHasVerbatim = 1;
        BoxHost host({"O"});
        EXPECT_EQ(DataOpen(nullptr, s.dds), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("Main Verbatim.csv"), std::string::npos);
        EXPECT_NE(host.Text(0).find("Unable to lock the file shown above"), std::string::npos);
    }
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}
