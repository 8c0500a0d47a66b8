// Support of the questionnaire store tests: scratch folders, files, a clean store, dumps of entries.
#include <windows.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/ads.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "questionnaire_support.h"

// Puts the global questionnaire store into a known state and turns what was loaded into plain text
// that a test can compare. FreshStore empties the shared globals, and UseProject fills in the
// project path, name and start folder, so it has to come after FreshStore, which blanks them. Once
// a master file is loaded, DumpIndexAndDetails walks the entry index, reads the details of each
// entry again and passes questions and responses to helpers that append to one shared Out.
// DumpSettings does the same for lpads and projset without reading any entry. Fixture texts are
// looked up below ZARPO_SOURCE_DIR.
std::string FixtureText(const char* name) {
    return GetFile(std::string(ZARPO_SOURCE_DIR) + "/tests/questionnaire/fixtures/" + name);
}

void FreshStore() {
    if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
    // Marking the handle as invalid after closing it lets FreshStore run twice in a row, as in a
    // set-up after a tear-down, without closing the same handle again.
    hMasterFile = INVALID_HANDLE_VALUE;
    bProjectChanged = 0;
    FreeProjectMemory(nullptr);
    // The size is that of the structure lpads points to, not of the pointer, so lpads must already
    // point to a whole ADS. The versions are written after this, or the fill would wipe them.
    memset(lpads, 0, sizeof *lpads);
    strcpy(lpads->szShortVersion, "25.1");
    strcpy(lpads->szVersion, "25.1h");
    memset(&projset, 0, sizeof projset);
    memset(&ftAtLoad, 0, sizeof ftAtLoad);
    szProjectPath[0] = szProjectName[0] = 0;
    // Runs last because it works on the zeroed structure; any earlier and the memset above would
    // erase the defaults again.
    SetGlobalDefaults(lpads);
}

// The path needs a backslash, as the last one splits it: "C:\t\T.zdf" gives the name "T.zdf" and
// the start folder "C:\t", without a closing backslash. Text too long for its field is cut and
// still ends in a zero.
void UseProject(const std::string& path) {
    lstrcpynA(szProjectPath, path.c_str(), sizeof szProjectPath);
    size_t slash = path.find_last_of('\\');
    lstrcpynA(szProjectName, path.substr(slash + 1).c_str(), sizeof szProjectName);
    lstrcpynA(lpads->szStartDir, path.substr(0, slash).c_str(), sizeof lpads->szStartDir);
}

