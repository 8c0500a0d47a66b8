// Preprocessor state, script table and line supply.
#include "cl/compile/pp/pp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "common/numbers.h"
#include "common/paths.h"

namespace {

// The comparison ignores case and needs at least five characters, so a path shorter than the
// extension never makes the pointer start before the text.
bool EndsWithStpn(const char* path) {
    size_t n = strlen(path);
    return n >= 5 && _stricmp(path + n - 5, ".stpn") == 0;
}

// nHistory is the next place to write and wraps at PP_HISTORY. No terminator is stored, so once
// the ring is full the oldest character is the one at nHistory.
void History(CLPPVARS* pp, const char* text) {
    for (; *text; ++text) {
        pp->cHistory[pp->nHistory] = *text;
        pp->nHistory = (pp->nHistory + 1) % PP_HISTORY;
    }
}

bool Utf8(clvars* run) {
    return run->bUnitext != 0;
}

// Makes script n the current text.
void MakeCurrent(clvars* run, int n) {
    // Overwrites run->ppPos, so the caller must have saved the old position with PushLevel first.
    CLPPVARS* pp = PPV(run);
    PPPOS& pos = run->ppPos;
    pos.lpText = pp->script[n].lpText;
    pos.nRead = 0;
    pos.nLineStart = 0;
    pos.nLine = 1;
    // nLast is the index of the last character, not a length. Reading is over when nRead passes
    // it, so a length of 5 gives 4.
    pos.nLast = pp->script[n].nLength - 1;
    pos.nScript = n;
    // A .stpn script is read with substitution off, whether it is the main script or included.
    pos.bSubst = EndsWithStpn(pp->cNames + pp->script[n].nName) ? 0 : 1;
    pos.bQuote = 0;
    pos.nChar = 0;
    // A lead byte or backquote pending in the text just left must not change how the first
    // character here is taken.
    pp->nEscape = 0;
}

// Saves the whole position, including the held character nChar, which PPNextChar delivers again
// when the level is given back. nLevel starts at -1, so the first push fills level 0.
// CLPPMAXINSLEVEL is itself a usable index, and PPEnd therefore frees up to and including it.
int PushLevel(clvars* run) {
    CLPPVARS* pp = PPV(run);
    if (pp->nLevel >= CLPPMAXINSLEVEL) {
        PPError(run, 121, "CLPPMAXINSLEVEL");
        return -1;
    }
    ++pp->nLevel;
    pp->level[pp->nLevel].pos = run->ppPos;
    pp->level[pp->nLevel].lpOwned = nullptr;
    History(pp, " --> ");
    return 0;
}

// A level stores the position of the text outside it but owns the memory of the text inside it.
// The position is restored before the free, so ppPos does not point into released memory. There
// must be an open level.
void PopLevel(clvars* run) {
    CLPPVARS* pp = PPV(run);
    PPLEVEL& lv = pp->level[pp->nLevel];
    run->ppPos = lv.pos;
    free(lv.lpOwned);
    lv.lpOwned = nullptr;
    --pp->nLevel;
}

} // namespace

// Unlike the pop in PPNextChar, this adds no arrow to the history and reads nothing: the outer
// text's held character is simply back in ppPos.nChar.
void PPLeaveLevel(clvars* run) {
    PopLevel(run);
}

namespace {

// A number outside the table, or an entry without text, is passed over silently and leaves the
// level unchanged.
void OpenNumber(clvars* run, int n) {
    CLPPVARS* pp = PPV(run);
    if (n < 1 || n > pp->nScripts || pp->script[n].lpText == nullptr) return;
    if (PushLevel(run) != 0) return;
    MakeCurrent(run, n);
}

} // namespace

// Window procedures run inside this loop. PPLoopProgress and PPNextLine look at nStop only
// afterwards, so a stop set by a handler takes effect at once.
void PPPumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int PPLoopProgress(clvars* run, int kind, const char* index, int32_t pass, int32_t step) {
    // Called every step rounds: a line every 5 seconds of looping. A loop that starts after a pause
    // starts the clock; inner loops that follow one another do not, so that the outer loop is shown.
    static DWORD last = 0, checked = 0;
    const DWORD now = GetTickCount();
    // pass <= step marks a loop's first call. With 1500 ms since the last check the clock
    // restarts; with 3 ms it keeps running, so quick inner loops cannot keep postponing the 5
    // second line. The unsigned differences stay right when the tick count wraps.
    if (pass <= step && now - checked > 1000) last = now;
    checked = now;
    if (now - last >= 5000) {
        last = now;
        char line[200];
        snprintf(line, sizeof line, "PP loop %s %s, current time round is %ld", kind == 2 ? "*FOR" : "*DO",
                 index, (long)pass);
        RunListLine(run, LIST_NORMAL, line);
        RunStatusText(run, 2, line);
    }
    PPPumpMessages();
    return run->nStop != 0 ? -1 : 0;
}

