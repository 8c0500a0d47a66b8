// Helpers of the execution tests: compiled stages written by hand into the .ICF and .ILF of a
// script in a scratch folder, and a run record ready for the execution phase.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstdio>

#include "../cl_run/cl_run_fixture.h"
#include "support/child_process.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/icf_layout.h"
#include "cl/run/internal_files.h"
#include "cl/run/work_store.h"
#include "common/ads.h"
#include "common/punch_codes.h"

// Gives the execution tests two ways to run a stage. One builds it in memory: MakeVar and Code
// fill a StageSpec, WriteCompiled lays the stages out as files in kfile, and StageRun::Execute
// runs them. The other, RunPunched, writes a text script and starts clrun.exe on it. StageRun
// changes the shared lpads for the length of a test and puts it back when destroyed, so a test
// creates it before touching those settings.
inline VARDIRENTRY MakeVar(const char* name, int16_t type, int32_t address, int16_t count, int16_t firstBit,
                           int16_t width, bool referenced = true) {
    VARDIRENTRY v;
    memset(&v, 0, sizeof v);
    strncpy(v.cName, name, sizeof v.cName - 1);
    v.nType = type;
    v.nAddress = address;
    v.nCount = count;
    v.nFirstBit = firstBit;
    v.nWidth = width;
    v.bReferenced = referenced ? 1 : 0;
    return v;
}

// Code words of one stage.
struct Code {
    std::vector<int16_t> w;
    int32_t Here() const { return (int32_t)w.size() + 1; } // position of the next instruction
    Code& Op(int16_t op) {
        w.push_back(op);
        return *this;
    }
    // Keeps the low 16 bits only; a larger value needs Long.
    Code& Word(int32_t v) {
        w.push_back((int16_t)v);
        return *this;
    }
    // Two words, low one first: 1000000000 is 0x3B9ACA00 and gives 0xCA00, then 0x3B9A. The
    // unsigned shift makes -1 come out as two words of 0xFFFF.
    Code& Long(int32_t v) {
        w.push_back((int16_t)(v & 0xFFFF));
        w.push_back((int16_t)((uint32_t)v >> 16));
        return *this;
    }
    // READ: first column, look-ahead, letter, line length, record-end, end of data.
    Code& Read(int16_t op, int letter, int32_t first = 1, int32_t length = 0, int32_t recordEnd = 0,
               int32_t endOfData = 0, int look = 0) {
        // The look-ahead is the last parameter so that it can be left out, but in the code it
        // stands second, before the letter.
        return Op(op).Long(first).Word(look).Word(letter).Long(length).Long(recordEnd).Long(endOfData);
    }
    Code& Write(int32_t first, int file, int32_t count) {
        return Op(OP_WRITE).Long(first).Word(file).Long(count);
    }
    Code& Tabulate(int32_t start, int cols, int rows, int kind, int flags) {
        return Op(OP_TABULATE).Long(start).Word(cols).Word(rows).Word(kind).Word(0).Word(0).Word(flags);
    }
};

struct StageSpec {
    std::string name;
    // Values a test sets here are carried into the file, except the name, positions and counts
    // that WriteCompiled works out itself.
    STAGEHEADER sh;
    std::vector<VARDIRENTRY> vars;
    Code code;
    // One character for each card type; when empty, no list is written and the header fields stay
    // as set in sh.
    std::string cardLetters;
    StageSpec(const char* n) : name(n) { memset(&sh, 0, sizeof sh); }
};

// Runs a DATA stage over one record: each statement is followed by a PUNCH of the given columns.
// Returns the punched lines; the run's listing goes to `listing`.
inline std::vector<std::string> RunPunched(const char* scratch, const std::string& record,
                                           const std::vector<std::string>& statements, const char* punch,
                                           std::string& listing) {
    ClScratch dir(scratch);
    WriteFileBytes(dir.Path("data.asc"), record);
    std::string script =
        "START CONTROL,\r\nC(A)=data.asc,\r\nP(A)=out.txt,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
        "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n";
    // Each statement has its own PUNCH, so the line punched after it shows the columns as that
    // statement left them.
    for (const std::string& s : statements)
        script += s + "\r\nPUNCH " + punch + ",\r\n";
    script += "FINISH DATA,\r\n";
    WriteFileBytes(dir.Path("s.stp"), script);
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    listing.clear();
    for (const std::string& l : run.Lines())
        listing += l + "\n";
    std::vector<std::string> lines = LogLines(dir.Path("OUT.TXT"));
    // Drops the UTF-8 byte-order mark, which would otherwise shift the columns of the first line
    // only.
    if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].erase(0, 3);
    return lines;
}

