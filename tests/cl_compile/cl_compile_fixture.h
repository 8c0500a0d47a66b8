// Shared helpers of the compiler tests: a script folder with its kfile folder, a current run with a
// log, the compile-phase formats at their defaults, and the files a compilation leaves.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../cl_run/cl_run_fixture.h"
#include "cl/compile/compile.h"
#include "cl/compile/pp/pp.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/internal_files.h"
#include "cl/run/run_files.h"
#include "cl/run/work_store.h"
#include "support/child_process.h"

// Each test gets its own scratch folder, run and log, with the formats at known values. When an
// assertion in SetUp fails, the test body is skipped but TearDown still runs.
class Compile : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(flinit(lpads), 0);
        ASSERT_EQ(MakeKfileFolderCL(dir.Dir().c_str()), 0);
        SetScript("survey.stp");
        strcpy(lpads->szTitle, "Test run");
        strcpy(lpads->szVersion, "25.1h");
        strcpy(lpads->szShortVersion, "25.1");
        lpads->szProgramDir[0] = 0;
        lpads->szOutputBase[0] = run->szOutputBase[0] = 0;
        lpads->nCardCols = 80;
        lpads->bXref = lpads->bNoLst = lpads->bBinaryData = lpads->bCsvData = 0;
        lpads->nIdfCount = 0;
        memset(lpads->cIdfFile, ' ', sizeof lpads->cIdfFile);
        lpads->szAddToScript[0] = 0;
        // Formats not set below stay 0. These are start values: a test that drives the compiler by
        // hand has to copy them to nSetfmtValue first.
        memset(lpads->nSetfmtStartValue, 0, sizeof lpads->nSetfmtStartValue);
        SetFormat(FMT_CPC, '!');
        SetFormat(FMT_EMU, 10000);
        SetFormat(FMT_LST, 1);
        for (int f : std::initializer_list<int>{FMT_WBJ, FMT_WBP, FMT_WBZ, FMT_WOF, FMT_WFS, FMT_WRT, FMT_WRV,
                                                92 /* PTB */})
            SetFormat(f, 1);
        strcpy(run->szDialect, "ZARPO CL");
        run->nBackground = 3;
        // Opened with read sharing, because Log reads the file while the run still holds it open.
        ASSERT_EQ(RunCreateFile(run.get(), log.c_str(), TEXT_UTF8, FILE_SHARE_READ, &run->hLog), 0);
        // A null value removes the variable from the process, so a setting on the machine cannot
        // reach the tests.
        SetEnvironmentVariableA("VEDAVU", nullptr);
    }
    // Run has already closed the internal files in tests that use it, but others may end with them
    // open. flterm comes last, as flinit came first.
    void TearDown() override {
        CloseInternalFileCL(run.get(), KFILE_ICF);
        CloseInternalFileCL(run.get(), KFILE_ILF);
        PPEnd(run.get());
        flterm(lpads);
    }
    static void SetFormat(int f, int16_t v) { lpads->nSetfmtStartValue[f - 1] = v; }
    void SetScript(const std::string& name) {
        strcpy(run->szScriptDir, dir.Dir().c_str());
        strcpy(run->szScriptName, name.c_str());
        strcpy(lpads->szScriptPath, dir.Path(name).c_str());
        strcpy(run->szScriptPath, lpads->szScriptPath);
    }

    // Compiles the text as the run's script; the internal files are closed afterwards.
    int Run(const std::string& text) {
        WriteFileBytes(lpads->szScriptPath, text);
        // A stop left by an earlier compilation in the same test is cleared first.
        run->nStop = 0;
        int r = COMRTI(nullptr);
        CloseInternalFileCL(run.get(), KFILE_ICF);
        CloseInternalFileCL(run.get(), KFILE_ILF);
        return r;
    }
    std::string Kfile(const char* ext) {
        std::string name = run->szScriptName;
        // Only the last extension is cut: survey.stp with icf gives kfile\survey.icf.
        name = name.substr(0, name.rfind('.'));
        return ReadFileBytes(dir.Dir() + "\\kfile\\" + name + "." + ext);
    }
    std::string Listing() {
        std::string path = lpads->szScriptPath;
        return ReadFileBytes(path.substr(0, path.rfind('.')) + " Listing.txt");
    }
    std::vector<std::string> ListingLines() {
        std::string path = lpads->szScriptPath;
        return LogLines(path.substr(0, path.rfind('.')) + " Listing.txt");
    }
    std::string Log() {
        FlushFileBuffers(run->hLog);
        std::string bytes = ReadFileBytes(log);
        return bytes;
    }

    // log is built from dir, so dir must be declared before it; as the first of the three it is
    // also destroyed last, after run.
    ClScratch dir{"compile"};
    CurrentRun run;
    std::string log = dir.Path("run.log");
};

// The low byte comes first: FE FF gives -2. The uint8_t casts keep a byte of 0x80 or more from
// spreading its sign over the other half. The caller must make sure that both bytes exist, as the
// index is not checked.
inline int16_t Word(const std::string& b, size_t offset) {
    return (int16_t)((uint8_t)b[offset] | ((uint8_t)b[offset + 1] << 8));
}
// Shifting as uint32_t keeps a top byte of 0x80 or more from overflowing a signed int.
inline int32_t Long(const std::string& b, size_t offset) {
    return (int32_t)((uint32_t)(uint8_t)b[offset] | ((uint32_t)(uint8_t)b[offset + 1] << 8) |
                     ((uint32_t)(uint8_t)b[offset + 2] << 16) | ((uint32_t)(uint8_t)b[offset + 3] << 24));
}
inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A script run by the console host in a scratch folder with the files given (name and bytes; a name
// may hold one folder): the host's output and the files the run wrote.
class HostJob {
  public:
    HostJob(const std::string& script, const std::vector<std::pair<std::string, std::string>>& files)
        : dir_("hostjob") {
        for (const auto& f : files) {
            size_t slash = f.first.find('\\');
            // When several files share a folder, the later calls fail because it exists already,
            // and that result is ignored.
            if (slash != std::string::npos)
                CreateDirectoryA(dir_.Path(f.first.substr(0, slash)).c_str(), nullptr);
            WriteFileBytes(dir_.Path(f.first), f.second);
        }
        // Written after the given files, so the script replaces one that is also named job.stp.
        WriteFileBytes(dir_.Path("job.stp"), script);
        // The scratch folder is handed over as well, since job.stp is named without a path.
        ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" job.stp", 120000, dir_.Dir().c_str());
        for (const std::string& l : run.Lines())
            output_ += l + "\n";
    }
    const std::string& Output() const { return output_; }
    std::string File(const std::string& name) const { return ReadFileBytes(dir_.Path(name)); }

  private:
    ClScratch dir_;
    std::string output_;
};