// May be called repeatedly: an existing state is kept. When memory fails, lpPP stays null, which
// PPNextChar, PPNextLine and PPOpenScript each test for.
int PPInit(clvars* run) {
    if (run->lpPP != nullptr) return 0;
    PPPOS& pos = run->ppPos;
    memset(&pos, 0, sizeof pos);
    pos.bSubst = EndsWithStpn(lpads->szScriptPath) ? 0 : 1;
    CLPPVARS* pp = static_cast<CLPPVARS*>(calloc(1, sizeof(CLPPVARS)));
    if (pp == nullptr) {
        PPError(run, 111, "CLPPVARS");
        return -1;
    }
    run->lpPP = pp;
    // -1 means nothing is open. The zero left by calloc would count as one open level, and
    // PPNextChar would then report an unclosed loop and push at the end of the script.
    pp->nLevel = pp->nLoopLevel = pp->nStackLevel = -1;
    pp->cSeparator = ',';
    strcpy(pp->cFixed, "01");
    return 0;
}

// Only a point in the last path part counts: "dir.x\abc" gets the extension, while "abc.txt" and
// "abc." stay as they are. UTF-8 needs no byte skipping, because its trail bytes are never a slash
// or a point.
void PPDefaultExtension(clvars* run, std::string& name, const char* extension) {
    // Walked character by character: a locale's trail byte may be a backslash.
    bool point = false;
    for (const char* c = name.c_str(); *c != 0;) {
        if (*c == '\\' || *c == '/')
            point = false;
        else if (*c == '.')
            point = true;
        if (!Utf8(run) && IsDBCSLeadByte(static_cast<BYTE>(*c)) && c[1] != 0)
            c += 2;
        else
            ++c;
    }
    if (!point) name += extension;
}

