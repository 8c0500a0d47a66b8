// LEAST FORM of the data window's record services (see datawindow_least.h).
#include "records/datawindow_least.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/numbers.h"
#include "common/punch_codes.h"
#include "questionnaire/entry_texts.h"
#include "records/record_io.h"
#include "records/record_locks.h"

namespace {
char szLockStatus[32];

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string WideToCodePage(const wchar_t* text, UINT codePage) {
    int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(n - 1, 0);
    WideCharToMultiByte(codePage, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring CodePageToWide(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring out(n - 1, 0);
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    return out;
}

// The item's verbatim text as UTF-16, empty when none.
std::wstring VerbatimWide(DDS* dds, int item) {
    if (item < 0 || item >= dds->nPdsAll || dds->hglbVerbatim == nullptr || dds->lpValues == nullptr)
        return {};
    const IDS& d = dds->pdsAll[item];
    if (d.nValueType != VALUE_VERBATIM) return {};
    int32_t at;
    memcpy(&at, dds->lpValues + d.nValueOffset, 4);
    if (at < 0 || at >= dds->nVerbatimAlloc) return {};
    const wchar_t* store = (const wchar_t*)GlobalLock(dds->hglbVerbatim);
    if (store == nullptr) return {};
    std::wstring text;
    for (int32_t i = at; i < dds->nVerbatimAlloc && store[i] != 0; ++i)
        text += store[i];
    GlobalUnlock(dds->hglbVerbatim);
    if (text.size() > 5000) text.resize(5000);
    return text;
}
} // namespace

void ShowLockStatus(HWND, DDS*, const char* text) {
    lstrcpynA(szLockStatus, text, sizeof szLockStatus);
}

const char* LockStatusText() {
    return szLockStatus;
}

void PutRecordText(DDS* dds, int32_t position, const char* text, int length) {
    if (dds->bAsciiData)
        memcpy(dds->lpOutside + position, text, length);
    else
        CharsToPunch(text, length, dds->lpOutsidePunch + position);
}

int GetVerbatimText(HWND, DDS* dds, int item, char* out) {
    out[0] = 0;
    std::string text = WideToCodePage(VerbatimWide(dds, item).c_str(), CP_ACP);
    lstrcpynA(out, text.c_str(), 5001);
    return (int)strlen(out);
}

int VerbatimLineBuild(HWND hwnd, DDS* dds, int item, const char* serial, const char* date, const char* time,
                      char* line, int size) {
    line[0] = 0;
    std::wstring verbatim = VerbatimWide(dds, item);
    if (verbatim.empty()) return 0;
    const IDS& d = dds->pdsAll[item];
    char which[401] = "";
    GetEntryText(hwnd, 0, d.szName, which, sizeof which);
    std::string user;
    if (lpads->nUser >= 1)
        user = std::to_string(lpads->nUser);
    else
        user = Quoted(lpads->szLogin);
    std::string head(serial);
    for (const std::string& field : {Quoted(date), Quoted(time), user, Quoted(which), Quoted(d.szName)}) {
        head += ',';
        head += field;
    }
    head += ", ,";
    std::string tail(1, ',');
    tail += Quoted(d.szName);
    tail += "\r\n";
    std::wstring text = CodePageToWide(head);
    std::wstring quoted = L"\"";
    for (wchar_t c : verbatim) {
        if (c == L'"') quoted += L'"';
        quoted += c;
    }
    quoted += L"\"";
    text += quoted + CodePageToWide(tail);
    std::string bytes = WideToCodePage(text.c_str(), dds->bVerbatimUtf8 ? CP_UTF8 : CP_ACP);
    if ((int)bytes.size() >= size) return 0;
    memcpy(line, bytes.c_str(), bytes.size() + 1);
    return (int)bytes.size();
}

void SetVovevMode(HWND hwnd, DDS* dds, int mode) {
    dds->nMode = mode;
    dds->bTest = mode == 1;
    dds->bInput = mode == 2;
    dds->bVerify = mode == 3;
    dds->bUpdate = mode == 4;
    dds->bView = mode == 5 || mode == 6;
    if (hwnd != nullptr) InvalidateRect(hwnd, nullptr, TRUE);
}

void SetDataWindowTitle(HWND hwnd, DDS* dds) {
    if (hwnd == nullptr) return;
    std::string title = dds->szTitle[0] ? dds->szTitle : "ZARPO Data";
    if (dds->bTest)
        title += " TEST - no data will be saved";
    else if (!dds->bDataOpen)
        title += " No data file open";
    SetWindowTextA(hwnd, title.c_str());
}

void BeginRecordVovev(HWND hwnd, DDS* dds) {
    if (ReadRecord(hwnd, dds, dds->key.nFileKind) == 0) UnpackRecord(hwnd, dds);
}
