// A run's outputs are written whole or not at all: a killed run, a full disk and a folder that takes
// no new files leave the old files as they were and no temporary files, and each failed file is named
// once with the system's reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cl_run_fixture.h"
#include "support/child_process.h"

namespace {

// n records of 80 columns: serial in 1-6, a code 1 to 9 in 7, a number of nine digits in 8-16.
std::string Records(int n) {
    std::string d;
    d.reserve((size_t)n * 82);
    uint32_t x = 12345;
    char line[96];
    for (int i = 1; i <= n; ++i) {
        x = x * 1103515245u + 12345u;
        snprintf(line, sizeof line, "%06d%d%09u%64s\r\n", i, (int)(x >> 16) % 9 + 1, x % 1000000000u, "");
        d += line;
    }
    return d;
}

// Q and N exported; `tables` tables of Q by Q.
std::string Script(int tables) {
    std::string s =
        "START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
        "SERIAL NUMBER IN COLUMNS 1-6,\r\nDEFINE S $Q = $7/1-9,\r\nDEFINE I $N = $8-16,\r\n"
        "FINISH DATA,\r\nSTART TABLES,\r\n";
    for (int t = 1; t <= tables; ++t)
        s += "TABULATE #T" + std::to_string(t) + " = $Q * $Q,\r\n";
    return s + "FINISH TABLES,\r\n";
}

std::string Host(const std::string& args) {
    return "\"" ZARPO_BINARY_DIR "/clrun.exe\" " + args;
}

// The temporary files in a folder, as a run names them.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\~zarpo*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

// The reason given with each message naming the file: two lines before the name in a file error's
// lines (title, reason, message, name), the line after it in a numbered message's (name, reason,
// message).
std::vector<std::string> ReasonsFor(const std::vector<std::string>& lines, const std::string& file) {
    const std::string fileError =
        ">>\tUnable to write to the following file for the reason given.  Please retry when ready.";
    std::vector<std::string> reasons;
    for (size_t i = 2; i + 1 < lines.size(); ++i)
        if (lines[i] == ">>\t" + file)
            reasons.push_back(lines[i - 1] == fileError ? lines[i - 2] : lines[i + 1]);
    return reasons;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A file's bytes without the time of the run that wrote it (the Triple-S date and time).
std::string Undated(std::string bytes) {
    for (const char* tag : {"<date>", "<time>"}) {
        const size_t at = bytes.find(tag);
        const size_t end = at == std::string::npos ? at : bytes.find("</", at);
        if (end != std::string::npos) bytes.replace(at, end - at, tag);
    }
    return bytes;
}

// The work files runs make in the temporary folder.
std::vector<std::string> TempFolderFiles() {
    char folder[MAX_PATH + 1] = "";
    GetTempPathA(sizeof folder, folder);
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((std::string(folder) + "zar*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

} // namespace

int EnvNumber(const char* name, int otherwise) {
    const char* v = getenv(name);
    return v != nullptr && atoi(v) > 0 ? atoi(v) : otherwise;
}

// Runs killed at random points of their length: each output is its old bytes or the whole new file
// of a run left to end; the next run removes the temporary files the killed ones left. By hand with
// ZARPO_KILL_RECORDS=1000000 (and ZARPO_KILL_ROUNDS) for runs of a million records.
TEST(WholeOutputs, KilledRunsLeaveTheOldFileOrTheWholeNewOne) {
    ClScratch dir("killed");
    const int records = EnvNumber("ZARPO_KILL_RECORDS", 40000);
    WriteFileBytes(dir.Path("job.stp"), Script(10));
    WriteFileBytes(dir.Path("data.asc"), Records(records));
    const std::string args = "job.stp CEPX EXPORT=CSV;SPSS;SSS";
    const char* const outputs[] = {"job CSV.csv",     "job CSV Map.txt", "job SPSS.sps",   "job SPSS.txt",
                                   "job SSS.xml",     "job SSS.asc",     "job Tables.txt", "job Contents.txt",
                                   "job Listing.txt", "job Report.txt"};
    const DWORD t0 = GetTickCount();
    ChildRun whole = RunChild(Host(args), 120000, dir.Dir().c_str());
    const DWORD took = GetTickCount() - t0;
    ASSERT_EQ(whole.exitCode, 0u) << whole.output;
    std::map<std::string, std::string> made;
    for (const char* name : outputs) {
        made[name] = Undated(ReadFileBytes(dir.Path(name)));
        ASSERT_FALSE(made[name].empty()) << name;
    }
    const int kRounds = EnvNumber("ZARPO_KILL_ROUNDS", 6);
    const size_t workFilesBefore = TempFolderFiles().size();
    const unsigned seed = (unsigned)GetTickCount();
    srand(seed);
    int old = 0, fresh = 0, left = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const char* name : outputs)
            WriteFileBytes(dir.Path(name), std::string("old ") + name + "\r\n");
        std::string command = Host(args);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // Without a console: a console host of a killed program can outlive it, holding this
        // program's output open.
        ASSERT_TRUE(StartProcess(&command[0], FALSE, DETACHED_PROCESS, dir.Dir().c_str(), &si, &pi));
        // A random moment of the run, spread over its length.
        const DWORD at = took * (DWORD)round / (DWORD)kRounds + (DWORD)rand() % (took / (DWORD)kRounds + 1);
        Sleep(at);
        TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, 30000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        for (const char* name : outputs) {
            const std::string bytes = Undated(ReadFileBytes(dir.Path(name)));
            if (bytes == std::string("old ") + name + "\r\n") {
                ++old;
            } else {
                EXPECT_EQ(bytes.size(), made[name].size()) << name << " in round " << round;
                EXPECT_TRUE(bytes == made[name]) << name << " in round " << round;
                ++fresh;
            }
        }
        left += (int)Temporaries(dir.Dir()).size();
    }
    ChildRun after = RunChild(Host(args), 120000, dir.Dir().c_str());
    EXPECT_EQ(after.exitCode, 0u) << after.output;
    EXPECT_TRUE(Temporaries(dir.Dir()).empty());
    for (const char* name : outputs)
        EXPECT_TRUE(Undated(ReadFileBytes(dir.Path(name))) == made[name]) << name;
    EXPECT_GT(old, 0);
    printf("%d records, %d kills (seed %u) over a run of %lu ms: outputs found old %d, whole new %d, cut 0; "
           "temporary files left by the kills %d, after the next run 0; work files in the temporary folder "
           "before %zu, after %zu\n",
           records, kRounds, seed, (unsigned long)took, old, fresh, left, workFilesBefore,
           TempFolderFiles().size());
}

// Temporaries named after a process that is running (process numbers are reused) but that no run
// holds open are removed by the next run; one a running program holds open is left.
TEST(WholeOutputs, TemporariesNoRunHoldsAreRemovedWhateverTheirNumber) {
    ClScratch dir("leftover");
    WriteFileBytes(dir.Path("job.stp"), Script(1));
    WriteFileBytes(dir.Path("data.asc"), Records(50));
    const unsigned long self = GetCurrentProcessId();
    const std::string stale = dir.Path("~zarpo" + std::to_string(self) + "-3.tmp"),
                      held = dir.Path("~zarpo" + std::to_string(self) + "-4.tmp");
    WriteFileBytes(stale, "left by a killed run whose number this process now has\r\n");
    WriteFileBytes(held, "written by a run still going\r\n");
    HANDLE hold = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    ChildRun run = RunChild(Host("job.stp CEPX EXPORT=CSV"), 120000, dir.Dir().c_str());
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_FALSE(FileExists(stale));
    EXPECT_TRUE(FileExists(held));
    CloseHandle(hold);
    EXPECT_EQ(Temporaries(dir.Dir()), std::vector<std::string>{"~zarpo" + std::to_string(self) + "-4.tmp"});
}

// Outputs larger than a small volume: the old files stay, no temporary is left, and each file that
// failed is named once, with the system's reason.
TEST(WholeOutputs, FullDiskLeavesTheOldFilesAndNamesEachOnceWithTheReason) {
    const char* small = getenv("ZARPO_SMALL_VOLUME");
    if (small == nullptr || small[0] == 0) {
        printf("No small volume (ZARPO_SMALL_VOLUME): not run.\n");
        return;
    }
    ClScratch dir("fulldisk");
    WriteFileBytes(dir.Path("job.stp"), Script(100));
    WriteFileBytes(dir.Path("data.asc"), Records(20000));
    const std::string out = std::string(small) + "\\whole" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(out.c_str(), nullptr);
    const std::string tables = out + "\\job Tables.txt", csv = out + "\\job CSV.csv";
    WriteFileBytes(tables, "old tables\r\n");
    WriteFileBytes(csv, "old export\r\n");
    const std::string diskFull = SystemText(ERROR_DISK_FULL);

    // The tables (about 190 KB) do not fit.
    ChildRun print = RunChild(Host("job.stp CEP \"OUTPUT=" + out + "\\job\""), 120000, dir.Dir().c_str());
    EXPECT_EQ(print.exitCode, 4u) << print.output;
    EXPECT_EQ(ReasonsFor(print.Lines(), tables), std::vector<std::string>{">>\t" + diskFull}) << print.output;
    EXPECT_EQ(ReadFileBytes(tables), "old tables\r\n");
    EXPECT_TRUE(Contains(print.output, "Left as it was: " + tables)) << print.output;

    // Nor does the export (about 390 KB).
    ChildRun exported =
        RunChild(Host("job.stp X EXPORT=CSV \"OUTPUT=" + out + "\\job\""), 120000, dir.Dir().c_str());
    EXPECT_EQ(exported.exitCode, 5u) << exported.output;
    EXPECT_EQ(ReasonsFor(exported.Lines(), csv), std::vector<std::string>{">>\t" + diskFull})
        << exported.output;
    EXPECT_EQ(ReadFileBytes(csv), "old export\r\n");
    EXPECT_FALSE(FileExists(out + "\\job CSV Map.txt"));

    EXPECT_TRUE(Temporaries(out).empty());
    printf("Full disk, tables:\n%s\nFull disk, export:\n%s\n", print.output.c_str(), exported.output.c_str());
    ClScratch::Remove(out);

    // The disk full at each output in turn (no room left once the outputs of the phases before it are
    // made, or one page more): the run stops at the first output it cannot write, with that phase's
    // result, naming the file once with the reason; no later phase begins and no temporary is left.
    struct OUTPUTFILE {
        const char* name;
        DWORD phase; // the run's result when this phase fails
    };
    const OUTPUTFILE outs[] = {{"job Listing.txt", 2},  {"job Report.txt", 3}, {"job Tables.txt", 4},
                               {"job Contents.txt", 4}, {"job CSV.csv", 5},    {"job CSV Map.txt", 5}};
    const std::string args = "job.stp CEPX EXPORT=CSV";
    WriteFileBytes(dir.Path("job.stp"), Script(12));
    WriteFileBytes(dir.Path("data.asc"), Records(3000));
    ChildRun whole = RunChild(Host(args + " \"OUTPUT=" + dir.Path("job") + "\""), 120000, dir.Dir().c_str());
    ASSERT_EQ(whole.exitCode, 0u) << whole.output;
    std::map<DWORD, uint64_t> pages; // of the outputs of each phase
    for (const OUTPUTFILE& o : outs) {
        const uint64_t size = ReadFileBytes(dir.Path(o.name)).size();
        ASSERT_GT(size, 0u) << o.name;
        pages[o.phase] += (size + 4095) / 4096;
    }
    for (DWORD phase = 2; phase <= 5; ++phase) {
        for (uint64_t more = 0; more <= 1; ++more) {
            if (more == 1 && pages[phase] < 2) continue;
            const std::string at =
                std::string(small) + "\\each" + std::to_string(phase) + std::to_string(more);
            CreateDirectoryA(at.c_str(), nullptr);
            uint64_t room = more;
            for (DWORD before = 2; before < phase; ++before)
                room += pages[before];
            ULARGE_INTEGER free{};
            ASSERT_TRUE(GetDiskFreeSpaceExA(at.c_str(), &free, nullptr, nullptr));
            ASSERT_GE(free.QuadPart, room * 4096) << "the small volume is too small";
            WriteFileBytes(at + "\\filler", std::string((size_t)(free.QuadPart - room * 4096), 'f'));
            ChildRun run = RunChild(Host(args + " \"OUTPUT=" + at + "\\job\""), 120000, dir.Dir().c_str());
            EXPECT_EQ(run.exitCode, phase) << "more " << more << "\n" << run.output;
            std::vector<std::string> named;
            for (const OUTPUTFILE& o : outs) {
                const std::string path = at + "\\" + o.name;
                for (const std::string& reason : ReasonsFor(run.Lines(), path))
                    named.push_back(std::string(o.name) + ": " + reason);
                if (o.phase < phase) EXPECT_TRUE(FileExists(path)) << path << "\n" << run.output;
                if (o.phase > phase) EXPECT_FALSE(FileExists(path)) << path << "\n" << run.output;
            }
            ASSERT_EQ(named.size(), 1u) << "phase " << phase << " more " << more << "\n" << run.output;
            EXPECT_NE(named[0].find(": >>\t" + diskFull), std::string::npos) << named[0];
            if (phase > 3) EXPECT_FALSE(Contains(run.output, "CL run completed")) << run.output;
            if (phase == 2) EXPECT_FALSE(Contains(run.output, "Data lines read")) << run.output;
            EXPECT_TRUE(Temporaries(at).empty());
            printf("Full disk at phase %lu (+%llu page): %s, run result %lu\n", (unsigned long)phase,
                   (unsigned long long)more, named[0].c_str(), (unsigned long)run.exitCode);
            ClScratch::Remove(at);
        }
    }
}

// A folder that takes no new files fails the run at once, naming the folder and the reason: nothing
// is compiled or read.
TEST(WholeOutputs, OutputFolderThatTakesNoFilesFailsTheRunBeforeAnyWork) {
    const char* readOnly = getenv("ZARPO_READONLY_VOLUME");
    if (readOnly == nullptr || readOnly[0] == 0) {
        printf("No read-only volume (ZARPO_READONLY_VOLUME): not run.\n");
        return;
    }
    ClScratch dir("readonly");
    WriteFileBytes(dir.Path("job.stp"), Script(1));
    WriteFileBytes(dir.Path("data.asc"), Records(1000));
    ChildRun run =
        RunChild(Host("job.stp CEP \"OUTPUT=" + std::string(readOnly) + "\\job\""), 60000, dir.Dir().c_str());
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    const std::vector<std::string> reasons = ReasonsFor(run.Lines(), std::string(readOnly) + "\\");
    ASSERT_EQ(reasons.size(), 1u) << run.output;
    EXPECT_NE(reasons[0], ">>\t" + SystemText(ERROR_SUCCESS));
    EXPECT_FALSE(Contains(run.output, "phase startup")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Data lines read")) << run.output;
    printf("%s\n", run.output.c_str());
}

// A Corvane export of a run that completes names its file and message 156; no system error stands
// behind that message, so no reason line comes between them.
TEST(WholeOutputs, CorvaneExportThatCompletesNamesItsFileWithoutAReason) {
    ClScratch dir("corvane");
    WriteFileBytes(dir.Path("job.stp"), Script(1));
    WriteFileBytes(dir.Path("data.asc"), Records(20));
    ChildRun run = RunChild(Host("job.stp EXPORT=CORVANE"), 120000, dir.Dir().c_str());
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    const std::vector<std::string> lines = run.Lines();
    const std::string name = "\\job Corvane.zrfx";
    size_t at = 0;
    while (at < lines.size() && !(lines[at].rfind(">>\t", 0) == 0 && lines[at].size() > name.size() &&
                                  lines[at].compare(lines[at].size() - name.size(), name.size(), name) == 0))
        ++at;
    ASSERT_LT(at + 1, lines.size()) << run.output;
    EXPECT_EQ(lines[at + 1].substr(0, 10), ">>\tM00156 ") << run.output;
    EXPECT_FALSE(Contains(run.output, SystemText(ERROR_SUCCESS))) << run.output;
    printf("%s\n%s\n", lines[at].c_str(), lines[at + 1].c_str());
}