// Returns the entry's number from 1, -1 after an error, or -2 for an empty file. A name already in
// the table returns at once, whatever load says, so a script's text is not read a second time.
int PPFindScript(clvars* run, int load, const char* name) {
    CLPPVARS* pp = PPV(run);
    for (int n = 1; n <= pp->nScripts; ++n)
        if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, name, -1, pp->cNames + pp->script[n].nName,
                           -1) == CSTR_EQUAL)
            return n;
    if (pp->nScripts >= CLPPMAXSCRIPTS) {
        PPError(run, 121, "CLPPMAXSCRIPTS");
        return -1;
    }
    // Names lie end to end in cNames with their terminators, and nName is the offset: "a.stp"
    // takes 6 bytes.
    int length = (int)strlen(name) + 1;
    if (pp->nNamesUsed + length > CLPPMAXALLNAMES) {
        PPError(run, 121, "CLPPMAXALLNAMES");
        return -1;
    }
    int n = ++pp->nScripts;
    pp->script[n].lpText = nullptr;
    pp->script[n].nLength = 0;
    pp->script[n].nName = pp->nNamesUsed;
    // Stored in the caller's spelling, before name is pointed at the converted copy below, because
    // later lookups compare against what callers pass.
    memcpy(pp->cNames + pp->nNamesUsed, name, length);
    pp->nNamesUsed += length;

    // A UTF-8 script's name in the form the file functions take.
    char local[MAX_PATH + 1];
    if (Utf8(run)) {
        wchar_t wide[MAX_PATH + 1] = L"";
        MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, MAX_PATH);
        RunNameFromWide(run->szScriptDir, wide, local, sizeof local);
        name = local;
    }
    // The script folder first, then the folder named by VEDAVU.
    char path[MAX_PATH + 1] = "";
    // A leading slash or a colon in second place rules out both folder searches, so "c:a.stp" is
    // used as given.
    bool absolute = name[0] == '\\' || name[0] == '/' || (name[0] != 0 && name[1] == ':');
    if (absolute)
        lstrcpynA(path, name, sizeof path);
    else
        ComposePath(path, sizeof path, run->szScriptDir, name, "");
    if (!RunFileExists(path) && !absolute) {
        char folder[MAX_PATH + 1] = "";
        DWORD got = GetEnvironmentVariableA("VEDAVU", folder, sizeof folder);
        // The call returns 0 when the variable is not set and the size it needs when the buffer is
        // too small; both results are rejected here.
        if (got > 0 && got <= 260) {
            char other[MAX_PATH + 1] = "";
            ComposePath(other, sizeof other, folder, name, "");
            if (RunFileExists(other)) lstrcpynA(path, other, sizeof path);
        }
    }
    char device[8];
    if (RunDeviceName(path, device)) {
        char why[MAX_PATH + 80];
        snprintf(why, sizeof why, "%s: %s is a name the system reserves for a device, not a file", path,
                 device);
        PPError(run, 123, why);
        return -1;
    }
    // Without load the file only has to exist. The entry keeps its number but has no text.
    if (!load) {
        if (RunFileExists(path)) return n;
        PPError(run, 123, path);
        return -1;
    }
    if (!RunFileExists(path)) {
        PPError(run, 123, path);
        return -1;
    }
    void* text = nullptr;
    int got = ReadWholeFileCL(run, path, Utf8(run) ? TEXT_UTF8 : TEXT_LOCALE, &text);
    if (got < 0) {
        PPError(run, 123, path);
        return -1;
    }
    char fault[200];
    if (RunTextFault(path, static_cast<const char*>(text), got, fault, sizeof fault) != 0) {
        free(text);
        char where[MAX_PATH + 220];
        snprintf(where, sizeof where, "%s %s", path, fault);
        PPError(run, 123, where);
        return -1;
    }
    // The separate result -2 lets PPOpenScript drop the level it pushed and tell an empty script
    // from a failure.
    if (got == 0 || text == nullptr || static_cast<char*>(text)[0] == 0) {
        free(text);
        RunErrorMessage(run, 117, path);
        return -2;
    }
    // Lines ended by a CR alone end there, as in data files: such a CR becomes a LF in place.
    char* t = static_cast<char*>(text);
    for (int i = 0; i < got && t[i] != 0; ++i) {
        if (t[i] != '\r') continue;
        // k runs past the whole group of CRs. "a\r\rb" becomes "a\n\nb", but "a\r\r\nb" stays,
        // since PPNextChar drops the CRs and counts the LF. A group at the end of the text also
        // stays.
        int k = i;
        while (k < got && t[k] == '\r')
            ++k;
        if (k < got && t[k] != '\n' && t[k] != 0)
            for (int j = i; j < k; ++j)
                t[j] = '\n';
        i = k - 1;
    }
    // The table now owns the text and PPEnd frees it. The length is taken up to the first zero
    // byte, which can be less than the bytes read.
    pp->script[n].lpText = t;
    pp->script[n].nLength = (int32_t)strlen(t);
    return n;
}

// With push 0 the script is only entered in the table and the reading position does not move. With
// push 1 the level is saved before the lookup, and an empty script gives it back.
int PPOpenScript(clvars* run, int push, const char* name) {
    CLPPVARS* pp = PPV(run);
    if (pp == nullptr) return -1;
    if (push && PushLevel(run) != 0) return -1;
    int n = PPFindScript(run, 1, name);
    if (n == -1) return -1;
    if (n == -2) {
        if (push) --pp->nLevel;
        return -2;
    }
    if (!push) return 0;
    // An entry can be without text, for example after a lookup with load 0. MakeCurrent has not
    // run yet, so ppPos is unchanged and lowering nLevel undoes the push.
    if (pp->script[n].lpText == nullptr) {
        --pp->nLevel;
        return 0;
    }
    MakeCurrent(run, n);
    // A script opened inside itself: the two most recent saved levels are not compared.
    for (int i = 0; i <= pp->nLevel - 2; ++i)
        if (pp->level[i].pos.nScript == n) {
            // If script 1 is opened at level 0 and keeps opening itself, levels 1 and 2 pass and
            // level 3 fails, because level[1] then holds a position in script 1. Pushed texts
            // carry nScript -1 and never match.
            PPError(run, 305, name);
            return -1;
        }
    return 0;
}

// Each request is cleared before it is opened, so the next line end does not open it again. When
// both are pending, the program is opened on top of the script and is therefore read first.
void PPOpenPending(clvars* run) {
    if (run->nFormspecScript > 0) {
        int n = run->nFormspecScript;
        run->nFormspecScript = 0;
        OpenNumber(run, n);
    }
    if (run->nFormspecProgram > 0) {
        int n = run->nFormspecProgram;
        run->nFormspecProgram = 0;
        OpenNumber(run, n);
    }
}

