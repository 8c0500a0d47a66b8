// CL messages, error boxes and the run listing and log.
#include "cl/run/cl_messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "cl/run/run_files.h"
#include "common/file_bytes.h"
#include "common/messages.h"

namespace {

enum : int { TITLE_MAX = 256 }; // characters of the run title

const char* const kLogPrefix[4] = {"  ", "  ", ">>", "= "};
const wchar_t* const kLogPrefixW[4] = {L"  ", L"  ", L">>", L"= "};
const wchar_t* const kShowPrefix[4] = {L"..\t", L" \t", L">>\t", L"=\t"};

const wchar_t kSeeLog[] = L">>>> see log file for complete listing";

// Set while the log is being written, so that a failure reported from inside the write does not
// write to the log again.
bool g_inLogWrite = false;

HINSTANCE ResourceModule(clvars* run) {
    if (run != nullptr && run->hResInstance != nullptr) return run->hResInstance;
    return GetModuleHandleA(nullptr);
}

int ClampKind(int kind) {
    return kind < 0 || kind > 3 ? LIST_NORMAL : kind;
}

// Copies at most max characters of src to the end of dst.
void AppendCut(std::string& dst, const char* src, size_t max) {
    if (src == nullptr) return;
    size_t len = strlen(src);
    dst.append(src, len < max ? len : max);
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void WriteMessageLine(clvars* run, const char* text) {
    if (run != nullptr && text != nullptr) RunListLine(run, LIST_MESSAGE, text);
}

bool HasPrefix(HWND list, int index, const wchar_t* prefix) {
    int len = (int)SendMessageW(list, LB_GETTEXTLEN, index, 0);
    if (len == LB_ERR) return false;
    size_t plen = wcslen(prefix);
    if ((size_t)len < plen) return false;
    std::wstring text((size_t)len + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, index, (LPARAM)text.data());
    return wcsncmp(text.c_str(), prefix, plen) == 0;
}

// Deletes up to max lines of one kind, searching from the top.
void DeleteLines(clvars* run, HWND list, int kind, int max) {
    int deleted = 0;
    int index = 0;
    while (deleted < max) {
        int count = (int)SendMessageW(list, LB_GETCOUNT, 0, 0);
        if (index >= count) break;
        if (HasPrefix(list, index, kShowPrefix[kind])) {
            SendMessageW(list, LB_DELETESTRING, index, 0);
            ++deleted;
            --run->nListCount[kind];
        } else {
            ++index;
        }
    }
}

// Message lines: walk the first 500 and keep only the earliest 201 of them.
void ThinMessages(clvars* run, HWND list) {
    int seen = 0;
    int index = 0;
    while (seen < 500) {
        int count = (int)SendMessageW(list, LB_GETCOUNT, 0, 0);
        if (index >= count) break;
        if (!HasPrefix(list, index, kShowPrefix[LIST_MESSAGE])) {
            ++index;
            continue;
        }
        ++seen;
        if (seen > 201) {
            SendMessageW(list, LB_DELETESTRING, index, 0);
            --run->nListCount[LIST_MESSAGE];
        } else {
            ++index;
        }
    }
}

void ShowInListWindow(clvars* run, const wchar_t* line) {
    HWND list = run->hwndList;
    if (list == nullptr || !IsWindow(list)) return;
    int c = (int)SendMessageW(list, LB_GETCOUNT, 0, 0);
    int t = (int)SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)line);
    bool thinned = false;
    bool wasVisible = (GetWindowLongPtrW(list, GWL_STYLE) & WS_VISIBLE) != 0;
    if (c > CL_LIST_LIMIT) {
        thinned = true;
        if (wasVisible) ShowWindow(list, SW_HIDE);
        if (run->bFirstThinning) {
            run->bFirstThinning = 0;
            SendMessageW(list, LB_INSERTSTRING, 0, (LPARAM)kSeeLog);
        }
        if (run->nListCount[LIST_DETAIL] > 500) DeleteLines(run, list, LIST_DETAIL, 250);
        if (run->nListCount[LIST_NORMAL] > 500) DeleteLines(run, list, LIST_NORMAL, 250);
        if (run->nListCount[LIST_MESSAGE] > 1000) ThinMessages(run, list);
        if (run->nListCount[LIST_SUMMARY] > 500) DeleteLines(run, list, LIST_SUMMARY, 250);
    }
    if (t >= c - run->nVisibleLines) {
        int count = (int)SendMessageW(list, LB_GETCOUNT, 0, 0);
        int top = count - run->nVisibleLines + 1;
        SendMessageW(list, LB_SETTOPINDEX, top < 0 ? 0 : top, 0);
    }
    if (thinned && wasVisible) ShowWindow(list, SW_SHOW);
}

// Wide form of a narrow text of the run (UTF-8 under UNITEXT, else the locale code page). A UNITEXT
// line that is not UTF-8 names a file in the locale's form (the form the file functions take).
std::wstring Widen(clvars* run, const char* text) {
    int len = (int)strlen(text);
    if (len == 0) return std::wstring();
    if (run != nullptr && run->bUnitext &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, len, nullptr, 0) <= 0)
        return RunWideName(text);
    UINT cp = run != nullptr && run->bUnitext ? CP_UTF8 : CP_ACP;
    int need = MultiByteToWideChar(cp, 0, text, len, nullptr, 0);
    std::wstring w((size_t)(need > 0 ? need : 0), L'\0');
    if (need > 0) MultiByteToWideChar(cp, 0, text, len, w.data(), need);
    RunExpandStandIns(w);
    return w;
}

const char* ErrorTitle(ADS* ads) {
    int mode = ads != nullptr ? ads->nCLMode : 0;
    if (mode == 'I') return "TenvaleCL error";
    if (mode == 'H') return "KESCL error";
    return "ZARPO CL error";
}

// The error line of CL message n, cut to the columns, without trailing blanks.
std::string ErrorLineText(ADS* ads, int n, int columns) {
    char field[256];
    ErrorLineCL(ads, n, field, columns);
    return TrimRight(std::string(field, (size_t)columns));
}

int LogLine(ADS* ads, HWND owner, const char* text, int length, int n, int columns) {
    std::string first;
    if (text != nullptr && length > 0) {
        size_t len = strnlen(text, (size_t)length);
        first = TrimRight(std::string(text, len));
    }
    std::string line = ErrorLineText(ads, n, columns);
    ErrorBoxCL(owner, 0, first.c_str(), line.c_str());
    return 0;
}

} // namespace

