// Compilation part 1: listing, internal file headers, reserved ranges, special texts and the pass
// over the control section.
#include "cl/compile/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cl/compile/label_file.h"
#include "cl/compile/listing.h"
#include "cl/compile/pp/pp.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_words.h"
#include "cl/run/internal_files.h"
#include "cl/run/run_files.h"
#include "cl/run/work_store.h"
#include "common/numbers.h"
#include "common/paths.h"

namespace {

// The first stage of the text being read, from the start of its current line on, as written:
// 1 DATA, 0 another stage, -1 no START line in this text.
int FirstStageIsData(const PPPOS& at) {
    if (at.lpText == nullptr) return -1;
    std::string line;
    for (int32_t i = at.nLineStart > 0 ? at.nLineStart - 1 : 0; i <= at.nLast + 1; ++i) {
        char c = i <= at.nLast ? at.lpText[i] : '\n';
        if (c != '\n') {
            if (c != ' ' && c != '\t' && c != '\r') line += c;
            continue;
        }
        if (_strnicmp(line.c_str(), "START", 5) == 0) return _strnicmp(line.c_str(), "STARTDATA", 9) == 0;
        line.clear();
    }
    return -1;
}

void Title(char out[80]) {
    memset(out, ' ', 80);
    size_t n = strlen(lpads->szTitle);
    memcpy(out, lpads->szTitle, n < 80 ? n : 80);
}

const char* VersionText() {
    clvars* run = RUN();
    return run->szVersion[0] ? run->szVersion : lpads->szShortVersion;
}

bool CreateIcf(rtcomm* rt) {
    clvars* run = RUN();
    if (OpenInternalFileCL(run, KFILE_ICF, 1) != 0) return false;
    flattach(lpads, UNIT_ICF, run->szInternal[KFILE_ICF - 1], run->hInternal[KFILE_ICF - 1], FL_ATTACH_WRITE);
    ICFHEADER& h = rt->icf;
    memset(&h, 0, sizeof h);
    memcpy(h.cTag, kIcfTag, 16);
    IcfVersionText(VersionText(), h.cVersion);
    memcpy(h.cFormat, "0256", 4);
    memcpy(h.cDots, "....", 4);
    Title(h.cTitle);
    h.nErrorLevel = CL_LEVEL_ABORT;
    h.nMinShow = run->nMinShow;
    h.nLayout = ICF_LAYOUT;
    int32_t next = 0;
    flputchars(lpads, UNIT_ICF, 1, &h, sizeof h, &next);
    rt->nIcfPos = ICF_FIRST_FREE;
    return true;
}

bool CreateIlf(rtcomm* rt) {
    clvars* run = RUN();
    if (OpenInternalFileCL(run, KFILE_ILF, 1) != 0) return false;
    flattach(lpads, UNIT_ILF, run->szInternal[KFILE_ILF - 1], run->hInternal[KFILE_ILF - 1], FL_ATTACH_WRITE);
    ILFHEADER h;
    memset(&h, 0, sizeof h);
    memcpy(h.cTag, kIlfTag, 16);
    IcfVersionText(VersionText(), h.cVersion);
    memcpy(h.cFormat, "0256", 4);
    memcpy(h.cDots, "....", 4);
    memset(h.cBlanks, ' ', sizeof h.cBlanks);
    Title(h.cTitle);
    int32_t next = 0;
    flputchars(lpads, UNIT_ILF, 1, &h, 256, &next);
    flputw(lpads, UNIT_ILF, 257, CL_LEVEL_ABORT, &next);
    flzerowords(lpads, UNIT_ILF, next, (ILF_HEADER_SIZE - 258) / 2, &next);
    rt->nIlfPos = ICF_FIRST_FREE;
    rt->nIlfUnit = UNIT_ILF;
    return true;
}

bool Reserve(void** base, SIZE_T size, const char* label) {
    *base = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (*base != nullptr) return true;
    MessageTextCL(RunBoxOwner(RUN()), 102, label, 0x30);
    RT()->nRunLevel = CL_LEVEL_PROGRAM;
    return false;
}

bool TakesLabelsOver() {
    if (lpads->nIdfCount > 0)
        for (char c : lpads->cIdfFile[0])
            if (c != ' ' && c != 0) return true;
    for (const char* p = lpads->szAddToScript; *p; ++p)
        if (*p != ' ') return true;
    return false;
}

} // namespace