// The level owns a copy, so the caller may release its text. The first character is read at once
// and waits in ppPos.nChar. An empty text has nLast -1, so that read leaves the level immediately
// and brings back the outer held character.
int PPPushText(clvars* run, const char* text, int subst, int quote) {
    if (PushLevel(run) != 0) return -1;
    CLPPVARS* pp = PPV(run);
    size_t n = strlen(text);
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy == nullptr) {
        --pp->nLevel;
        PPError(run, 111, "PPPushText");
        return -1;
    }
    memcpy(copy, text, n + 1);
    pp->level[pp->nLevel].lpOwned = copy;
    PPPOS& pos = run->ppPos;
    pos.lpText = copy;
    pos.nRead = 0;
    pos.nLineStart = 0;
    pos.nLine = 1;
    pos.nLast = (int32_t)n - 1;
    pos.nScript = -1;
    pos.bSubst = subst;
    pos.bQuote = quote;
    pos.nChar = 0;
    return PPNextChar(run, 0) < 0 ? -1 : 0;
}

// Returns 0 with a character in ppPos.nChar, or with bEnd set at the end of the script; 1 when the
// text of a level at or below floor is used up; -1 on a stop or error. Line ends are not delivered
// but counted in nLineEnds.
int PPNextChar(clvars* run, int floor) {
    CLPPVARS* pp = PPV(run);
    PPPOS& pos = run->ppPos;
    if (run->nStop != 0 || pp == nullptr) return -1;
    for (;;) {
        bool restored = false;
        // A level given back hands over its held character first, also when that level is at its end.
        while (!restored && pos.nRead > pos.nLast) {
            if (pp->nLevel <= 0) {
                // A skip or depth still open fails with -1 and leaves bEnd clear. Open loops and
                // pushes are reported only after bEnd is set, and the result is still 0.
                if (pp->nSkip != 0) {
                    PPError(run, 309, "");
                    return -1;
                }
                if (pp->nDepth > 0) {
                    PPError(run, 311, "");
                    return -1;
                }
                pp->bEnd = 1;
                if (pp->nLoopLevel >= 0) PPError(run, 306, "");
                if (pp->nStackLevel >= 0) PPError(run, 307, "");
                return 0;
            }
            // A caller that passes its own level as floor can read a pushed text to its end
            // without running on into the text outside it.
            if (pp->nLevel <= floor) return 1;
            PopLevel(run);
            History(pp, " <-- ");
            restored = true;
        }
        unsigned char c;
        if (restored) {
            c = (unsigned char)pos.nChar;
        } else {
            c = (unsigned char)pos.lpText[pos.nRead++];
            pos.nChar = c;
            if (c != 0 && c != '\r' && c != '\n') {
                pp->cHistory[pp->nHistory] = (char)c;
                pp->nHistory = (pp->nHistory + 1) % PP_HISTORY;
            }
        }
        if (c == 0 || c == '\r') continue;
        if (c == '\n') {
            // A level left at its line end has counted that line already; only the line end counts.
            if (!restored) {
                ++pos.nLine;
                pos.nLineStart = pos.nRead + 1;
            }
            ++pp->nLineEnds;
            PPOpenPending(run);
            if (run->nStop != 0) return -1;
            continue;
        }
        // State 1 is a lead byte or backquote, state 2 the character after it. For "`[" the '['
        // arrives in state 2, so PPNextLine copies it instead of starting a command; the next
        // character returns to 0. With nPpOnly 2 the backquote itself is dropped.
        if (pp->nEscape == 2) pp->nEscape = 0;
        if (pp->nEscape == 0) {
            if (!Utf8(run) && IsDBCSLeadByte(c)) {
                pp->nEscape = 1;
            } else if (c == '`') {
                pp->nEscape = 1;
                if (run->nPpOnly == 2) continue;
            }
        } else if (pp->nEscape == 1) {
            pp->nEscape = 2;
        }
        if (pp->nDepth > 0 && pos.bQuote == 0 && pp->nEscape == 0 && c == ' ') continue;
        return 0;
    }
}