HWND RunBoxOwner(clvars* run) {
    if (run != nullptr && run->hwndBoxOwner != nullptr) return run->hwndBoxOwner;
    return GetFocus();
}

namespace {
// A box stands over the window the run shows (its run box or display window) rather than over the
// program's main window, which the run's window may cover; without an owner it takes the run's.
HWND BoxOwner(clvars* run, HWND owner) {
    if (run != nullptr && run->hwndBoxOwner != nullptr &&
        (owner == nullptr || (lpads != nullptr && owner == lpads->hwndMain)))
        return run->hwndBoxOwner;
    return owner != nullptr ? owner : RunBoxOwner(run);
}
} // namespace

int RunListLineW(clvars* run, int kind, const wchar_t* text) {
    if (run == nullptr) return -1;
    DWORD lastError = GetLastError(); // callers report the system's reason after listing lines
    kind = ClampKind(kind);
    if (text == nullptr) text = L"";
    size_t len = wcsnlen(text, CL_LINE_MAX);
    int result = 0;

    wchar_t line[CL_LINE_MAX + 8];
    if (run->hLog != nullptr && run->hLog != INVALID_HANDLE_VALUE && !g_inLogWrite) {
        wcscpy(line, kLogPrefixW[kind]);
        size_t at = wcslen(line);
        wmemcpy(line + at, text, len);
        at += len;
        line[at++] = L'\r';
        line[at++] = L'\n';
        line[at] = 0;
        g_inLogWrite = true;
        if (RunWriteText(run, run->hLog, run->szLogFile, TEXT_UTF16, TEXT_UTF8, line, (int)at) != 0)
            result = -1;
        g_inLogWrite = false;
        if (run->bInfo && kind == LIST_MESSAGE && run->hLog != INVALID_HANDLE_VALUE)
            FlushFileBuffers(run->hLog);
    }

    if (run->nBackground == 0 || run->nBackground == 3) {
        wcscpy(line, kShowPrefix[kind]);
        size_t at = wcslen(line);
        wmemcpy(line + at, text, len);
        line[at + len] = 0;
        ++run->nListCount[kind];
        if (run->nBackground == 3) {
            int chars = (int)(at + len);
            if (chars > 2996) chars = 2996;
            char narrow[2996 * 2 + 2];
            int bytes =
                WideCharToMultiByte(CP_ACP, 0, line, chars, narrow, sizeof narrow - 1, nullptr, nullptr);
            narrow[bytes > 0 ? bytes : 0] = 0;
            OutputLine(narrow);
        } else {
            ShowInListWindow(run, line);
        }
    }
    SetLastError(lastError);
    return result;
}

int RunListLine(clvars* run, int kind, const char* text) {
    if (run == nullptr) return -1;
    DWORD lastError = GetLastError();
    std::wstring wide = Widen(run, text != nullptr ? text : "");
    if (wide.size() > CL_LINE_MAX) wide.resize(CL_LINE_MAX);
    SetLastError(lastError);
    return RunListLineW(run, kind, wide.c_str());
}

int RunListLong(clvars* run, int kind, const char* label, int32_t value) {
    char line[CL_LINE_MAX + 1];
    snprintf(line, sizeof line, "%s %ld", label != nullptr ? label : "", (long)value);
    return RunListLine(run, kind, line);
}

int RunListDouble(clvars* run, int kind, const char* label, double value) {
    char line[CL_LINE_MAX + 1];
    snprintf(line, sizeof line, "%s %lf", label != nullptr ? label : "", value);
    return RunListLine(run, kind, line);
}

int ListLongCL(HWND, int kind, const char* label, int32_t value) {
    return RunListLong(CurrentRunCL(lpads), kind, label, value);
}

void StatusTextCL(HWND, int n, const char* text) {
    RunStatusText(CurrentRunCL(lpads), n, text);
}

void RunListReset(clvars* run) {
    if (run == nullptr) return;
    if (run->nBackground == 3) {
        OutputLine("\t(background run)");
    } else if (run->hwndList != nullptr && IsWindow(run->hwndList)) {
        HWND list = run->hwndList;
        SendMessageW(list, LB_RESETCONTENT, 0, 0);
        if (run->nBackground != 0) {
            SendMessageW(list, LB_INITSTORAGE, CL_LIST_LIMIT, 25000);
            SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)L"\t{top}");
        } else {
            SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)L"\t{background}");
        }
        RECT rc;
        GetClientRect(list, &rc);
        int height = (int)SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
        run->nVisibleLines = height > 0 ? (rc.bottom - rc.top) / height : 3;
    }
    for (int& count : run->nListCount)
        count = 0;
    run->bFirstThinning = 1;
}

void RunListStamp(clvars* run) {
    if (run == nullptr) return;
    RunListLineW(run, LIST_NORMAL, L"");
    wchar_t date[80] = L"";
    wchar_t time[80] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 80);
    GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, nullptr, time, 80);
    wchar_t line[200];
    swprintf(line, 200, L"----- %ls %ls", date, time);
    RunListLineW(run, LIST_SUMMARY, line);
}

void RunStatusText(clvars* run, int n, const char* text) {
    if (run == nullptr || n < 0 || n > 2) return;
    if (run->nBackground == 3) return;
    HWND status = n == 0 ? run->hwndStatus0 : n == 1 ? run->hwndStatus1 : run->hwndStatus2;
    if (status != nullptr) {
        std::wstring wide = Widen(run, text != nullptr ? text : "");
        SetWindowTextW(status, wide.c_str());
    }
    if (run->bInfo && text != nullptr && n >= 1) RunListLine(run, LIST_DETAIL, text);
}

void PhaseTextCL(HWND, const char* text) {
    clvars* run = CurrentRunCL(lpads);
    if (run != nullptr && run->hwndPhase != nullptr)
        SetWindowTextA(run->hwndPhase, text != nullptr ? text : "");
}