// Writes kfile\<script>.icf and .ilf for the stages.
inline void WriteCompiled(const std::string& dir, const std::string& script, std::vector<StageSpec>& stages,
                          int16_t tables = 0, int16_t errorLevel = 0) {
    CreateDirectoryA((dir + "\\kfile").c_str(), nullptr);
    std::string base = script.substr(0, script.rfind('.'));
    // Room for the file header is reserved now and filled at the end, once the position of each
    // stage is known.
    std::string icf(ICF_HEADER_SIZE, '\0');
    ICFHEADER h;
    memset(&h, 0, sizeof h);
    memcpy(h.cTag, kIcfTag, 16);
    h.nErrorLevel = errorLevel;
    h.nTables = tables;
    h.nLayout = ICF_LAYOUT;
    h.nStages = (int16_t)stages.size();
    // Adds a block at an even offset and returns its position counted from 1. With 257 bytes so
    // far, one is added as padding and the block gets position 259.
    auto append = [&](const void* data, size_t n) {
        if (icf.size() % 2) icf.push_back('\0');
        const int32_t at = (int32_t)icf.size() + 1;
        icf.append((const char*)data, n);
        return at;
    };
    for (size_t s = 0; s < stages.size(); ++s) {
        StageSpec& st = stages[s];
        STAGEHEADER sh = st.sh;
        memset(sh.cName, 0, 8);
        memcpy(sh.cName, st.name.c_str(), st.name.size());
        // Appended first to fix its place in the file. The positions of the directory, card types
        // and code are not known yet, so the completed header is written over this copy below.
        const int32_t headerAt = append(&sh, sizeof sh);
        h.nStageHeader[s] = headerAt;
        sh.nVarEntries = (int16_t)st.vars.size();
        // Positions start at 1, so 0 can mean that there is no directory.
        sh.nVarDir = st.vars.empty() ? 0 : append(st.vars.data(), st.vars.size() * sizeof(VARDIRENTRY));
        if (!st.cardLetters.empty()) {
            sh.nCardTypes = append(st.cardLetters.data(), st.cardLetters.size());
            sh.nCardTypeCount = (int16_t)st.cardLetters.size();
        }
        sh.nCodeStart = append(st.code.w.data(), st.code.w.size() * 2);
        // A count of words, unlike nCodeStart, which is a position in bytes within the file.
        sh.nCodeEnd = (int32_t)st.code.w.size();
        // Takes the position back to an offset from 0.
        memcpy(&icf[headerAt - 1], &sh, sizeof sh);
    }
    memcpy(&icf[0], &h, sizeof h);
    WriteFileBytes(dir + "\\kfile\\" + base + ".icf", icf);
    ILFHEADER l;
    memset(&l, 0, sizeof l);
    memcpy(l.cTag, kIlfTag, 16);
    WriteFileBytes(dir + "\\kfile\\" + base + ".ilf", std::string((const char*)&l, sizeof l));
}

