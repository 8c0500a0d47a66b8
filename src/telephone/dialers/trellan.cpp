#include "telephone/dialers/trellan.h"

#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/text_convert.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/project.h"
#include "records/usage_log.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/dialers/dialler_view.h"
#include "shell_ids.h"
#include "telephone_ids.h"

namespace {

TrellanLink g_link;

const int kTimerId = 123;
const int kMaxMessage = 3000;

bool Logging(DDS* dds) {
    return dds != nullptr && dds->vovev.bLogUsage;
}

void Log(DDS* dds, const char* text, const char* tag) {
    if (Logging(dds)) VovevLogWrite(text, tag);
}

void ArrowCursor() {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

void PostCommand(HWND hwnd, int id) {
    if (hwnd != nullptr) PostMessageA(hwnd, WM_COMMAND, id, 0);
}

// Posts a command to a dialog of the call; the note when there is no dialog to take it.
void PostOrNote(DDS* dds, HWND hwnd, int id, const char* note) {
    if (hwnd == nullptr || !PostMessageA(hwnd, WM_COMMAND, id, 0)) TrellanNote(dds, note, "Trellan");
}

void RecordCallStart() {
    if (g_link.bCallStartRecorded) return;
    GetLocalTime(&g_link.callStart);
    g_link.bCallStartRecorded = 1;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0, comma;
    while ((comma = text.find(',', at)) != std::string::npos) {
        out.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    out.push_back(text.substr(at));
    return out;
}

// The codes list from the text after "Codes," (with or without a final comma).
void CodesBuild(DDS* dds, std::string text) {
    while (!text.empty() && (text.back() == '\x04' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    if (!text.empty() && text.back() == ',') text.pop_back();
    std::vector<std::string> fields = Split(text);
    g_link.nCodes = 0;
    bool cut = false;
    for (size_t i = 0; i + 2 < fields.size() + 2 && i < fields.size(); i += 3) {
        if (g_link.nCodes == 110) {
            cut = true;
            break;
        }
        TrellanCode& c = g_link.codes[g_link.nCodes];
        c.nCode = atoi(fields[i].c_str());
        if (c.nCode <= 0) TrellanNote(dds, "Trellan completion codes number problem", "Trellan");
        std::string t = i + 1 < fields.size() ? fields[i + 1] : "";
        if (t.empty()) TrellanNote(dds, "Trellan completion codes text problem", "Trellan");
        if (t.size() >= 50) Log(dds, "Complete code text too long", "Trellan");
        lstrcpynA(c.szText, t.c_str(), sizeof c.szText);
        char k = i + 2 < fields.size() && !fields[i + 2].empty() ? fields[i + 2][0] : 0;
        c.nKind = k == 'N' ? 1 : k == 'O' ? 2 : k == 'M' ? 3 : 0;
        ++g_link.nCodes;
    }
    if (cut)
        TrellanNote(dds, "More than 110 completion codes from TrellanLink: the rest are left out", "Trellan");
    if (g_link.nCodes < 2) TrellanNote(dds, "Not enough completion codes", "Trellan");
}

void StopWaits() {
    g_link.nReadyWait = g_link.nDialWait = g_link.nConnectWait = 0;
}

void CallState(DDS* dds, const std::string& state) {
    TrellanStatus(dds, state.c_str());
    if (g_link.nDialWait == 0 && g_link.nConnectWait == 0) return;
    CallFlowState* cf = CallFlowOf(dds);
    auto failed = [&](int code) {
        dds->nTrellanCode = code;
        g_link.nDialWait = g_link.nConnectWait = 0;
        PostOrNote(dds, cf->hwndDialDialog, IDM_FAILEDDIALTRELLAN, "Unable to send message to dial dialog");
        TrellanNote(dds, "Dial command failed", "Trellan");
    };
    if (state == "Connected") {
        RecordCallStart();
        g_link.bConnected = 1;
        g_link.nDialWait = g_link.nConnectWait = 0;
        ArrowCursor();
        Log(dds, "Dial request Connected", "Trellan");
    } else if (state == "Disconnected") {
        dds->nTrellanCode = 6;
        PostCommand(cf->hwndDialDialog, IDM_FAILEDDIALTRELLAN);
    } else if (state == "BadNumber") {
        dds->nTrellanCode = 4;
        g_link.nDialWait = g_link.nConnectWait = 0;
        PostOrNote(dds, cf->hwndDialDialog, IDM_BADNUMBERTRELLAN,
                   "Unable to send bad number message to dial dialog");
        TrellanNote(dds, "Dial command failed", "Trellan");
    } else if (state == "NoAnswer") {
        failed(2);
    } else if (state == "Busy") {
        failed(3);
    } else if (state == "Congestion") {
        failed(5);
    } else if (state == "FailOther") {
        failed(6);
    }
}

std::string Field(int64_t v) {
    char text[32];
    snprintf(text, sizeof text, "%lld,", (long long)v);
    return text;
}

} // namespace

TrellanLink& TrellanLinkOf() {
    return g_link;
}

void TrellanStatus(DDS* dds, const char* text) {
    DiallerViewStatus(dds, text);
}

void TrellanNote(DDS* dds, const char* text, const char* title) {
    ShowMessageBox(g_link.hwndData, text, title, MB_OK | MB_ICONWARNING);
    std::string line = ">> ";
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' && p[1] == '\n') ++p;
        if (*p == '\n' || *p == '\r')
            line += "  ";
        else
            line += *p;
    }
    DiallerViewMessage(dds, line.c_str());
    Log(dds, text, title);
}

static void NoteSystemError(DDS* dds, const char* text, const char* title) {
    DWORD error = GetLastError();
    char system[512] = "";
    if (error != ERROR_SUCCESS)
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, system,
                       sizeof system, nullptr);
    std::string full = std::string(system) + text;
    TrellanNote(dds, full.c_str(), title);
}

// Code lists.

void TrellanCodeSituation(int situation) {
    g_link.nCodeSituation = situation;
}

int TrellanCodeListBuild() {
    g_link.nOffered = 0;
    for (int i = 0; i < g_link.nCodes && g_link.nOffered < 100; ++i) {
        const TrellanCode& c = g_link.codes[i];
        if (c.nCode > 94) continue;
        bool offer = true;
        if (g_link.nCodeSituation == 1) offer = c.nCode > 10 && (c.nKind == 2 || c.nKind == 3);
        if (g_link.nCodeSituation == 2) offer = c.nCode > 10 && (c.nKind == 1 || c.nKind == 0);
        if (offer) g_link.offered[g_link.nOffered++] = c.nCode;
    }
    return g_link.nOffered;
}

int TrellanOfferedCode(int i) {
    return i >= 0 && i < g_link.nOffered ? g_link.offered[i] : 0;
}

int TrellanCodeIndex(DDS* dds) {
    for (int i = 0; i < g_link.nOffered; ++i)
        if (g_link.offered[i] == dds->nTrellanCode) return i;
    return -1;
}

int TrellanCodeText(int code, char* text) {
    const TrellanCode* found = nullptr;
    for (int i = 0; i < g_link.nCodes; ++i)
        if (g_link.codes[i].nCode == code) found = &g_link.codes[i];
    if (found != nullptr) {
        strcpy(text, found->szText);
        return 0;
    }
    strcpy(text, "Unknown");
    char note[80];
    snprintf(note, sizeof note, "Unrecognised completion code %d", code);
    TrellanNote(lpdds, note, "Trellan");
    return -1;
}

int TrellanAppointmentCode(int code) {
    for (int i = 0; i < g_link.nCodes; ++i)
        if (g_link.codes[i].nCode == code) return g_link.codes[i].nKind;
    TrellanNote(lpdds, "Unrecognised completion code (appointment)", "Trellan");
    return 0;
}

// Start.

int TrellanReadExtension(HWND hwnd, DDS* dds) {
    g_link.szExtension[0] = 0;
    const char* data = getenv("PROGRAMDATA");
    if (data == nullptr || *data == 0) {
        ShowMessageBox(hwnd, "Unable to get ProgramData", "Cannot get Extension number",
                       MB_OK | MB_ICONWARNING);
        return -1;
    }
    std::string path = std::string(data) + "\\Velto Ltd\\Fonra Extension.txt";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -2;
    DWORD got = 0;
    char bytes[21] = "";
    BOOL ok = ReadFile(h, bytes, 20, &got, nullptr);
    CloseHandle(h);
    if (!ok) return -1;
    bytes[got] = 0;
    // The number is the first line.
    bytes[strcspn(bytes, "\r\n")] = 0;
    lstrcpynA(g_link.szExtension, bytes, sizeof g_link.szExtension);
    (void)dds;
    return 0;
}

namespace {

// A word for the link's command line: quoted when it holds blanks or quotes.
std::string Word(const std::string& text) {
    if (!text.empty() && text.find_first_of(" \t\"") == std::string::npos) return text;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') slashes = slashes * 2 + 1;
        out.append(slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

} // namespace

int TrellanRunLink(HWND, DDS* dds) {
    snprintf(g_link.szSuffix, sizeof g_link.szSuffix, "%llx", (unsigned long long)time(nullptr));
    char program[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, program, sizeof program);
    char* slash = strrchr(program, '\\');
    if (slash != nullptr) slash[1] = 0;
    std::string path = std::string(program) + "TrellanLink.exe";
    std::string line = "TrellanLink.exe " + Word(projset.szDiallerHost) + " " + Word(projset.szDiallerPort) +
                       " " + g_link.szSuffix + " " + (Logging(dds) ? "Yes" : "No");
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<char> cmd(line.begin(), line.end());
    cmd.push_back(0);
    if (!CreateProcessA(path.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, program, &si, &pi)) {
        NoteSystemError(dds, "Unable to run TrellanLink", "Trellan");
        return -1;
    }
    CloseHandle(pi.hThread);
    if (WaitForInputIdle(pi.hProcess, 10000) == WAIT_TIMEOUT)
        TrellanNote(dds, "Cannot start TrellanLink", "Trellan");
    g_link.hProcess = pi.hProcess;
    g_link.nProcessId = pi.dwProcessId;
    return 0;
}

int TrellanPipeCreate(HWND, DDS* dds) {
    std::string name = std::string("\\\\.\\pipe\\VeltoTrellan") + g_link.szSuffix;
    // Only this user and SYSTEM may open the pipe.
    std::string sddl = "D:P(A;;GA;;;SY)";
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> user(size ? size : 1);
        char* sid = nullptr;
        if (GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
            ConvertSidToStringSidA(((TOKEN_USER*)user.data())->User.Sid, &sid)) {
            sddl += std::string("(A;;GA;;;") + sid + ")";
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &sa.lpSecurityDescriptor, nullptr))
        sa.lpSecurityDescriptor = nullptr;
    g_link.hPipe =
        CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT | PIPE_REJECT_REMOTE_CLIENTS,
                         1, 1000, 1000, 1000, sa.lpSecurityDescriptor != nullptr ? &sa : nullptr);
    if (sa.lpSecurityDescriptor != nullptr) LocalFree(sa.lpSecurityDescriptor);
    if (g_link.hPipe == INVALID_HANDLE_VALUE) {
        NoteSystemError(dds, "Pipe to TrellanLink not created", "Trellan");
        return -1;
    }
    return 0;
}

int TrellanPipeConnect(HWND, DDS* dds, int tries) {
    TrellanStatus(dds, "Connecting to Trellan link");
    Log(dds, "Pipe connect", "Trellan");
    for (int i = 0; i < tries; ++i) {
        if (i > 0) Sleep(1000);
        if (ConnectNamedPipe(g_link.hPipe, nullptr) || GetLastError() != ERROR_PIPE_CONNECTED) continue;
        ULONG client = 0;
        if (!GetNamedPipeClientProcessId(g_link.hPipe, &client) || client != g_link.nProcessId) {
            DisconnectNamedPipe(g_link.hPipe);
            TrellanNote(dds, "A program other than TrellanLink opened the pipe: it was disconnected",
                        "Trellan");
            continue;
        }
        TrellanStatus(dds, "Connected to Trellan link");
        return 0;
    }
    return -1;
}

int TrellanPipeServe(HWND hwnd, DDS* dds) {
    if (TrellanPipeCreate(hwnd, dds) < 0) return -1;
    return TrellanPipeConnect(hwnd, dds, 30);
}

int TrellanTimerStart(HWND hwnd, DDS*) {
    return SetTimer(hwnd, kTimerId, 1000, TrellanTimerProc) != 0 ? 0 : -1;
}

int TrellanStart(HWND hwnd, DDS* dds) {
    g_link.hwndData = hwnd;
    g_link.nReadFailures = 0;
    TrellanStatus(dds, "Start");
    // The link runs first and keeps trying to open the pipe until it is there.
    if (TrellanRunLink(hwnd, dds) < 0) return -1;
    Sleep(1);
    if (TrellanPipeServe(hwnd, dds) < 0) return -1;
    Sleep(1);
    if (TrellanTimerStart(hwnd, dds) < 0) return -1;
    Sleep(1);
    if (TrellanLogon(hwnd, dds) < 0) return -1;
    TrellanStatus(dds, "Open");
    return 0;
}

void TrellanLinkClose() {
    if (g_link.hPipe != INVALID_HANDLE_VALUE) CloseHandle(g_link.hPipe);
    if (g_link.hProcess != nullptr) CloseHandle(g_link.hProcess);
    if (g_link.hwndData != nullptr) KillTimer(g_link.hwndData, kTimerId);
    g_link = TrellanLink();
}

// Sending.

int TrellanSend(HWND, DDS* dds, const std::string& text) {
    DiallerViewMessage(dds, "");
    std::string full = text + "\x04";
    char bytes[2001];
    LocaleStringToUTF8Len(full.c_str(), bytes, sizeof bytes);
    DWORD written = 0;
    if (g_link.hPipe == INVALID_HANDLE_VALUE ||
        !WriteFile(g_link.hPipe, bytes, (DWORD)strlen(bytes), &written, nullptr)) {
        if (g_link.nLogoffWait == 0) NoteSystemError(dds, "Command not sent to TrellanLink", "Trellan");
        return -1;
    }
    Log(dds, "Command sent to TrellanLink", "Trellan");
    Sleep(50);
    Sleep(50);
    return 0;
}

int TrellanLogon(HWND hwnd, DDS* dds) {
    std::string text =
        "Logon," + std::string(lpads->szLogin) + "," + projset.szStudyName + "," + g_link.szExtension + ",";
    for (int i = 0; i < 4; ++i) {
        if (dds != nullptr && i < dds->nSamplePoints && dds->nSamplePointRow[i] >= 0)
            text += dds->pdsAll[dds->nSamplePointRow[i]].szName;
        text += ",";
    }
    return TrellanSend(hwnd, dds, text);
}

int TrellanReady(HWND hwnd, DDS* dds) {
    TrellanStatus(dds, "Ready");
    if (TrellanSend(hwnd, dds, "Ready,") < 0) return -1;
    g_link.bCompletionSent = 0;
    g_link.nReadyWait = 1;
    return 0;
}

int TrellanUnready(HWND hwnd, DDS* dds) {
    TrellanStatus(dds, "Unready");
    StopWaits();
    int rc = TrellanSend(hwnd, dds, "Unready,");
    HWND start = CallFlowOf(dds)->hwndStartDialog;
    if (start != nullptr) EnableWindow(GetDlgItem(start, IDD_PDS), TRUE);
    ArrowCursor();
    return rc;
}

int TrellanPreview(HWND hwnd, DDS* dds, int64_t serial, const char* number) {
    TrellanStatus(dds, "Preview");
    if (serial <= 0) {
        TrellanNote(dds, "Faulty serial number", "Preview");
        return 0;
    }
    if (number == nullptr || number[0] == 0) TrellanNote(dds, "No phone number", "Preview");
    return TrellanSend(hwnd, dds, "Preview," + Field(serial) + (number ? number : "") + ",");
}

int TrellanDial(HWND hwnd, DDS* dds) {
    TrellanStatus(dds, "Dial");
    int64_t serial = dds->key.nSerial;
    if (serial <= 0) {
        TrellanNote(dds, "Faulty serial number", "Dial");
        return -1;
    }
    if (dds->szTelNum[0] == 0) {
        TrellanNote(dds, "No phone number", "Dial");
        return -1;
    }
    if (TrellanSend(hwnd, dds, "Dial," + Field(serial) + dds->szTelNum + ",") < 0) return -1;
    g_link.bCompletionSent = 0;
    g_link.nDialWait = 1;
    g_link.nConnectWait = 0;
    return 0;
}

int TrellanHangUp(HWND hwnd, DDS* dds) {
    TrellanStatus(dds, "HangUp");
    StopWaits();
    HWND dial = CallFlowOf(dds)->hwndDialDialog;
    if (dial != nullptr) {
        if (PostMessageA(dial, WM_COMMAND, IDD_FAILURE, 0)) return 0;
        TrellanNote(dds, "Unable to send failure message to dial dialog", "Trellan");
    }
    int rc = TrellanSend(hwnd, dds, "HangUp,");
    Sleep(200);
    Sleep(200);
    return rc;
}

int TrellanComplete(HWND hwnd, DDS* dds, const char* note) {
    if (g_link.bCompletionSent) return 0;
    int code = dds->nTrellanCode;
    if (code == 0)
        ShowMessageBox(g_link.hwndData,
                       "Trellan complete code not set, please take a note of where this happened", note,
                       MB_OK | MB_ICONWARNING);
    std::string text = "Complete," + Field(code);
    int kind = code != 0 ? TrellanAppointmentCode(code) : 0;
    CallFlowState* cf = CallFlowOf(dds);
    if (kind == 3 || (kind == 2 && cf->bAppointmentMade))
        text += Field(cf->nAppointDate) + Field(1000000 + cf->nAppointTime);
    g_link.bCompletionSent = 1;
    return TrellanSend(hwnd, dds, text);
}

int TrellanSamplePoint(HWND hwnd, DDS* dds, int point, int code) {
    std::string text = "SamplePoint," + Field(point + 1) + Field(code);
    char response[201] = "";
    if (code > 0 && point >= 0 && point < dds->nSamplePoints && dds->nSamplePointRow[point] >= 0) {
        EDS e;
        char full[256] = "";
        if (EntryGetByNumber(dds->pdsAll[dds->nSamplePointRow[point]].nEntry, &e) >= 0 &&
            code <= e.nResponses && GetResponseText(hwnd, &e, code, 0, full, sizeof full) == 0)
            lstrcpynA(response, full, sizeof response);
    }
    text += std::string(response) + ",";
    return TrellanSend(hwnd, dds, text);
}

int TrellanLogoff(HWND hwnd, DDS* dds) {
    TrellanStatus(dds, "Logoff");
    g_link.nLogoffWait = 1;
    return TrellanSend(hwnd, dds, "Logoff,");
}

// Receiving.

int TrellanHandle(HWND, DDS* dds, const std::string& text) {
    size_t comma = text.find(',');
    if (comma == std::string::npos || comma >= 20) {
        TrellanNote(dds, "Faulty command name from TrellanLink", "Trellan");
        return -1;
    }
    size_t last = text.rfind(',');
    if (last == comma) {
        TrellanNote(dds, "Missing command text from TrellanLink", "Trellan");
        return -1;
    }
    std::string command = text.substr(0, comma);
    std::string fields = text.substr(comma + 1, last - comma - 1);
    if (fields.size() > kMaxMessage) {
        TrellanNote(dds, "Command text from TrellanLink too big", "Trellan");
        return -1;
    }
    if (fields.empty()) TrellanNote(dds, "Empty command text from TrellanLink", "Trellan");
    CallFlowState* cf = CallFlowOf(dds);
    if (command == "ReadyFailed") {
        g_link.nReadyWait = 0;
        ArrowCursor();
        if (cf->hwndStartDialog != nullptr) EnableWindow(GetDlgItem(cf->hwndStartDialog, IDD_PDS), TRUE);
        TrellanNote(dds, "Ready command failed", "Trellan");
    } else if (command == "CallReady" || command == "CallPreview") {
        bool ready = command == "CallReady";
        RecordCallStart();
        g_link.nReadyWait = 0;
        g_link.nCallKind = ready ? 1 : 2;
        g_link.nCallSerial = _atoi64(fields.c_str());
        cf->nTrellanSerial = g_link.nCallSerial;
        Log(dds, ready ? "Call ready received" : "Call preview received", "Trellan");
        if (cf->hwndStartDialog == nullptr ||
            !PostMessageA(cf->hwndStartDialog, WM_COMMAND, IDM_READYDONETRELLAN, 0))
            TrellanNote(dds, "Unable to send message to start window", "Trellan");
    } else if (command == "DialFailed") {
        g_link.nDialWait = g_link.nConnectWait = 0;
        ArrowCursor();
        TrellanNote(dds, "Dial request failed", "Trellan");
    } else if (command == "Dialled") {
        g_link.nDialWait = 0;
        g_link.nConnectWait = 1;
        Log(dds, "Waiting for Connect", "Trellan");
    } else if (command == "CallState") {
        CallState(dds, fields);
    } else if (command == "LinkProblem") {
        TrellanNote(dds, fields.c_str(), "Trellan problem");
    } else if (command == "LinkFailure") {
        ShowMessageBox(g_link.hwndData, "Please save current record and then close Fonra and restart",
                       "Trellan link problem", MB_OK | MB_ICONWARNING);
        TrellanNote(dds, fields.c_str(), "Trellan fault");
    } else if (command == "Codes") {
        CodesBuild(dds, text.substr(comma + 1));
        cf->bLogonDone = 1;
        Log(dds, "Trellan Codes received", "Trellan");
    } else {
        TrellanNote(dds, "Unrecognised command text from TrellanLink", "Trellan");
        return -1;
    }
    return 0;
}

int TrellanReceive(HWND hwnd, DDS* dds) {
    char bytes[kMaxMessage + 1];
    DWORD got = 0;
    if (ReadFile(g_link.hPipe, bytes, kMaxMessage, &got, nullptr)) {
        if (got == 0) return 0;
        bytes[got] = 0;
        std::vector<char> text(got * 2 + 2);
        UTF8StringToLocaleLen(bytes, text.data(), (int)text.size());
        if (text[0] == 0) return 1;
        TrellanHandle(hwnd, dds, text.data());
        return 1;
    }
    DWORD error = GetLastError();
    if (error == ERROR_MORE_DATA) {
        // Too big: the rest of the message is read and dropped with it.
        while (!ReadFile(g_link.hPipe, bytes, kMaxMessage, &got, nullptr) &&
               GetLastError() == ERROR_MORE_DATA) {
        }
        TrellanNote(dds, "Command text from TrellanLink too big", "Trellan");
        return 1;
    }
    if (error == ERROR_NO_DATA || error == ERROR_PIPE_LISTENING) return 0;
    if (g_link.nLogoffWait != 0) return -1;
    TrellanStatus(dds, "Trellan link failed");
    if (g_link.nReadFailures % 101 == 0) Log(dds, "Trellan link failed", "Trellan link problem");
    ++g_link.nReadFailures;
    return -1;
}

void CALLBACK TrellanTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    DDS* dds = lpdds;
    HWND hwnd = g_link.hwndData;
    while (TrellanReceive(hwnd, dds) > 0) {
    }
    if (g_link.nLogoffWait > 0) {
        ++g_link.nLogoffWait;
        DWORD wait = g_link.hProcess != nullptr ? WaitForSingleObject(g_link.hProcess, 10) : WAIT_FAILED;
        if (wait == WAIT_OBJECT_0) {
            g_link.nLogoffWait = 100;
        } else if (wait != WAIT_TIMEOUT) {
            g_link.nLogoffWait = 100;
            if (g_link.hProcess == nullptr || !TerminateProcess(g_link.hProcess, 1))
                TrellanNote(dds, "Terminate link failed", "Problem with TrellanLink");
        } else if (g_link.nLogoffWait == 50) {
            DiallerViewMessage(dds, ">> Waiting for Trellan Logoff reply");
            Log(dds, "Long wait for Trellan confirmation of logoff", "Trellan closing");
        }
        if (g_link.nLogoffWait >= 100) {
            KillTimer(hwnd, kTimerId);
            SendMessageA(hwnd, WM_COMMAND, IDM_EXIT, 0);
            return;
        }
    }
    if (g_link.nReadyWait > 0) {
        int previous = g_link.nReadyWait++;
        int limit = projset.nDiallerWait > 0 ? projset.nDiallerWait : 90;
        if (previous > limit) {
            HWND start = CallFlowOf(dds)->hwndStartDialog;
            if (start != nullptr) SendMessageA(start, WM_COMMAND, IDM_WAITINGFORTRELLAN, 0);
        }
    }
    if (g_link.nDialWait > 0 && g_link.nDialWait++ > 10) {
        DiallerViewMessage(dds, ">> Waiting for Trellan Dial reply");
        Log(dds, "Long wait for Trellan confirmation of Dial", "Trellan dialling");
        g_link.nDialWait = 1;
    }
    if (g_link.nConnectWait > 0 && g_link.nConnectWait++ > 20) {
        DiallerViewMessage(dds, ">> Waiting for Trellan Dial connect");
        Log(dds, "Long wait for Trellan dial connection", "Trellan dial connecting");
        g_link.nConnectWait = 1;
    }
}