void RunWindowTitle(clvars* run, HWND hwnd, const char* text) {
    if (run == nullptr || hwnd == nullptr) return;
    char old[398] = "";
    GetWindowTextA(hwnd, old, sizeof old);
    std::string title(old);
    size_t dialectLen = strlen(run->szDialect);
    if (title.compare(0, dialectLen, run->szDialect) != 0)
        title = std::string(run->szDialect) + " - " + title;
    std::string part;
    AppendCut(part, text, 100);
    size_t brace = title.find('{');
    if (brace == std::string::npos) {
        if (part.empty()) return;
        title += "  {" + part + "}";
    } else if (!part.empty()) {
        title = title.substr(0, brace) + "{" + part + "}";
    } else {
        title.resize(brace < 2 ? brace : brace - 2);
    }
    SetWindowTextA(hwnd, title.c_str());
}

void ShowRunTitleCL(HWND, const char* text) {
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr || run->hwndTitle == nullptr) return;
    wchar_t wide[TITLE_MAX + 1];
    RunStringToWide(run, text != nullptr ? text : "", wide, TITLE_MAX + 1);
    SetWindowTextW(run->hwndTitle, wide);
}

int MessageLoadCL(int n, char* buffer, int size) {
    return MessageGetText(n, buffer, size);
}

namespace {
std::string MessageLine(int n) {
    char text[1001];
    MessageLoadCL(n, text, sizeof text);
    char number[16];
    snprintf(number, sizeof number, "M%05u ", (unsigned)n);
    return std::string(number) + text;
}
} // namespace

int MessageCL(HWND owner, int n, UINT type) {
    clvars* run = CurrentRunCL(lpads);
    if (run != nullptr) RunListLine(run, (type & 0x20) ? LIST_NORMAL : LIST_MESSAGE, MessageLine(n).c_str());
    if (RunInBackground(run)) return 0;
    return MessageShow(BoxOwner(run, owner), n, type);
}

int MessageFileCL(HWND owner, int n, const char* file, UINT type) {
    DWORD err = GetLastError();
    clvars* run = CurrentRunCL(lpads);
    if (run != nullptr) {
        RunListLine(run, LIST_MESSAGE, file != nullptr ? file : "");
        char reason[600];
        SetLastError(err);
        RunSystemText(run, reason, sizeof reason);
        if (reason[0]) RunListLine(run, LIST_MESSAGE, reason);
        RunListLine(run, LIST_MESSAGE, MessageLine(n).c_str());
    }
    if (RunInBackground(run)) return 0;
    SetLastError(err);
    return MessageShowFile(BoxOwner(run, owner), n, file, type);
}

int MessageTextCL(HWND owner, int n, const char* extra, UINT type) {
    clvars* run = CurrentRunCL(lpads);
    if (run != nullptr) {
        RunListLine(run, LIST_MESSAGE, extra != nullptr ? extra : "");
        RunListLine(run, (type & 0x20) ? LIST_NORMAL : LIST_MESSAGE, MessageLine(n).c_str());
    }
    if (RunInBackground(run)) return 0;
    return MessageShowText(BoxOwner(run, owner), n, extra, type | MB_SYSTEMMODAL);
}

int ErrorLineCL(ADS* ads, int n, char* field, int width) {
    if (field == nullptr || width <= 0) return -1;
    memset(field, ' ', (size_t)width);
    char text[1024] = "";
    int len = 0;
    if (n >= 0) len = LoadStringA(ResourceModule(CurrentRunCL(ads)), 34000 + n, text, sizeof text);
    std::string line;
    int result = 0;
    char number[16];
    snprintf(number, sizeof number, "%03d", n);
    if (len <= 0) {
        line = std::string("P ") + number + "   Unknown error";
        result = -1;
    } else {
        line.push_back(text[0]);
        line += " ";
        line += number;
        line += " ";
        if (len > 2) line += text + 2;
    }
    memcpy(field, line.data(), line.size() < (size_t)width ? line.size() : (size_t)width);
    return result;
}

int ErrorBoxCL(HWND owner, int ask, const char* text1, const char* text2) {
    clvars* run = CurrentRunCL(lpads);
    if (run != nullptr) {
        if (text1 != nullptr && *text1) RunListLine(run, LIST_MESSAGE, text1);
        if (text2 != nullptr && *text2) RunListLine(run, LIST_MESSAGE, text2);
    }
    if (!ask || RunInBackground(run)) return 0;
    std::string box;
    AppendCut(box, text1, 1022);
    box += "\r\n";
    AppendCut(box, text2, 1024 - box.size());
    int button = ShowMessageBox(BoxOwner(run, owner), box.c_str(), ErrorTitle(lpads),
                                MB_OKCANCEL | MB_ICONEXCLAMATION);
    if (button == IDCANCEL && run != nullptr) run->nStop = CL_STOPPED;
    return button;
}

int LogErrorCL(ADS* ads, int n, const char* text, int length) {
    return LogLine(ads, ads != nullptr ? ads->hwndMain : nullptr, text, length, n, 78);
}

int LogErrorNumberCL(ADS* ads, int n) {
    return LogLine(ads, nullptr, nullptr, 0, n, 78);
}

int ReportErrorCL(HWND hwnd, int n, const char* text, int length) {
    return LogLine(lpads, hwnd, text, length, n, 80);
}

int ReportErrorNumberCL(HWND hwnd, int n) {
    return LogLine(lpads, hwnd, nullptr, 0, n, 80);
}

int RunMessageText(clvars* run, int n, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = 0;
    int len = 0;
    if (n >= 1 && n <= 9999) len = LoadStringA(ResourceModule(run), 50000 + n, buffer, size);
    if (len > 0) return len;
    if (size < 40)
        snprintf(buffer, size, "!");
    else
        snprintf(buffer, size, "!!! string %04d not found !!!", n);
    return (int)strlen(buffer);
}

void RunSystemText(clvars*, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    DWORD err = GetLastError();
    buffer[0] = 0;
    // No error: no reason (the system's text for 0 is "Success.").
    if (err == ERROR_SUCCESS) return;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, (DWORD)size, nullptr);
    if (n == 0) snprintf(buffer, size, "System error %lu", (unsigned long)err);
    size_t len = strlen(buffer);
    while (len > 0 && (buffer[len - 1] == '\r' || buffer[len - 1] == '\n' || buffer[len - 1] == ' '))
        buffer[--len] = 0;
    SetLastError(err);
}

void RunTitleCL(clvars* run, int n, const char* label, char* title) {
    std::string t;
    if (run != nullptr) {
        t = run->szDialect;
        t += " ";
        t += run->szVersion;
    }
    if (label != nullptr && *label) {
        t += " ";
        AppendCut(t, label, 100);
    }
    if (n > 0) {
        char number[16];
        snprintf(number, sizeof number, " %04d", n);
        t += number;
    }
    if (t.size() >= CL_TITLE_SIZE) t.resize(CL_TITLE_SIZE - 1);
    strcpy(title, t.c_str());
    WriteMessageLine(run, title);
}