void rtspec() {
    rtcomm* rt = RT();
    clvars* run = RUN();
    bool write = !TakesLabelsOver();
    HINSTANCE module = run->hResInstance != nullptr ? run->hResInstance : GetModuleHandleA(nullptr);
    for (int i = 0; i < ICF_SPECIAL_TEXTS; ++i) {
        char text[257] = "";
        int n = LoadStringA(module, 53001 + i, text, sizeof text);
        if (n < 6 || text[0] != '%' || text[4] != '=' || text[5] != '\'') {
            ErrorBoxCL(RunBoxOwner(run), 1, " %Specials", " Unable to get texts (rtmn0)");
            run->nStop = CL_FAILED;
            return;
        }
        memcpy(rt->cSpecialName[i], text + 1, 3);
        rt->cSpecialName[i][3] = 0;
        if (!write) continue;
        KATEXT(7, nullptr, 0, &rt->nSpecialPos[i]);
        const char* p = text + 6;
        const char* end = strchr(p, '\'');
        if (end == nullptr) end = text + n;
        const char* part = p;
        for (; p < end; ++p) {
            int kind = *p == '*' ? 1 : *p == '\\' ? 4 : *p == '^' ? 3 : 0;
            if (kind == 0) continue;
            rtlabel(part, (int)(p - part), kind);
            part = p + 1;
        }
        rtlabel(part, (int)(end - part), 2);
        KATEXT(2, nullptr, 0, nullptr);
    }
    if (write) {
        int16_t words[100];
        for (int i = 0; i < ICF_SPECIAL_TEXTS; ++i) {
            ClPutLong(words + 2 * i, rt->nSpecialPos[i]);
        }
        KATEXT(6, words, 100, &rt->nSpecialsRecord);
    }
}