namespace {

// Collects one dump as text. F and T return the object itself so that fields can be chained, and
// End closes a record with a line break: F("min", 1).T("name", "Q1") appends min=1 name="Q1" and a
// space. Quotes inside a text are not escaped.
struct Out {
    std::ostringstream s;
    Out& F(const char* name, long long v) {
        s << name << '=' << v << ' ';
        return *this;
    }
    Out& T(const char* name, const char* v) {
        s << name << "=\"" << v << "\" ";
        return *this;
    }
    void End() { s << '\n'; }
};

void DumpAdd(Out& o, HGLOBAL h, int n) {
    // A null handle or a failed lock both leave a null pointer, so the loop writes nothing and the
    // unlock is skipped.
    const ADDITEM* a = h ? (const ADDITEM*)GlobalLock(h) : nullptr;
    for (int i = 0; a != nullptr && i < n; ++i)
        o.F("add", a[i].nKind).T("text", a[i].szText);
    if (a) GlobalUnlock(h);
}

void DumpQuestion(Out& o, const QDS& q) {
    o.F("instr", q.nInstruction).F("min", q.nMinimum).F("max", q.nMaximum).F("nfur", q.nFurtherCount);
    for (int i = 0; i < q.nFurtherCount; ++i)
        o.F("fur", q.nFurther[i]);
    o.F("type", q.nType)
        .F("bloc", q.bLocation)
        .F("loc", q.nLocation)
        .F("width", q.nWidth)
        .F("rep", q.nRepeat);
    o.F("dec", q.nDecimals).F("gw", q.nGridWidth).F("route", q.nRoute).F("vlist", q.bValueList);
    for (int i = 0; i < 7; ++i)
        o.F("page", q.nPage[i]);
    for (int i = 0; i < OPTION_COUNT; ++i)
        o.F("opt", q.nOption[i]);
    o.T("prog", q.szProgram).T("name", q.szName).T("codeto", q.szCodeTo).T("select", q.szSelect);
    o.T("random", q.szRandom).T("routeto", q.szRoute).T("text", q.szText).T("itext", q.szInstruction);
    o.T("def", q.szDefinition).T("desc", q.szDescription).T("file", q.szFile).T("note", q.szNote);
    for (int i = 0; i < q.nConditions; ++i)
        o.T("cond", q.cond[i].szCode).T("on", q.cond[i].szName);
    DumpAdd(o, q.hglbADD, q.nAdd);
    // The elements lie in one block as slots of TEXT_SIZE bytes each, so element i starts at i *
    // TEXT_SIZE. The cast makes that product a size_t rather than an int.
    const char* e = q.hglbGEDS ? (const char*)GlobalLock(q.hglbGEDS) : nullptr;
    for (int i = 0; e != nullptr && i < q.nElements; ++i)
        o.T("el", e + (size_t)i * TEXT_SIZE);
    if (e) GlobalUnlock(q.hglbGEDS);
    o.End();
}

void DumpResponse(Out& o, const RDS& r) {
    // A score of -DBL_MAX is written as -999999, since multiplying it by 1000 would overflow and
    // could not be converted to an integer. Other scores are written in thousandths, with the rest
    // cut off: 1.5 becomes 1500.
    o.F("score", r.dScore == -DBL_MAX ? -999999 : (long long)(r.dScore * 1000)).F("col", r.nColumn);
    o.F("punch", r.nPunch).F("route", r.nRoute);
    for (int i = 0; i < LAYOUT_COUNT; ++i)
        o.F("lay", r.nLayout[i]);
    for (int i = 0; i < RESP_FLAG_COUNT; ++i)
        o.F("flag", r.nFlag[i]);
    for (int i = 0; i < TABLE_OPT_COUNT; ++i)
        o.F("topt", r.nTableOpt[i]);
    o.T("key", r.szKey).T("routeto", r.szRoute).T("text", r.szText).T("def", r.szDefinition);
    o.T("filter", r.szFilter).T("note", r.szNote);
    DumpAdd(o, r.hglbADD, r.nAdd);
    o.End();
}

} // namespace

// Writes the index fields of each entry as one line, then the details read from its stored
// position. Comparing two dumps therefore covers both the index and the detail reader.
std::string DumpIndexAndDetails() {
    Out o;
    for (int n = 0; n < nEntries; ++n) {
        EDS x{};
        EntryGetByNumber(n, &x);
        o.F("kind", x.nKind).F("sub", x.nSubtype).F("var", x.nVariant).F("width", x.nWidth);
        o.F("nresp", x.nResponses).F("nq", x.nQuestions).F("nel", x.nElements).T("name", x.szName);
        o.T("name2", x.szName2);
        o.End();
        EDS w{};
        // A copy is passed by address, so the offset held in x stays as the index gave it.
        int32_t pos = x.nLineOffset;
        // A non-zero result means the entry could not be read. The dump records that and goes on,
        // so one bad entry shows up in the comparison without hiding those after it.
        if (EntryReadIn(nullptr, SOURCE_ZWF, nullptr, &pos, &w, &x, 1) != 0) {
            o.T("reread", "failed");
            o.End();
            continue;
        }
        // Each kind of detail has its own handle and is tested by itself, so an entry writes just
        // the parts it has. Every lock is released before the storage is freed below.
        if (w.hglbQDS) {
            const QDS* q = (const QDS*)GlobalLock(w.hglbQDS);
            for (int i = 0; i < w.nQuestions; ++i)
                DumpQuestion(o, q[i]);
            GlobalUnlock(w.hglbQDS);
        }
        if (w.hglbRDS) {
            const RDS* r = (const RDS*)GlobalLock(w.hglbRDS);
            for (int i = 0; i < w.nResponses; ++i)
                DumpResponse(o, r[i]);
            GlobalUnlock(w.hglbRDS);
        }
        if (w.hglbGDS) {
            const GDS* g = (const GDS*)GlobalLock(w.hglbGDS);
            o.F("orient", g->nOrientation);
            for (int i = 0; i < 7; ++i)
                o.F("page", g->nPage[i]);
            o.T("name", g->szName).T("text", g->szText).End();
            GlobalUnlock(w.hglbGDS);
        }
        if (w.hglbFDS) {
            const FDS* f = (const FDS*)GlobalLock(w.hglbFDS);
            o.F("horiz", f->bHorizontal).F("bloc", f->bLocation).F("loc", f->nLocation);
            o.T("name", f->szName).T("text", f->szText).T("def", f->szDefinition).T("note", f->szNote).End();
            GlobalUnlock(w.hglbFDS);
        }
        if (w.hglbTDS) {
            const TDS* t = (const TDS*)GlobalLock(w.hglbTDS);
            o.F("ccount", t->nColumnCount).F("rownum", t->nRowNumber).F("level", t->nLevel);
            o.F("cols", t->nColumns).F("rows", t->nRows).F("rf", t->nRowFilter).F("cf", t->nColFilter);
            o.T("rowe", t->szRowEntry).T("cole", t->szColEntry).T("weight", t->szWeight);
            // Text kinds are counted from 1, so the last one, TABLE_TEXT_KINDS, is included.
            for (int k = 1; k <= TABLE_TEXT_KINDS; ++k)
                o.T("tt", TableText(t, k));
            o.End();
            GlobalUnlock(w.hglbTDS);
        }
        if (w.hglbSYN) {
            o.T("syn", (const char*)GlobalLock(w.hglbSYN)).End();
            GlobalUnlock(w.hglbSYN);
        }
        // Frees what the read put into w. It has to follow the unlocks, as the pointers obtained
        // above are of no use afterwards.
        EntryStorageFree(nullptr, &w);
    }
    return o.s.str();
}