namespace {

// The text of message n for a box, at most size - 1 characters; the title (with the label) and the
// message are written to the message lines first.
std::string BoxMessage(clvars* run, int n, const char* label, char* title, int size) {
    RunTitleCL(run, n, label, title);
    std::vector<char> message((size_t)size, 0);
    RunMessageText(run, n, message.data(), size);
    WriteMessageLine(run, message.data());
    return message.data();
}

} // namespace

int RunErrorMessage(clvars* run, int n, const char* text) {
    char title[CL_TITLE_SIZE];
    std::string box = BoxMessage(run, n, "Error number", title, 1991);
    if (text != nullptr && *text) {
        WriteMessageLine(run, text);
        box += "\r\n";
        AppendCut(box, text, 2000 - box.size());
    }
    if (run == nullptr || run->nBackground > 0) return 1;
    return ShowMessageBox(RunBoxOwner(run), box.c_str(), title, MB_OK | MB_ICONEXCLAMATION);
}

int RunSystemError(clvars* run, int n, const char* text) {
    DWORD err = GetLastError();
    char body[CL_FILE_ERROR_SIZE];
    RunFileErrorText(run, n, text, body);
    char title[CL_TITLE_SIZE];
    RunTitleCL(run, n, "System error number", title);
    if (run != nullptr && run->nBackground <= 0)
        ShowMessageBox(RunBoxOwner(run), body, title, MB_OK | MB_ICONEXCLAMATION);
    SetLastError(err);
    return 0;
}

int RunQuestion(clvars* run, int n, const char* text) {
    char title[CL_TITLE_SIZE];
    std::string box = BoxMessage(run, n, "Question number", title, 1001);
    box += "\r\n";
    AppendCut(box, text, 1000);
    if (run != nullptr && run->nBackground > 0 && run->nBackground != 3) return IDNO;
    int button = ShowMessageBox(RunBoxOwner(run), box.c_str(), title, MB_YESNO | MB_ICONQUESTION);
    return button == IDYES ? IDYES : IDNO;
}

void RunFileErrorText(clvars* run, int n, const char* file, char* out) {
    char reason[501];
    RunSystemText(run, reason, sizeof reason);
    DWORD err = GetLastError();
    std::string text(reason);
    if (reason[0]) WriteMessageLine(run, reason);
    if (n > 0) {
        char message[501];
        RunMessageText(run, n, message, sizeof message);
        if (!text.empty()) text += "\r\n";
        text += message;
        WriteMessageLine(run, message);
    }
    if (file != nullptr && *file) {
        if (!text.empty()) text += "\r\n";
        AppendCut(text, file, 260);
        WriteMessageLine(run, file);
    }
    strcpy(out, text.c_str());
    SetLastError(err);
}