namespace {

// Bytes still missing from a UTF-8 sequence cut at the end of the line (0 when whole).
int Utf8Missing(const char* line, int n) {
    for (int k = 0; k < 4 && k < n; ++k) {
        unsigned char b = (unsigned char)line[n - 1 - k];
        if (b >= 0x80 && b <= 0xBF) continue; // continuation
        int need = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
        return need > k + 1 ? need - (k + 1) : 0;
    }
    return 0;
}

} // namespace

// Returns 0 for a line with reading to go on, 1 at the end or on a stop. A result of 1 may still
// come with text, so callers must use the line before testing it. nCarry 1 means the next line's
// first character is already in ppPos.nChar; 2 means command text waits in cCarry.
int PPNextLine(clvars* run, PPPOS* outPos, char* line) {
    // Waiting window messages are served at most every 20 ms: each look at the queue is a round trip
    // to the window system, and a line takes microseconds.
    static DWORD lastPump = 0;
    DWORD now = GetTickCount();
    if (now - lastPump >= 20) {
        lastPump = now;
        PPPumpMessages();
    }
    CLPPVARS* pp = PPV(run);
    if (outPos != nullptr) *outPos = run->ppPos;
    line[0] = 0;
    if (pp == nullptr || run->nStop != 0 || pp->bEnd) return 1;
    int n = 0;
    if (pp->nCarry == 2) {
        memcpy(line, pp->cCarry, pp->nCarryLength);
        n = pp->nCarryLength;
        pp->nCarry = 0;
    }
    PPPOS& pos = run->ppPos;
    for (;;) {
        if (pp->nCarry == 1) {
            pp->nCarry = 0;
        } else if (PPNextChar(run, 0) != 0) {
            line[n] = 0;
            return 1;
        }
        // Line ends are noticed only when the next character arrives. For "ab\n\ncd" the 'c' comes
        // with a count of 2: "ab" is returned and 'c' is held for the next call. Empty lines
        // produce no line.
        if (pp->nLineEnds > 0) {
            pp->nLineEnds = 0;
            if (n > 0) {
                pp->nCarry = 1;
                line[n] = 0;
                return 0;
            }
        }
        // Tested after the line ends, so a last line "ab\n" returns 0 and the next call gives an
        // empty line with 1, while "ab" without a line end returns 1 itself.
        if (pp->bEnd) {
            line[n] = 0;
            return 1;
        }
        char c = (char)pos.nChar;
        if (pos.bSubst && pp->nEscape == 0 && c == '[') {
            int count = 0;
            char text[PP_CARRY_SIZE];
            text[0] = 0;
            PPCommand(run, &count, text);
            if (run->nStop != 0) {
                line[n] = 0;
                return 1;
            }
            // A command's text is not split: if it does not fit, the line ends here and the text
            // opens the next one. Line ends counted during the command are cleared, or the next
            // call would cut the line right after the carried text.
            if (n + count >= PP_LINE_MAX) {
                memcpy(pp->cCarry, text, count);
                pp->nCarryLength = count;
                pp->nCarry = 2;
                pp->nLineEnds = 0;
                line[n] = 0;
                return 0;
            }
            memcpy(line + n, text, count);
            n += count;
            continue;
        }
        if (pos.bSubst && pp->nEscape == 0 && c == ']') {
            PPError(run, 304, "]");
            line[n] = 0;
            return 1;
        }
        line[n++] = c;
        if (n < PP_LINE_MAX) continue;
        // A UTF-8 character is never cut: the rest of its bytes come with this line.
        if (Utf8(run)) {
            // Up to three bytes can follow the full line, plus the terminator, so the caller's
            // buffer must be larger than PP_LINE_MAX.
            int missing = Utf8Missing(line, n);
            while (missing-- > 0) {
                if (PPNextChar(run, 0) != 0 || pp->nLineEnds > 0 || pp->bEnd) break;
                line[n++] = (char)pos.nChar;
            }
            if (pp->nLineEnds > 0 && !pp->bEnd) {
                // The character read belongs to the next line.
                pp->nLineEnds = 0;
                pp->nCarry = 1;
            }
        }
        line[n] = 0;
        return 0;
    }
}

// PPLangEnd comes first, while lpPP is still set. Unused level slots hold null, which free
// accepts. Clearing lpPP makes a second call do nothing and lets PPInit start afresh.
int PPEnd(clvars* run) {
    CLPPVARS* pp = PPV(run);
    if (pp == nullptr) return 0;
    PPLangEnd(run);
    for (int n = 1; n <= pp->nScripts; ++n)
        free(pp->script[n].lpText);
    for (int i = 0; i <= CLPPMAXINSLEVEL; ++i)
        free(pp->level[i].lpOwned);
    free(pp);
    run->lpPP = nullptr;
    return 0;
}