std::string DumpSettings() {
    Out o;
    const ADS* a = lpads;
    o.F("job", a->nJobLocation).F("serial", a->nSerialLocation).F("sw", a->nSerialWidth);
    o.F("card", a->nCardLocation)
        .F("cw", a->nCardWidth)
        .F("reclen", a->nRecordLength)
        .F("cE", a->nControlELine);
    o.F("cM", a->nMinShow);
    for (int i = 0; i < PAGE_SETTING_COUNT; ++i)
        o.F("page", a->nPage[i]);
    // Position and value share one number, and unset types are left out: value 2 in the third
    // place gives (2 + 1) * 10 + 2 = 32. The two stay readable as long as values are below 10.
    for (int i = 0; i < CARD_TYPE_COUNT; ++i)
        if (a->nCardType[i]) o.F("cardtype", (i + 1) * 10 + a->nCardType[i]);
    // The switches are taken by length, so the array needs no closing zero. The temporary string
    // lives until the end of the statement, long enough for T to write it.
    o.T("switch", std::string(a->cSwitch, SWITCH_COUNT).c_str()).T("version", a->szProjectVersion);
    o.T("order", a->szCodeOrder).T("data", a->szLastDataFile);
    const PROJSETTINGS& p = projset;
    o.T("title", p.szTitle).T("F", p.szFileF).T("IS", p.szInfoS).T("IU", p.szInfoU).T("jobno", p.szJobNumber);
    o.T("jobtitle", p.szJobTitle)
        .T("note", p.szNote)
        .F("pam", p.bPAM)
        .F("af", p.nApptFrom)
        .F("at", p.nApptTo);
    o.F("backup", p.bRecordBackup).F("df", p.nDeadFrom).F("dt", p.nDeadTo).F("endinfo", p.bCallEndInfo);
    o.F("hide", p.bHideNumbers).T("key", p.szEncryptKey).F("span", p.nTimeSpan).F("wait", p.nDiallerWait);
    o.F("dkind", p.nDiallerKind).T("WT", p.szTemplateT).T("WQ", p.szTemplateQ).F("xba", p.bNoAddSerial);
    o.T("prog", p.szRecordProgram).F("xbn", p.bNoNotTried).F("xbp", p.bNoPDS).F("xbs", p.bNoSample);
    o.T("XN", p.szTextN).T("port", p.szDiallerPort).T("host", p.szDiallerHost).T("study", p.szStudyName);
    o.T("XT", p.szTextT).T("YQ", p.szReportQ).T("YR", p.szReportR).T("YT", p.szReportT);
    o.T("foot", p.szFootnote);
    o.End();
    return o.s.str();
}
