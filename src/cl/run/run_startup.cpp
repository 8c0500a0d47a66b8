// Run start-up: the RCP words of the RCP text and of the script's control section, the script text,
// its title and stage header; the message pump with the stop test.
#include "cl/run/run_startup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cl/run/cl_messages.h"
#include "cl/run/data_files.h"
#include "cl/run/rcp.h"
#include "cl/run/rcp_control.h"
#include "cl/run/rcp_startup.h"
#include "cl/run/rcp_words.h"
#include "cl/run/run_files.h"
#include "common/paths.h"

namespace {

enum : int {
    CL_FILE_NOT_FOUND = 59,
    CL_NO_START = 136,
    CL_DUPLICATE_HEADER = 137,
    CL_NO_FINISH = 139,
    MSG_NO_MEMORY = 102,
    TITLE_MAX = 256,
    LINE_MAX_LOOK = 2000,
    SCAN_LINE = 8192,
};

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

void TrimRight(std::string& s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
}

// The full path of script: ".stp" when there is no extension, joined to the script folder when
// relative, into the run's and the application record's script path. False when the result does
// not fit the path field.
bool PrepareScriptPath(ADS* ads, clvars* run, const char* script) {
    std::string path = script;
    size_t slash = path.find_last_of("\\/:");
    size_t point = path.rfind('.');
    if (point == std::string::npos || (slash != std::string::npos && point < slash)) path += ".stp";
    bool full =
        (path.size() >= 2 && path[1] == ':') || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
    if (!full && run->szScriptDir[0] != 0) {
        std::string dir = run->szScriptDir;
        if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
        path = dir + path;
    }
    if (path.size() > PATH_LENGTH) return false;
    strcpy(ads->szScriptPath, path.c_str());
    strcpy(run->szScriptPath, path.c_str());
    slash = path.find_last_of("\\/");
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    snprintf(run->szScriptDir, sizeof run->szScriptDir, "%s", dir.c_str());
    snprintf(run->szScriptName, sizeof run->szScriptName, "%s", name.c_str());
    return true;
}

// Whether one of the first 100 lines of the text (comment lines aside) begins with UNITEXT.
bool HeadSaysUnitext(const char* s, int length) {
    int position = 0;
    std::vector<char> line(LINE_MAX_LOOK + 1);
    for (int n = 0; n < 100; ++n) {
        int got = RunNextLine(s, length, &position, line.data(), LINE_MAX_LOOK);
        if (got < 0) break;
        if (line[0] == '!') continue;
        if (Upper(std::string(line.data(), (size_t)(got < 7 ? got : 7))) == "UNITEXT") return true;
    }
    return false;
}

// Reads the script: UTF-8 when one of its first 100 lines begins with UNITEXT, else the locale text.
int ReadScript(ADS* ads, clvars* run) {
    void* text = nullptr;
    int length = ReadWholeFileCL(run, ads->szScriptPath, TEXT_UTF8, &text);
    if (length < 1) {
        free(text);
        if (length == 0) RunErrorMessage(run, 117, ads->szScriptPath);
        return -1;
    }
    // A NUL would end the script there: the script is refused, naming where.
    char fault[200];
    if (RunTextFault(ads->szScriptPath, static_cast<const char*>(text), length, fault, sizeof fault) != 0) {
        free(text);
        RunListLine(run, LIST_MESSAGE, (std::string(ads->szScriptPath) + " " + fault).c_str());
        return -1;
    }
    if (HeadSaysUnitext(static_cast<const char*>(text), length)) {
        run->lpScript = static_cast<char*>(text);
        run->nScriptLength = length;
        run->bUnitext = 1;
        return 0;
    }
    FreeHeapCL(nullptr, &text);
    length = ReadWholeFileCL(run, ads->szScriptPath, TEXT_LOCALE, &text);
    if (length < 1) {
        free(text);
        return -1;
    }
    run->lpScript = static_cast<char*>(text);
    run->nScriptLength = length;
    return 0;
}

// Judges one comma-ended item of the control section. Returns 1 when the scan ends, -1 on failure.
int JudgeItem(HWND owner, int step, CLPENTRY* clp, ADS* ads, int& state, const std::string& item, bool utf8) {
    if (state == 1) {
        if (!StartsWith(item, "STARTCONTROL")) {
            LogErrorNumberCL(ads, CL_NO_START);
            return -1;
        }
        state = 2;
        return 0;
    }
    if (StartsWith(item, "FINISHCONTROL")) {
        state = 4;
        return clp[RCP_PPONLY].nState != 0 ? 1 : 0;
    }
    if (state == 4) {
        // Preprocessor text may come before the first stage (commands, a subroutine's body): the
        // first item whose text after its last ']' begins with a stage word gives the stage.
        const size_t close = item.rfind(']');
        const std::string head = close == std::string::npos ? item : item.substr(close + 1);
        static const struct {
            const char* head;
            int16_t kind;
        } kStages[] = {{"STARTDATA", 1},  {"STARTTABLES", 2}, {"STARTMANIP", 3},
                       {"STARTPRINT", 4}, {"STARTSHEET", 5},  {"STARTDECK", 6}};
        for (const auto& stage : kStages) {
            if (StartsWith(head, stage.head)) {
                ads->nStageKind = stage.kind;
                if (stage.kind == 1 && head.compare(9, 8, "(NOREAD)") == 0) ads->bNoRead = 1;
                return 1;
            }
        }
        return 0;
    }
    // A faulty RCP stops the run: it would otherwise go on under settings it was not given.
    if (item.size() <= 1) return 0;
    // The names of a UTF-8 script in the form the file functions take.
    std::string word = item.substr(0, item.size() - 1);
    if (utf8) word = RCPWordFromUTF8CL(CurrentRunCL(ads)->szScriptDir, word.c_str());
    if (RCPWordCL(owner, step, clp, word.c_str()) != 0 && step == 2) return -1;
    return 0;
}

// Scans the control section of the script text; 0 or -1.
int ScanControl(HWND owner, int step, CLPENTRY* clp, ADS* ads, clvars* run) {
    int state = 0;
    int position = 0;
    std::string item;
    std::vector<char> buffer(SCAN_LINE);
    int counted = 0, lineNumber = 1; // the line the scan is in, for the reports
    const bool utf8 = HeadSaysUnitext(run->lpScript, run->nScriptLength);
    for (;;) {
        const int start = position;
        int got = RunNextLine(run->lpScript, run->nScriptLength, &position, buffer.data(), SCAN_LINE);
        if (got < 0) break;
        for (; counted < start && counted < run->nScriptLength; ++counted) {
            const char c = run->lpScript[counted];
            if (c == '\n' ||
                (c == '\r' && (counted + 1 >= run->nScriptLength || run->lpScript[counted + 1] != '\n')))
                ++lineNumber;
        }
        std::string line(buffer.data(), (size_t)got);
        if (!line.empty() && line[0] == '!') continue;
        TrimRight(line);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        TrimRight(line);
        if (line.empty()) continue;
        // Quotes, doubled brackets and trailing comments.
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (c == '\'') {
                quoted = !quoted;
            } else if (c == '[' && i + 1 < line.size() && line[i + 1] == '[') {
                line[i] = ' ';
            } else if (c == ']' && i + 1 < line.size() && line[i + 1] == ']') {
                line[i + 1] = ' ';
                ++i;
            } else if (c == '!' && !quoted) {
                line.resize(i);
                break;
            }
        }
        TrimRight(line);
        if (line.empty()) continue;
        if (state == 0) state = 1;

        if (state >= 2 && line[0] == '*') {
            if (state != 2) {
                LogErrorNumberCL(ads, CL_DUPLICATE_HEADER);
                return -1;
            }
            std::string title = line.substr(1, TITLE_MAX);
            TrimRight(title);
            strcpy(ads->szTitle, title.c_str());
            ShowRunTitleCL(nullptr, ads->szTitle);
            state = 3;
            continue;
        }
        quoted = false;
        for (char c : line) {
            if (c == '\'') {
                quoted = !quoted;
                continue;
            }
            if (quoted) {
                item += c;
                continue;
            }
            if (c == ' ' || c == '!') continue;
            item += (char)toupper((unsigned char)c);
            if (c != ',') continue;
            int judged = JudgeItem(owner, step, clp, ads, state, item, utf8);
            item.clear();
            if (judged < 0) {
                char where[40];
                snprintf(where, sizeof where, " line %d", lineNumber);
                RunListLine(
                    run, LIST_MESSAGE,
                    (std::string(ads->szScriptPath) + where + ": the control section stops the run here")
                        .c_str());
                return -1;
            }
            if (judged > 0) return 0;
        }
    }
    if (state == 4) return 0;
    FreeHeapCL(nullptr, reinterpret_cast<void**>(&run->lpScript));
    run->nScriptLength = 0;
    LogErrorNumberCL(ads, CL_NO_FINISH);
    return -1;
}

