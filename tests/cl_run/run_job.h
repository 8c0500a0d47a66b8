// Whole CL runs for the tests: an engine started with a phase table of the test's choosing, a job
// folder with its script, and the run's log read back.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "cl/run/run_driver.h"
#include "cl_run_fixture.h"
#include "common/ads.h"

namespace runjob {
inline int Succeed(HWND) {
    return 0;
}
inline int ExportNothing(HWND, int, const int32_t*, int) {
    return 0;
}
inline int NoVariables(clvars*) {
    return 0;
}
inline int NoName(clvars*, const char*, int) {
    return -1;
}
} // namespace runjob

// Phases that do nothing and succeed; the preprocessor knows no variables.
inline CLPHASES QuietPhases() {
    CLPHASES p{};
    p.compile = p.execute = p.print = runjob::Succeed;
    p.exportData = runjob::ExportNothing;
    p.ppInit = runjob::NoVariables;
    p.ppFindName = runjob::NoName;
    return p;
}

// The engine for the life of the object, with the given phases; the application record's run
// settings are those of a fresh program.
class Engine {
  public:
    explicit Engine(const CLPHASES& phases = QuietPhases(), int modeLetter = 0) {
        savedRun_ = lpads->lpclvars;
        savedPhases_ = PhaseTableCL();
        lpads->lpclvars = nullptr;
        strcpy(lpads->szShortVersion, "25.1");
        strcpy(lpads->szVersion, "25.1h");
        lpads->nCLMode = modeLetter;
        lpads->nMinShow = 0;
        lpads->nProgramKind = 10;
        lpads->hwndMain = nullptr;
        lpads->bStepC = lpads->bStepE = lpads->bStepP = lpads->bStepX = 0;
        lpads->bInfo = lpads->bIntprt = 0;
        lpads->bBinaryData = lpads->bCsvData = 0;
        InitEngineCL(lpads, "", &phases);
    }
    ~Engine() {
        CloseCL("CL");
        lpads->lpclvars = savedRun_;
        PhaseTableCL() = savedPhases_;
    }
    clvars* Run() const { return CurrentRunCL(lpads); }

  private:
    void* savedRun_;
    CLPHASES savedPhases_;
};

// A job folder with its script "job.stp".
class Job {
  public:
    // control: the lines between START CONTROL and FINISH CONTROL; stage: the stage header line.
    explicit Job(const std::string& control = "", const std::string& stage = "START DATA,")
        : dir_(Tag().c_str()) {
        Script("START CONTROL,\r\n" + control + "FINISH CONTROL,\r\n" + stage + "\r\n");
    }
    // The script as written.
    void Script(const std::string& text) { WriteFileBytes(ScriptPath(), text); }
    std::string Path(const std::string& name) const { return dir_.Path(name); }
    const std::string& Dir() const { return dir_.Dir(); }
    std::string ScriptPath() const { return dir_.Path("job.stp"); }
    // Runs the job: mode, option and the RCP text; the result.
    int Run(const char* rcp = "", int mode = 1, int option = 0, HWND owner = nullptr) {
        strcpy(lpads->szScriptPath, ScriptPath().c_str());
        return RunCL(lpads, mode, owner, option, rcp);
    }
    // Lines of the run log (" Log.txt" form).
    std::vector<std::string> Log() const { return LogLines(dir_.Path("job Log.txt")); }
    std::vector<std::string> LogOf(const std::string& name) const { return LogLines(dir_.Path(name)); }
    // True when the log holds the line.
    bool Logged(const std::string& line) const {
        for (const std::string& l : Log())
            if (l == line) return true;
        return false;
    }
    // Index of the first log line that begins with the text, or -1.
    int Find(const std::string& head) const {
        std::vector<std::string> log = Log();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].compare(0, head.size(), head) == 0) return (int)i;
        return -1;
    }

  private:
    static std::string Tag() {
        static int n = 0;
        return "job" + std::to_string(++n);
    }
    ClScratch dir_;
};