// Files of a run: opened, written and read whole with retry on the user's word.
namespace {

const BYTE kMarkUTF16[2] = {0xFF, 0xFE};
const BYTE kMarkUTF8[3] = {0xEF, 0xBB, 0xBF};

// A failed file operation: the system's reason, the run message and the file in a Retry/Cancel box
// under the run's title. Returns true when the user asked to retry; background runs give up at once.
bool AskRetry(clvars* run, int n, const char* label, const char* name) {
    DWORD err = GetLastError();
    char title[CL_TITLE_SIZE];
    RunTitleCL(run, n, label, title);
    SetLastError(err);
    char text[CL_FILE_ERROR_SIZE];
    RunFileErrorText(run, n, name, text);
    if (run == nullptr || run->nBackground > 0) return false;
    return ShowMessageBox(RunBoxOwner(run), text, title, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

// Writes all the bytes; nothing to write needs no call.
bool WriteAll(HANDLE h, const void* data, DWORD bytes) {
    return bytes == 0 || WriteAllBytes(h, data, bytes);
}

UINT CodePage(int kind) {
    return kind == TEXT_UTF8 ? CP_UTF8 : CP_ACP;
}

// UTF-8 text of ASCII alone (data files mostly) widened here, four bytes at a time, as the system
// widens it; false (nothing kept) at the first other byte.
bool WidenAscii(const char* text, int length, wchar_t* w) {
    int i = 0;
    for (uint32_t v; i + 4 <= length; i += 4) {
        memcpy(&v, text + i, 4);
        if (v & 0x80808080u) return false;
        const uint32_t pair[2] = {(v & 0xFFu) | (v & 0xFF00u) << 8, (v >> 16 & 0xFFu) | (v >> 8 & 0xFF0000u)};
        memcpy(w + i, pair, 8);
    }
    for (; i < length; ++i) {
        if ((signed char)text[i] < 0) return false;
        w[i] = (wchar_t)text[i];
    }
    return true;
}

// Narrow text of one code page to UTF-16 into a heap block (count characters, plus a zero).
wchar_t* ToWideHeap(UINT cp, const char* text, int length, int* count) {
    if (cp == CP_UTF8 && length > 0) {
        wchar_t* w = static_cast<wchar_t*>(malloc(((size_t)length + 1) * sizeof(wchar_t)));
        if (w == nullptr) return nullptr;
        if (WidenAscii(text, length, w)) {
            w[length] = 0;
            *count = length;
            return w;
        }
        free(w);
    }
    int need = length > 0 ? MultiByteToWideChar(cp, 0, text, length, nullptr, 0) : 0;
    wchar_t* w = static_cast<wchar_t*>(malloc(((size_t)need + 1) * sizeof(wchar_t)));
    if (w == nullptr) return nullptr;
    if (need > 0) MultiByteToWideChar(cp, 0, text, length, w, need);
    w[need] = 0;
    *count = need;
    return w;
}

char* FromWideHeap(UINT cp, const wchar_t* text, int length, int* count) {
    int need = length > 0 ? WideCharToMultiByte(cp, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    char* s = static_cast<char*>(malloc((size_t)need + 2));
    if (s == nullptr) return nullptr;
    if (need > 0) WideCharToMultiByte(cp, 0, text, length, s, need, nullptr, nullptr);
    s[need] = 0;
    s[need + 1] = 0;
    *count = need;
    return s;
}

// How a file is opened, and the message and caption of the retry question when it cannot be.
struct OpenWay {
    DWORD access, share, disposition;
    int message;
    const char* label;
};

int OpenWithRetry(clvars* run, const char* name, const OpenWay& way, HANDLE* out) {
    *out = INVALID_HANDLE_VALUE;
    if (RunRefuseDevice(run, name)) return -1;
    for (;;) {
        HANDLE h = CreateFileW(RunWideName(name).c_str(), way.access, way.share, nullptr, way.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            *out = h;
            return 0;
        }
        if (!AskRetry(run, way.message, way.label, name)) return -1;
    }
}

} // namespace

int RunRefuseDevice(clvars* run, const char* name) {
    char device[8];
    if (!RunDeviceName(name, device)) return 0;
    const std::string text =
        std::string(name) + ": " + device + " is a name the system reserves for a device, not a file";
    RunErrorMessage(run, RUN_MSG_WRITE, text.c_str());
    return 1;
}

int RunWriteMark(clvars* run, const char* name, int kind, HANDLE* handle) {
    const BYTE* mark = kind == TEXT_UTF16 ? kMarkUTF16 : kind == TEXT_UTF8 ? kMarkUTF8 : nullptr;
    DWORD bytes = kind == TEXT_UTF16 ? 2 : kind == TEXT_UTF8 ? 3 : 0;
    for (;;) {
        SetFilePointer(*handle, 0, nullptr, FILE_BEGIN);
        if (mark == nullptr || WriteAll(*handle, mark, bytes)) return 0;
        if (!AskRetry(run, RUN_MSG_WRITE, "File Error", name)) {
            CloseHandle(*handle);
            *handle = INVALID_HANDLE_VALUE;
            return -1;
        }
    }
}

int RunCreateFile(clvars* run, const char* name, int kind, DWORD share, HANDLE* out) {
    if (OpenWithRetry(run, name,
                      {GENERIC_READ | GENERIC_WRITE, share, CREATE_ALWAYS, RUN_MSG_WRITE, "File Error"},
                      out) != 0)
        return -1;
    return RunWriteMark(run, name, kind, out);
}

int RunOpenAppend(clvars* run, const char* name, int kind, DWORD share, HANDLE* out) {
    if (OpenWithRetry(run, name,
                      {GENERIC_READ | GENERIC_WRITE, share, OPEN_ALWAYS, RUN_MSG_WRITE, "File Error"},
                      out) != 0)
        return -1;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(*out, &size) && size.QuadPart == 0) {
        if (RunWriteMark(run, name, kind, out) != 0) return -1;
    }
    SetFilePointer(*out, 0, nullptr, FILE_END);
    return 0;
}

int RunOpenRead(clvars* run, const char* name, HANDLE* out) {
    return OpenWithRetry(
        run, name,
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, RUN_MSG_READ, "File error number"},
        out);
}

int RunOpenUpdate(clvars* run, const char* name, HANDLE* out) {
    return OpenWithRetry(
        run, name, {GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, RUN_MSG_WRITE, "File error number"}, out);
}

namespace {

// ---- Outputs written whole or not at all ----
// Each is written under a temporary name in its own folder and takes its name when kept; a write
// that failed is reported once, and the output is then never kept. The run holds each temporary open
// (not shared for deleting) until it is kept or dropped: a temporary that none holds is left over
// from a run that ended on the way, and the next run removes it.
struct OUTPUT {
    HANDLE handle;    // INVALID_HANDLE_VALUE once closed
    std::string name; // the file's own name
    std::string temp; // what it is written as until kept
    bool failed;      // a write failed and was reported
    HANDLE hold;      // the temporary held open once closed, INVALID_HANDLE_VALUE when not
};
std::vector<OUTPUT> g_outputs;
std::vector<std::string> g_swept; // folders cleared of what killed runs left
unsigned g_outputNumber = 0;

const char kTempHead[] = "~zarpo";
const char kTempTail[] = ".tmp";

OUTPUT* FindOutput(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return nullptr;
    for (OUTPUT& o : g_outputs)
        if (o.handle == h) return &o;
    return nullptr;
}

// The folder part of a name, with its separator ("" for the current folder).
std::string FolderPart(const std::string& name) {
    const size_t at = name.find_last_of("\\/");
    if (at != std::string::npos) return name.substr(0, at + 1);
    return name.size() > 1 && name[1] == ':' ? name.substr(0, 2) : std::string();
}

// Removes the temporary outputs in the folder that no run holds open: those of runs that ended on
// the way (killed). A run still going holds its own, which cannot be deleted.
void SweepFolder(const std::string& folder) {
    for (const std::string& f : g_swept)
        if (_stricmp(f.c_str(), folder.c_str()) == 0) return;
    g_swept.push_back(folder);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + kTempHead + "*" + kTempTail).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const char* digits = found.cFileName + strlen(kTempHead);
        char* end = nullptr;
        strtoul(digits, &end, 10);
        if (end == digits || *end != '-') continue;
        const std::string path = folder + found.cFileName;
        bool mine = false;
        for (const OUTPUT& o : g_outputs)
            mine = mine || _stricmp(o.temp.c_str(), path.c_str()) == 0;
        if (!mine) DeleteFileA(path.c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

// A failed write of an output stops the run: what it was to make cannot be made whole.
void OutputFailed(clvars* run, OUTPUT& o) {
    o.failed = true;
    if (run != nullptr && run->nStop == CL_RUNNING) run->nStop = CL_FAILED;
}

// Closes an output, first putting its bytes on the disk (a failure there is a failed write); the
// temporary stays held until it is kept or dropped.
void CloseOutput(clvars* run, OUTPUT& o) {
    if (o.handle == INVALID_HANDLE_VALUE) return;
    if (!o.failed && !FlushFileBuffers(o.handle)) {
        AskRetry(run, RUN_MSG_WRITE, "File Error", o.name.c_str());
        OutputFailed(run, o);
    }
    o.hold = o.handle;
    o.handle = INVALID_HANDLE_VALUE;
}

// Lets the temporary go: no longer held, and deleted.
void DeleteTemporary(OUTPUT& o) {
    if (o.hold != INVALID_HANDLE_VALUE) CloseHandle(o.hold);
    o.hold = INVALID_HANDLE_VALUE;
    DeleteFileA(o.temp.c_str());
}

// Gives the temporary its own name, replacing the old file, while still holding it.
bool RenameHeld(const OUTPUT& o) {
    const std::wstring wide = RunWideName(o.name.c_str());
    if (o.hold == INVALID_HANDLE_VALUE)
        return MoveFileExW(RunWideName(o.temp.c_str()).c_str(), wide.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    wchar_t full[MAX_PATH + 64];
    if (wide.empty()) return false;
    const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH + 64, full, nullptr);
    if (n == 0 || n >= MAX_PATH + 64) return false;
    std::vector<char> info(sizeof(FILE_RENAME_INFO) + (n + 1) * sizeof(wchar_t));
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = n * (DWORD)sizeof(wchar_t);
    memcpy(rename->FileName, full, (n + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(o.hold, FileRenameInfo, rename, (DWORD)info.size()) != FALSE;
}

} // namespace

void RunOutputTempName(const char* name, char* out, int size) {
    snprintf(out, (size_t)size, "%s%s%lu-%u%s", FolderPart(name != nullptr ? name : "").c_str(), kTempHead,
             (unsigned long)GetCurrentProcessId(), ++g_outputNumber, kTempTail);
}

namespace {
std::string AsFolder(const char* folder) {
    std::string f = folder != nullptr ? folder : "";
    if (!f.empty() && f.back() != '\\' && f.back() != '/' && !(f.size() == 2 && f[1] == ':')) f += '\\';
    return f;
}
} // namespace

void RunSweepOutputs(const char* folder) {
    SweepFolder(AsFolder(folder));
}

int RunCheckOutputFolder(clvars* run, const char* folder) {
    const std::string f = AsFolder(folder);
    char probe[MAX_PATH + 64];
    snprintf(probe, sizeof probe, "%s%s%lu-probe%s", f.c_str(), kTempHead,
             (unsigned long)GetCurrentProcessId(), kTempTail);
    for (;;) {
        HANDLE h = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            break;
        }
        const std::string shown = f.empty() ? std::string(".\\") : f;
        if (!AskRetry(run, RUN_MSG_WRITE, "File Error", shown.c_str())) return -1;
    }
    SweepFolder(f);
    return 0;
}

int RunCreateOutput(clvars* run, const char* name, int kind, DWORD share, HANDLE* out) {
    *out = INVALID_HANDLE_VALUE;
    if (RunRefuseDevice(run, name)) return -1;
    // The old file must be one the run may replace (not a folder, not held by another program): a
    // create fails now, as it did when the file was written under its own name.
    const std::wstring wide = RunWideName(name);
    while (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
        HANDLE old =
            CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (old != INVALID_HANDLE_VALUE) {
            CloseHandle(old);
            break;
        }
        if (!AskRetry(run, RUN_MSG_WRITE, "File Error", name)) return -1;
    }
    SweepFolder(FolderPart(name));
    char temp[MAX_PATH + 64];
    RunOutputTempName(name, temp, sizeof temp);
    for (;;) {
        // DELETE: the temporary takes its name through this handle (held, never shared for deleting).
        HANDLE h = CreateFileA(temp, GENERIC_READ | GENERIC_WRITE | DELETE, share & ~FILE_SHARE_DELETE,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            *out = h;
            break;
        }
        // The reason is the folder's; the name is the one the user knows.
        if (!AskRetry(run, RUN_MSG_WRITE, "File Error", name)) return -1;
    }
    g_outputs.push_back(OUTPUT{*out, name, temp, false, INVALID_HANDLE_VALUE});
    // The mark is the output's first write: one that fails (a full disk) is reported once, the
    // output is written no more and never kept, and the run stops, as after any later write.
    const BYTE* mark = kind == TEXT_UTF16 ? kMarkUTF16 : kind == TEXT_UTF8 ? kMarkUTF8 : nullptr;
    const DWORD bytes = kind == TEXT_UTF16 ? 2 : kind == TEXT_UTF8 ? 3 : 0;
    while (mark != nullptr && !WriteAll(*out, mark, bytes)) {
        if (!AskRetry(run, RUN_MSG_WRITE, "File Error", name)) {
            OutputFailed(run, g_outputs.back());
            break;
        }
        SetFilePointer(*out, 0, nullptr, FILE_BEGIN);
    }
    return 0;
}

int RunAddOutput(clvars*, const char* temp, const char* name) {
    HANDLE hold = CreateFileA(temp, GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    g_outputs.push_back(OUTPUT{INVALID_HANDLE_VALUE, name, temp, false, hold});
    return 0;
}

void RunCloseOutput(clvars* run, HANDLE* handle) {
    if (handle == nullptr || *handle == INVALID_HANDLE_VALUE || *handle == nullptr) return;
    OUTPUT* o = FindOutput(*handle);
    if (o != nullptr)
        CloseOutput(run, *o);
    else
        CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
}

int RunOutputFailed(HANDLE handle) {
    const OUTPUT* o = FindOutput(handle);
    return o != nullptr && o->failed ? 1 : 0;
}

namespace {

bool Chosen(const OUTPUT& o, const char* only) {
    return only == nullptr || _stricmp(o.name.c_str(), only) == 0;
}

void Drop(clvars* run, const char* only) {
    for (OUTPUT& o : g_outputs) {
        if (!Chosen(o, only)) continue;
        CloseOutput(run, o);
        DeleteTemporary(o);
        if (run != nullptr) {
            const std::string line =
                (RunFileExists(o.name.c_str()) ? "Left as it was: " : "Not made: ") + o.name;
            RunListLine(run, LIST_NORMAL, line.c_str());
        }
    }
    std::vector<OUTPUT> rest;
    for (OUTPUT& o : g_outputs)
        if (!Chosen(o, only)) rest.push_back(o);
    g_outputs.swap(rest);
}

} // namespace

int RunKeepOutputs(clvars* run, const char* only) {
    // Files that belong together (syntax, data and map) are kept all or none.
    bool failed = false;
    for (OUTPUT& o : g_outputs) {
        if (!Chosen(o, only)) continue;
        CloseOutput(run, o);
        failed = failed || o.failed;
    }
    if (failed) {
        Drop(run, only);
        return -1;
    }
    int result = 0;
    for (OUTPUT& o : g_outputs) {
        if (!Chosen(o, only)) continue;
        bool kept = true;
        while (!RenameHeld(o)) {
            if (!AskRetry(run, RUN_MSG_WRITE, "File Error", o.name.c_str())) {
                DeleteTemporary(o);
                kept = false;
                result = -1;
                break;
            }
        }
        if (kept && o.hold != INVALID_HANDLE_VALUE) CloseHandle(o.hold);
        o.hold = INVALID_HANDLE_VALUE;
    }
    std::vector<OUTPUT> rest;
    for (OUTPUT& o : g_outputs)
        if (!Chosen(o, only)) rest.push_back(o);
    g_outputs.swap(rest);
    return result;
}

int RunKeepEachOutput(clvars* run) {
    std::vector<std::string> names;
    for (const OUTPUT& o : g_outputs)
        names.push_back(o.name);
    int result = 0;
    for (const std::string& name : names)
        if (RunKeepOutputs(run, name.c_str()) != 0) result = -1;
    return result;
}

void RunDropOutputs(clvars* run) {
    Drop(run, nullptr);
    // The next run looks again for what killed runs left.
    g_swept.clear();
}

int RunWriteText(clvars* run, HANDLE handle, const char* name, int textKind, int fileKind, const void* text,
                 int length) {
    if (text == nullptr) return 0;
    // An output that has failed once is not written again: its failure has been reported.
    const OUTPUT* output = FindOutput(handle);
    if (output != nullptr && output->failed) return -1;
    if (length < 0)
        length = textKind == TEXT_UTF16 ? (int)wcslen(static_cast<const wchar_t*>(text))
                                        : (int)strlen(static_cast<const char*>(text));

    // Short texts are converted in fixed buffers; longer ones on the heap, freed at once.
    wchar_t wideFixed[2501];
    char narrowFixed[5001];
    wchar_t* wideHeap = nullptr;
    char* narrowHeap = nullptr;
    const void* out = text;
    DWORD bytes = (DWORD)length * (textKind == TEXT_UTF16 ? 2 : 1);
    bool noMemory = false;

    if (textKind != fileKind) {
        const wchar_t* wide = nullptr;
        int wideCount = 0;
        if (textKind == TEXT_UTF16) {
            wide = static_cast<const wchar_t*>(text);
            wideCount = length;
        } else {
            const char* narrow = static_cast<const char*>(text);
            UINT cp = CodePage(textKind);
            int need = length > 0 ? MultiByteToWideChar(cp, 0, narrow, length, nullptr, 0) : 0;
            if (need <= 2500) {
                if (need > 0) MultiByteToWideChar(cp, 0, narrow, length, wideFixed, need);
                wide = wideFixed;
                wideCount = need;
            } else {
                wideHeap = ToWideHeap(cp, narrow, length, &wideCount);
                wide = wideHeap;
                noMemory = wideHeap == nullptr;
            }
        }
        if (!noMemory) {
            if (fileKind == TEXT_UTF16) {
                out = wide;
                bytes = (DWORD)wideCount * 2;
            } else {
                UINT cp = CodePage(fileKind);
                int need = wideCount > 0
                               ? WideCharToMultiByte(cp, 0, wide, wideCount, nullptr, 0, nullptr, nullptr)
                               : 0;
                if (need < 5000) {
                    if (need > 0)
                        WideCharToMultiByte(cp, 0, wide, wideCount, narrowFixed, need, nullptr, nullptr);
                    out = narrowFixed;
                    bytes = (DWORD)need;
                } else {
                    int count = 0;
                    narrowHeap = FromWideHeap(cp, wide, wideCount, &count);
                    out = narrowHeap;
                    bytes = (DWORD)count;
                    noMemory = narrowHeap == nullptr;
                }
            }
        }
    }
    int result = 0;
    if (noMemory) {
        RunErrorMessage(run, RUN_MSG_RESOURCE, name);
        result = -1;
    } else {
        // A retry goes on from the byte the failed write stopped at.
        const void* rest = out;
        while (!WriteOnBytes(handle, &rest, &bytes)) {
            if (!AskRetry(run, RUN_MSG_WRITE, "File Error", name)) {
                result = -1;
                // Found again: the box may have let other work run.
                if (OUTPUT* failed = FindOutput(handle)) OutputFailed(run, *failed);
                break;
            }
        }
    }
    free(wideHeap);
    free(narrowHeap);
    return result;
}

int RunWriteFileCL(clvars* run, const char* name, int fileKind, const char* text, int length) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (RunCreateFile(run, name, fileKind, 0, &h) != 0) return -1;
    int result = RunWriteText(run, h, name, TEXT_LOCALE, fileKind, text, length);
    if (result == 0) {
        SetEndOfFile(h);
        if (run != nullptr && run->bInfo) FlushFileBuffers(h);
    }
    CloseHandle(h);
    return result;
}

int RunOpenSizedCL(clvars* run, const char* name, HANDLE* out, int64_t* bytes) {
    *out = INVALID_HANDLE_VALUE;
    *bytes = 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (RunOpenRead(run, name, &h) != 0) return -1;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        RunSystemError(run, RUN_MSG_READ, name);
        CloseHandle(h);
        return -1;
    }
    if (size.QuadPart > 0x7FFFFFF0) {
        // The reason is ours, not the system's: shown where the system's reason goes.
        char title[CL_TITLE_SIZE];
        RunTitleCL(run, RUN_MSG_READ, "File error number", title);
        char message[501];
        RunMessageText(run, RUN_MSG_READ, message, sizeof message);
        const char* reason = "larger than 2 GB: not supported";
        if (run != nullptr) {
            RunListLine(run, LIST_MESSAGE, reason);
            RunListLine(run, LIST_MESSAGE, message);
            RunListLine(run, LIST_MESSAGE, name);
        }
        if (run != nullptr && run->nBackground <= 0) {
            std::string box = std::string(reason) + "\r\n" + message + "\r\n" + name;
            ShowMessageBox(RunBoxOwner(run), box.c_str(), title, MB_OK | MB_ICONEXCLAMATION);
        }
        CloseHandle(h);
        return -1;
    }
    *out = h;
    *bytes = size.QuadPart;
    return 0;
}

int ReadWholeFileCL(clvars* run, const char* name, int wanted, void** out) {
    *out = nullptr;
    HANDLE h = INVALID_HANDLE_VALUE;
    int64_t size = 0;
    if (RunOpenSizedCL(run, name, &h, &size) != 0) return -1;
    if (size == 0) {
        CloseHandle(h);
        return 0;
    }
    DWORD total = (DWORD)size;

    // The mark decides the conversion; a UTF-16 file keeps its 0x1A bytes, which may be half a character.
    BYTE head[3] = {0, 0, 0};
    DWORD got = 0;
    DWORD skip = 0;
    int found = TEXT_LOCALE;
    if (wanted != 0 && total > 2) {
        if (!ReadUpTo(h, head, 3, &got) || got != 3) {
            RunSystemError(run, RUN_MSG_READ, name);
            CloseHandle(h);
            return -1;
        }
        if (head[0] == 0xFF && head[1] == 0xFE) {
            found = TEXT_UTF16;
            skip = 2;
        } else if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
            found = TEXT_UTF8;
            skip = 3;
        }
    }
    DWORD rest = total - skip;
    // Text without a mark wanted as UTF-16 is read into the upper half of a block of its widened size:
    // text of ASCII alone is widened there in place, and no second block of its size is touched.
    const bool widen = wanted == TEXT_UTF16 && found == TEXT_LOCALE;
    const size_t room = widen ? ((size_t)rest + 1) * 2 + 2 : (size_t)rest + 2;
    BYTE* whole = static_cast<BYTE*>(malloc(room));
    if (whole == nullptr) {
        RunErrorMessage(run, RUN_MSG_RESOURCE, name);
        CloseHandle(h);
        return -1;
    }
    BYTE* block = widen ? whole + rest + 2 : whole;
    // Each page written once first: a read into untouched pages faults twice a page (the shared
    // zero page, then its copy, with a flush of every processor's address cache).
    for (size_t at = 0; at < room; at += 4096)
        whole[at] = 0;
    SetFilePointer(h, (LONG)skip, nullptr, FILE_BEGIN);
    if (!ReadUpTo(h, block, rest, &got) || got != rest) {
        RunSystemError(run, RUN_MSG_READ, name);
        free(whole);
        CloseHandle(h);
        return -1;
    }
    CloseHandle(h);
    if (found != TEXT_UTF16)
        while (rest > 0 && block[rest - 1] == 26)
            --rest;
    block[rest] = 0;
    block[rest + 1] = 0;
    int ascii = 0;
    if (widen && CheckUTF8Text(block, (int)rest, &ascii) == 1 && ascii) {
        // as the conversion from UTF-8 makes it (code 6): each byte a character, then a zero; the
        // characters written (eight bytes for four read) never pass the bytes still to be read
        if (run != nullptr && run->bInfo) RunListLong(run, LIST_NORMAL, "File conversion code", 6);
        wchar_t* w = reinterpret_cast<wchar_t*>(whole);
        WidenAscii(reinterpret_cast<const char*>(block), (int)rest, w);
        w[rest] = 0;
        *out = w;
        return (int)rest + 1;
    }
    if (widen) {
        // other text converts from the bytes, which then go
        BYTE* narrow = static_cast<BYTE*>(malloc((size_t)rest + 2));
        if (narrow == nullptr) {
            free(whole);
            RunErrorMessage(run, RUN_MSG_RESOURCE, name);
            return -1;
        }
        memcpy(narrow, block, (size_t)rest + 2);
        free(whole);
        block = narrow;
    }