// Background running asked for by a HERE entry that does not begin with 'H'.
void HereToBackground(clvars* run, const CLPENTRY* clp) {
    if (run->nBackground == 0 && clp[RCP_HERE].nState != 0 && clp[RCP_HERE].szText[0] != 'H')
        run->nBackground = 1;
}

int StartupBody(HWND owner, int step, const char* rcpText, ADS* ads, clvars* run, CLPENTRY* clp) {
    ads->szTitle[0] = 0;
    ShowRunTitleCL(nullptr, "");
    char** words = nullptr;
    int count = SplitRCPWordsCL(rcpText, &words);
    int faulty = 0;
    for (int i = 0; i < count; ++i)
        faulty += RCPWordCL(owner, step, clp, words[i]) != 0;
    FreeRCPWordsCL(words, count);
    if (faulty > 0 && step == 2) return -1;
    HereToBackground(run, clp);
    if (run->nStop != CL_RUNNING) return -1;

    // A missing script is reported by the driver once its log is open.
    bool missing = run->lpScript == nullptr && step == 1 && !RunFileExists(ads->szScriptPath);
    if (!missing) {
        if (run->lpScript == nullptr && ReadScript(ads, run) != 0) return -1;
        if (clp[RCP_PPONLY].nState != 0) {
            clp[RCP_STEPS].nState = 1;
            strcpy(clp[RCP_STEPS].szText, "C");
        } else if (ScanControl(owner, step, clp, ads, run) != 0) {
            return -1;
        }
    }
    HereToBackground(run, clp);
    if (run->nStop != CL_RUNNING) return -1;
    if (step == 0) {
        LookRCPsCL(owner, clp);
        ShowRunTitleCL(nullptr, ads->szTitle);
        return 0;
    }
    return step == 1 ? StartupRCPsCL(owner, clp) : ControlRCPsCL(owner, clp);
}

} // namespace