int PPOnlyRun(clvars* run) {
    RunListLine(run, LIST_SUMMARY, "Pre-process only startup");
    RunStatusText(run, 2, "Create");
    char name[MAX_PATH + 20];
    lstrcpynA(name, lpads->szScriptPath, MAX_PATH + 1);
    RemoveExtension(name);
    // The path has at most 260 characters and the suffix 11, so with the terminator 272 of the 280
    // bytes are used.
    strcat(name, " Output.txt");
    DeleteFileA(name);
    HANDLE out = INVALID_HANDLE_VALUE;
    bool done = false;
    int textKind = Utf8(run) ? TEXT_UTF8 : TEXT_LOCALE;
    int fileKind = run->nOutputEncoding > 0 ? run->nOutputEncoding : TEXT_UTF8;
    if (RunCreateFile(run, name, fileKind, 0, &out) == 0) {
        RunStatusText(run, 2, "Allocate");
        int r = PPInit(run);
        if (r == 0) {
            RunStatusText(run, 2, "Script");
            r = PPOpenScript(run, 1, lpads->szScriptPath);
            if (r == 0 && PPV(run)->nScripts == 0) {
                PPError(run, 117, lpads->szScriptPath);
                r = -1;
            }
        }
        if (r == 0) {
            char line[PP_LINE_SIZE];
            bool failed = false;
            if (run->nPpOnly == 2) {
                RunStatusText(run, 2, "Control");
                // Reading ahead for the end of the control section moves these values, so they are
                // kept to read the script again from the start if that line never comes. When it
                // is found, output starts with the line after it.
                PPPOS saved = run->ppPos;
                CLPPVARS* pp = PPV(run);
                int carry = pp->nCarry, ends = pp->nLineEnds, level = pp->nLevel, escape = pp->nEscape;
                bool found = false;
                for (;;) {
                    int end = PPNextLine(run, nullptr, line);
                    char squeezed[PP_LINE_SIZE];
                    strcpy(squeezed, line);
                    RemoveBlanks(squeezed);
                    // Only the first 13 characters are compared, in any case, so text may follow
                    // the word. The test comes before the end test because the last line can
                    // arrive together with result 1.
                    if (_strnicmp(squeezed, "FINISHCONTROL", 13) == 0) {
                        found = true;
                        break;
                    }
                    if (end != 0 || run->nStop != 0) break;
                }
                if (!found && run->nStop == 0) {
                    // Nothing is dropped when the script has no control section.
                    run->ppPos = saved;
                    pp->nCarry = carry;
                    pp->nLineEnds = ends;
                    pp->nLevel = level;
                    pp->nEscape = escape;
                    pp->bEnd = 0;
                }
            }
            RunStatusText(run, 2, "Progress");
            std::string buffer;
            auto flush = [&]() {
                // Nothing to write counts as success, so the last flush after the loop is harmless
                // when the buffer has just been emptied.
                if (buffer.empty()) return true;
                bool ok =
                    RunWriteText(run, out, name, textKind, fileKind, buffer.data(), (int)buffer.size()) == 0;
                buffer.clear();
                return ok;
            };
            for (;;) {
                if (run->nStop != 0) break;
                int end = PPNextLine(run, nullptr, line);
                if (line[0] != 0) {
                    buffer += line;
                    buffer += "\r\n";
                }
                // Text is collected to about 47000 bytes per write; with bInfo set each round
                // writes what it has.
                if ((run->bInfo || buffer.size() > 46990) && !flush()) {
                    failed = true;
                    break;
                }
                if (end != 0) break;
            }
            if (!failed && !flush()) failed = true;
            done = !failed && run->nStop == 0;
        }
        RunStatusText(run, 2, "Deallocate");
        CloseHandle(out);
    }
    PPEnd(run);
    RunStatusText(run, 1, "");
    RunStatusText(run, 2, "");
    if (done) {
        RunListLine(run, LIST_SUMMARY, "Pre-process finished");
        return 0;
    }
    RunListLine(run, LIST_SUMMARY, "Pre-process not completed successfully");
    // A stop code already set is kept, since it tells why the run ended; CL_FAILED is only for
    // failures that set none.
    if (run->nStop == 0) run->nStop = CL_FAILED;
    return -1;
}