// A run over a script in a scratch folder, with its listing in a log file.
class StageRun {
  public:
    explicit StageRun(const char* tag) : scratch_(tag), run_(1) {
        flinit(lpads);
        PunchTableInit(lpads);
        strcpy(run_->szScriptDir, scratch_.Dir().c_str());
        strcpy(run_->szScriptName, "s.stp");
        // The copy is taken after the two initialising calls and before the settings below, so the
        // destructor returns lpads to its initialised state, not to what it held before this
        // object.
        saved_ = new ADS(*lpads);
        strcpy(lpads->szScriptPath, scratch_.Path("s.stp").c_str());
        strcpy(run_->szScriptPath, lpads->szScriptPath);
        lpads->szOutputBase[0] = run_->szOutputBase[0] = 0;
        lpads->nCardCols = 80;
        lpads->nRptLpp = 60;
        lpads->nRptSpl = 132;
        lpads->nRptPage = 0;
        lpads->nDataIndexA = lpads->nDataIndexB = 0;
        lpads->nDataCountA = lpads->nDataCountB = 0;
        lpads->bStripRpt = lpads->bNoRpt = lpads->bNoWrite = lpads->bAddWrt = lpads->bCsvData = 0;
        lpads->bBinaryData = lpads->bNoLoop = lpads->bBrp = lpads->bBra = lpads->bAddTab = 0;
        lpads->nMaxRec = lpads->nMaxIdf = 0;
        // Names in these fields are padded with blanks, so an unused one is all blanks and not
        // zeros.
        memset(lpads->cIC, ' ', sizeof lpads->cIC);
        memset(lpads->cPunchFile, ' ', sizeof lpads->cPunchFile);
        for (int& b : lpads->bPunchAnew)
            b = 1;
        strcpy(lpads->szTitle, "Test run");
        strcpy(lpads->szShortVersion, "25.1");
        strcpy(lpads->szVersion, "25.1h");
        // All start values are cleared first, so a setting left over from elsewhere cannot affect
        // a test; only the three below differ from 0.
        for (int k = 0; k < SETFMT_COUNT; ++k)
            lpads->nSetfmtStartValue[k] = 0;
        lpads->nSetfmtStartValue[187 - 1] = 1; // ABF
        lpads->nSetfmtStartValue[3 - 1] = 1;   // ANF
        lpads->nSetfmtStartValue[57 - 1] = -12345;
        log_ = scratch_.Path("run.log");
        // Read sharing lets Listing open the log while the run still holds it for writing.
        run_->hLog =
            CreateFileA(log_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    ~StageRun() {
        // The listing is printed only for a failed test, and here at the start, while the log and
        // its folder still exist.
        if (::testing::Test::HasFailure())
            for (const std::string& l : Listing())
                printf("  | %s\n", l.c_str());
        for (int k = 1; k <= 4; ++k)
            CloseInternalFileCL(run_.get(), k);
        *lpads = *saved_;
        delete saved_;
    }
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    const std::string& Dir() const { return scratch_.Dir(); }
    clvars* run() { return run_.get(); }
    void SetDataA(const std::vector<std::string>& names) {
        lpads->nDataCountA = (int16_t)names.size();
        // Each name is blank-filled and then copied without a terminating zero.
        for (size_t i = 0; i < names.size(); ++i) {
            memset(lpads->cDataNameA[i], ' ', sizeof lpads->cDataNameA[i]);
            memcpy(lpads->cDataNameA[i], names[i].c_str(), names[i].size());
        }
    }
    // Files are numbered from 1.
    void SetWriteFile(int n, const std::string& name) {
        memset(lpads->cPunchFile[n - 1], ' ', sizeof lpads->cPunchFile[0]);
        memcpy(lpads->cPunchFile[n - 1], name.c_str(), name.size());
    }
    // Runs the execution phase; the listing lines and the report afterwards.
    int Execute();
    std::vector<std::string> Listing() {
        // Flushed first, since the log is read back from disk while its handle stays open. The
        // whole file is read again on each call, so messages of a later run are seen too.
        FlushFileBuffers(run_->hLog);
        return LogLines(log_);
    }
    bool Listed(const std::string& text) {
        for (const std::string& l : Listing())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> Report() { return LogLines(Path("s Report.txt")); }
    std::string Idf() { return ReadFileBytes(Path("kfile\\s.idf")); }
    std::string Itf() { return ReadFileBytes(Path("kfile\\s.itf")); }

  private:
    // Declared first and so destroyed last: the folder outlives the run that has files in it.
    ClScratch scratch_;
    CurrentRun run_;
    ADS* saved_;
    std::string log_;
};

#include "cl/execute/execute.h"

// Returns the execution phase's own result. The internal files are closed before returning because
// Idf and Itf read from disk; the destructor closes the same four again.
inline int StageRun::Execute() {
    const int rc = COMTXI(nullptr);
    for (int k = 1; k <= 4; ++k)
        CloseInternalFileCL(run_.get(), k);
    return rc;
}