int SplitRCPWordsCL(const char* text, char*** words) {
    *words = nullptr;
    if (text == nullptr) return 0;
    std::vector<std::string> found;
    size_t length = strlen(text);
    size_t at = 0;
    for (;;) {
        while (at < length && (text[at] == ' ' || text[at] == '/'))
            ++at;
        if (at >= length) break;
        const char* blank = strchr(text + at, ' ');
        const char* quote = strchr(text + at, '"');
        std::string word;
        if (quote == nullptr || (blank != nullptr && blank < quote)) {
            size_t end = blank != nullptr ? (size_t)(blank - text) : length;
            word.assign(text + at, end - at);
            at = end;
        } else {
            word.assign(text + at, (size_t)(quote - text) - at);
            const char* close = strchr(quote + 1, '"');
            if (close == nullptr) {
                word.append(quote + 1);
                at = length;
            } else {
                word.append(quote + 1, (size_t)(close - quote - 1));
                at = (size_t)(close - text) + 1;
            }
        }
        TrimRight(word);
        found.push_back(word);
    }
    if (found.empty()) return 0;
    *words = static_cast<char**>(calloc(found.size(), sizeof(char*)));
    if (*words == nullptr) return 0;
    for (size_t i = 0; i < found.size(); ++i)
        (*words)[i] = _strdup(found[i].c_str());
    return (int)found.size();
}

void FreeRCPWordsCL(char** words, int count) {
    if (words == nullptr) return;
    for (int i = 0; i < count; ++i)
        free(words[i]);
    free(words);
}

int StartupCL(HWND owner, int step, const char* rcpText) {
    ADS* ads = lpads;
    clvars* run = CurrentRunCL(ads);
    if (run == nullptr) return -1;
    ads->nStageKind = 0;
    ads->bNoRead = 0;
    if (step == 0 || step == 1) {
        // the run's own script (a look-only start-up has the application record's)
        if (!PrepareScriptPath(ads, run, step == 1 ? run->szScriptPath : ads->szScriptPath)) {
            LogErrorCL(ads, CL_FILE_NOT_FOUND, ads->szScriptPath, 64);
            return -1;
        }
        char device[8];
        if (RunDeviceName(ads->szScriptPath, device)) {
            RunListLine(run, LIST_MESSAGE,
                        ("The script is named " + std::string(device) +
                         ", a name the system reserves for a device: please give it another name")
                            .c_str());
            return -1;
        }
        run->nStop = CL_RUNNING;
        FreeDataListsCL(ads);
        ads->bDataHeadingA = ads->bDataHeadingB = 0;
    } else {
        char line[200];
        snprintf(line, sizeof line, "%s version %s startup", run->szDialect, ads->szVersion);
        RunListLine(run, LIST_SUMMARY, line);
        RunListLine(run, LIST_SUMMARY, ads->szScriptPath);
    }

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(CLPENTRY) * RCP_ENTRIES);
    CLPENTRY* clp = block != nullptr ? static_cast<CLPENTRY*>(GlobalLock(block)) : nullptr;
    if (clp == nullptr) {
        if (block != nullptr) GlobalFree(block);
        MessageTextCL(owner, MSG_NO_MEMORY, "Parameter buffer", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    int result = StartupBody(owner, step, rcpText, ads, run, clp);
    if (result == 0 && run->nStop != CL_RUNNING) result = -1;
    if (result == 0 && step != 0) {
        run->bInfo = run->bInfoCopy = ads->bInfo;
        if (step == 2) {
            char line[200];
            snprintf(line, sizeof line, "%s version %s startup completed", run->szDialect, ads->szVersion);
            RunListLine(run, LIST_SUMMARY, line);
        }
    }
    GlobalUnlock(block);
    FreeGlobalCL(owner, &block, "hglbCLP");
    return result;
}

int CheckStopCL() {
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr) return 0;
    if (run->nStop == CL_STOPPED) return CL_STOPPED;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return run->nStop;
}

int FreeGlobalCL(HWND owner, HGLOBAL* handle, const char* label) {
    if (handle == nullptr || *handle == nullptr) return 0;
    if ((GlobalFlags(*handle) & GMEM_LOCKCOUNT) != 0)
        MessageTextCL(owner, 98, label, MB_OK | MB_ICONEXCLAMATION);
    GlobalFree(*handle);
    *handle = nullptr;
    return 0;
}