namespace {

// The bit masks and powers of two of a 16-bit word, and the system variables' names.
void InitWords(rtcomm* rt) {
    for (int i = 0; i < 16; ++i) {
        rt->nMaskBit[i] = (uint16_t)(0x8000u >> i);
        rt->nMaskLead[i] = (uint16_t)(0xFFFF0000u >> (i + 1));
        rt->nPower[i] = (uint16_t)(i < 14 ? 2u << i : 32767u); // 2 .. 16,384, then 32,767
        rt->nMaskOnes[i] = (uint16_t)(i == 0 ? 0u : 0xFFFF0000u >> i);
        rt->nMaskLow[i] = (uint16_t)(0x7FFFu >> i);
    }
    static const char* const names[RT_SYSTEM_NAMES] = {
        "XIERR",  "XRPTJH", "XRPTJF", "XRPTPG", "XRPTLN", "XERRMS", "XERRDZ", "XERRMK", "XERRET",
        "XERRNT", "XERRRI", "XCNTCA", "XCNTCB", "XCNTPA", "XCNTPB", "XCNTWA", "XCNTWR", "XCNTSD"};
    for (int i = 0; i < RT_SYSTEM_NAMES; ++i)
        strcpy(rt->cSysName[i], names[i]);
    rt->nSysNames = RT_SYSTEM_NAMES;
}

// The internal files and the compiler's tables; false when one cannot be had.
bool OpenStores(rtcomm* rt, clvars* run) {
    StatusTextCL(nullptr, 2, "Part 1b");
    if (!CreateIcf(rt)) {
        run->nStop = CL_FAILED;
        return false;
    }
    StatusTextCL(nullptr, 2, "Part 1c");
    if (!CreateIlf(rt)) {
        run->nStop = CL_FAILED;
        return false;
    }
    StatusTextCL(nullptr, 2, "Part 1d");
    if (!Reserve(reinterpret_cast<void**>(&rt->lpJumps), RT_JUMP_RANGE, "rtmn0 (internal jump)") ||
        !Reserve(reinterpret_cast<void**>(&rt->lpDests), RT_DEST_RANGE, "rtmn0 (internal destinations)") ||
        !Reserve(reinterpret_cast<void**>(&rt->lpTables), RT_TABLE_RANGE, "rtmn0 (table directory)") ||
        !Reserve(reinterpret_cast<void**>(&rt->lpVars), RT_VAR_RANGE, "rtmn0 (var directory)"))
        return false;
    if (lpads->bXref) FLOPEN(lpads, UNIT_XREF, " ", 1, FL_TEMPORARY);
    return true;
}

// A run control that left no starting values (all zero) starts from the current values.
void StartFormats() {
    bool anyStart = false;
    for (int16_t v : lpads->nSetfmtStartValue)
        anyStart = anyStart || v != 0;
    if (!anyStart) memcpy(lpads->nSetfmtStartValue, lpads->nSetfmtValue, sizeof lpads->nSetfmtStartValue);
    memcpy(lpads->nSetfmtValue, lpads->nSetfmtStartValue, sizeof lpads->nSetfmtValue);
}

// The control section has been read by the run control: passed over. False when the run stops.
bool PassControlSection(rtcomm* rt, clvars* run) {
    char line[PP_LINE_SIZE + 8];
    for (;;) {
        int end = PPNextLine(run, nullptr, line);
        if (run->nStop != 0) return false;
        RemoveBlanks(line);
        ++rt->nSourceLines;
        if (_strnicmp(line, "FINISHCONTROL", 13) == 0) return true;
        if (end != 0) {
            LogErrorCL(lpads, 139, lpads->szScriptPath, (int)strlen(lpads->szScriptPath));
            rt->nRunLevel = CL_LEVEL_PROGRAM;
            return false;
        }
    }
}

// Whether the first stage is the data stage: 1 yes, 0 no, -1 the run stops. The script text is
// looked at as written, so that preprocessor commands on the way (a *DBOPEN) run only once; only a
// first stage that no line of this text shows is looked for through the preprocessor, the reader
// put back after.
int FirstStageData(clvars* run) {
    CLPPVARS* pp = PPV(run);
    int first = FirstStageIsData(run->ppPos);
    if (first >= 0) return first;
    PPPOS saved = run->ppPos;
    int carry = pp->nCarry, ends = pp->nLineEnds, endFlag = pp->bEnd, escape = pp->nEscape,
        level = pp->nLevel;
    bool data = false;
    char line[PP_LINE_SIZE + 8];
    for (;;) {
        int end = PPNextLine(run, nullptr, line);
        if (run->nStop != 0) return -1;
        RemoveBlanks(line);
        if (_strnicmp(line, "START", 5) == 0) {
            data = _strnicmp(line, "STARTDATA", 9) == 0;
            break;
        }
        if (end != 0) break;
    }
    run->ppPos = saved;
    pp->nCarry = carry;
    pp->nLineEnds = ends;
    pp->bEnd = endFlag;
    pp->nEscape = escape;
    pp->nLevel = level;
    return data ? 1 : 0;
}

// formspec.stp of the program's folder and of the script's, read in front of START DATA.
void OpenFormspecs(clvars* run) {
    CLPPVARS* pp = PPV(run);
    char path[MAX_PATH + 1];
    ComposePath(path, sizeof path, lpads->szProgramDir, "formspec.stp", "");
    int before = pp->nScripts;
    if (lpads->szProgramDir[0] && RunFileExists(path) && PPOpenScript(run, 0, path) == 0 &&
        pp->nScripts > before)
        run->nFormspecProgram = pp->nScripts;
    ComposePath(path, sizeof path, run->szScriptDir, "formspec.stp", "");
    before = pp->nScripts;
    if (run->szScriptDir[0] && RunFileExists(path) && PPOpenScript(run, 0, path) == 0 &&
        pp->nScripts > before)
        run->nFormspecScript = pp->nScripts;
    // Opened now, so their statements come before the START DATA line already begun: its held
    // first character is examined again when their levels are left.
    if (run->nFormspecProgram > 0 || run->nFormspecScript > 0) {
        pp->nCarry = 0;
        PPOpenPending(run);
    }
}

} // namespace

void rtmn0() {
    rtcomm* rt = RT();
    clvars* run = RUN();
    rt->nRunFaults = 0;
    RunListLine(run, LIST_NORMAL, "Starting compilation");
    StatusTextCL(nullptr, 2, "Part 1a");
    InitWords(rt);
    rtlist(1, nullptr, 0);
    rtlistline(lpads->szScriptPath);
    if (!OpenStores(rt, run)) return;

    StatusTextCL(nullptr, 2, "Part 1e");
    rtspec();
    if (run->nStop != 0) return;
    StartFormats();

    StatusTextCL(nullptr, 2, "Part 1f");
    if (PPInit(run) != 0) {
        rt->nRunLevel = CL_LEVEL_PROGRAM;
        return;
    }
    StatusTextCL(nullptr, 2, "Part 1g");
    rt->nSourceLines = 1;
    if (PPOpenScript(run, 1, lpads->szScriptPath) != 0) {
        rt->nRunLevel = CL_LEVEL_PROGRAM;
        return;
    }
    if (!PassControlSection(rt, run)) return;
    // Look ahead for the first stage; formspec.stp is read only in front of START DATA.
    int data = FirstStageData(run);
    if (data < 0) return;
    if (data == 1) OpenFormspecs(run);
    StatusTextCL(nullptr, 2, "Part 1z");
}
