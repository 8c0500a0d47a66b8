// The preprocessor: its state block, script table, input levels and the line supply the compiler's
// reader pulls from.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "cl/run/clvars.h"

enum : int32_t {
    CLPPMAXSCRIPTS = 1000,
    CLPPMAXALLNAMES = 20000,
    CLPPMAXINSLEVEL = 20,
    PP_LINE_MAX = 3000,  // characters of one delivered line
    PP_LINE_SIZE = 3012, // caller's line buffer
    PP_CARRY_SIZE = 6008,
    PP_HISTORY = 300,
};

struct PPSCRIPT {
    char* lpText; // whole text (C runtime heap); null until loaded or when empty
    int32_t nLength;
    int32_t nName; // offset of the name in the names area
};

struct PPLEVEL {
    PPPOS pos;     // position to return to
    char* lpOwned; // pushed text read at this level, freed when the level is left
};

struct CLPPVARS {
    PPSCRIPT script[CLPPMAXSCRIPTS + 1]; // from 1
    int32_t nScripts;
    char cNames[CLPPMAXALLNAMES];
    int32_t nNamesUsed;
    PPLEVEL level[CLPPMAXINSLEVEL + 1];
    int32_t nLevel, nLoopLevel, nStackLevel; // -1 when empty
    int32_t nEscape;                         // 0 none, 1 next is literal, 2 this one is literal
    int32_t nDepth;                          // bracket evaluations in progress
    int32_t nLineEnds;
    int32_t bEnd;
    int32_t nCarry; // 0 read on, 1 current character starts the next line, 2 expansion held
    int32_t nSkip;
    int32_t bRestored; // the current character was restored with its level
    char cHistory[PP_HISTORY];
    int32_t nHistory;
    PPPOS entered, enteredCommand;
    char cSeparator;
    char cFixed[3];
    char cCarry[PP_CARRY_SIZE];
    int32_t nCarryLength;
    void* lpLang; // names, loops, *PUSH levels and data-set items (pp_commands.cpp)
};

inline CLPPVARS* PPV(clvars* run) {
    return static_cast<CLPPVARS*>(run->lpPP);
}

// Name of script n; empty when there is none.
inline const char* PPScriptName(clvars* run, int n) {
    CLPPVARS* pp = PPV(run);
    if (pp == nullptr || n < 1 || n > pp->nScripts) return "";
    return pp->cNames + pp->script[n].nName;
}

int PPInit(clvars* run);
int PPOpenScript(clvars* run, int push, const char* name);
int PPFindScript(clvars* run, int load, const char* name);
// Appends the extension (".stp", ".csv") when the name's last part, after '\' or '/', has no point.
void PPDefaultExtension(clvars* run, std::string& name, const char* extension);
int PPNextChar(clvars* run, int floor);
int PPNextLine(clvars* run, PPPOS* pos, char* line);
int PPPushText(clvars* run, const char* text, int subst, int quote);
int PPEnd(clvars* run);
int PPOnlyRun(clvars* run);
// Opens the pending formspec scripts as input levels now (program folder's read first).
void PPOpenPending(clvars* run);
// Name of script n as the script table holds it ("" when none).
void PPPumpMessages();
// A loop's sign of life, called every step rounds: a listing line every few seconds and the stop test
// (-1 when the run was stopped).
int PPLoopProgress(clvars* run, int kind, const char* index, int32_t pass, int32_t step);

// Bracket commands and PP errors (the preprocessor language).
void PPCommand(clvars* run, int* count, char* text);
void PPError(clvars* run, int n, const char* text);
// The PP report: kind 0 after a fault, 1 a dump request with its number.
void PPReport(clvars* run, int kind, int32_t dump);
// Whole-number test of a PP text: 0 with the value, -1 with 0.
int PPParseInteger(clvars* run, const char* text, int32_t* value);
// Leaves the current input level, restoring the position saved in it.
void PPLeaveLevel(clvars* run);
// Frees what the commands hold (called by PPEnd).
void PPLangEnd(clvars* run);