    if (wanted <= 0) {
        *out = block;
        return (int)rest;
    }
    // Conversion codes: 1 locale to UTF-16, 2 UTF-16 to locale, 3 UTF-8 to locale, 4 locale to UTF-8,
    // 5 UTF-16 to UTF-8, 6 UTF-8 to UTF-16; 0 as stored.
    int code = 0;
    if (found == TEXT_UTF16) {
        code = wanted == TEXT_LOCALE ? 2 : wanted == TEXT_UTF8 ? 5 : 0;
    } else if (found == TEXT_UTF8) {
        code = wanted == TEXT_LOCALE ? 3 : wanted == TEXT_UTF16 ? 6 : 0;
    } else if (wanted == TEXT_UTF16) {
        code = CheckUTF8Text(block, (int)rest, nullptr) == 1 ? 6 : 1;
    } else if (wanted == TEXT_UTF8) {
        code = CheckUTF8Text(block, (int)rest, nullptr) == 1 ? 0 : 4;
    }
    if (code == 0) {
        *out = block;
        return found == TEXT_UTF16 && wanted == TEXT_UTF16 ? (int)(rest / 2) : (int)rest;
    }
    if (run != nullptr && run->bInfo) RunListLong(run, LIST_NORMAL, "File conversion code", code);

    int count = 0;
    void* converted = nullptr;
    const char* bytes = reinterpret_cast<const char*>(block);
    if (code == 1 || code == 6) {
        converted = ToWideHeap(code == 6 ? CP_UTF8 : CP_ACP, bytes, (int)rest, &count);
    } else if (code == 2 || code == 5) {
        converted = FromWideHeap(code == 5 ? CP_UTF8 : CP_ACP, reinterpret_cast<const wchar_t*>(block),
                                 (int)(rest / 2), &count);
    } else {
        int wideCount = 0;
        wchar_t* wide = ToWideHeap(code == 3 ? CP_UTF8 : CP_ACP, bytes, (int)rest, &wideCount);
        if (wide != nullptr) {
            converted = FromWideHeap(code == 3 ? CP_ACP : CP_UTF8, wide, wideCount, &count);
            free(wide);
        }
    }
    free(block);
    if (converted == nullptr) {
        RunErrorMessage(run, RUN_MSG_RESOURCE, name);
        return -1;
    }
    *out = converted;
    return count + 1;
}

int RunTextToWide(clvars* run, const char* text, int count, wchar_t* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    memset(buffer, 0, (size_t)size * sizeof(wchar_t));
    if (text == nullptr || count <= 0) return 0;
    UINT cp = run != nullptr && run->bUnitext ? CP_UTF8 : CP_ACP;
    int need = MultiByteToWideChar(cp, 0, text, count, nullptr, 0);
    if (need <= 0) return 0;
    if (need < size) return MultiByteToWideChar(cp, 0, text, count, buffer, size - 1);
    int got = 0;
    wchar_t* wide = ToWideHeap(cp, text, count, &got);
    if (wide == nullptr) return 0;
    wmemcpy(buffer, wide, (size_t)size - 1);
    free(wide);
    return size - 1;
}

int RunStringToWide(clvars* run, const char* text, wchar_t* buffer, int size) {
    return RunTextToWide(run, text, text != nullptr ? (int)strlen(text) : 0, buffer, size);
}
