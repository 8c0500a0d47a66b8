// The serial change dialog (DATACHANGEBOX): a new serial for the record shown.
#include "datawindow/serial_change.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/program.h"
#include "datawindow/modes.h"
#include "records/record_io.h"
#include "records/serial_index.h"
#include "records_lists_ids.h"
#include "shell_ids.h"

namespace {

int Digits(int64_t v) {
    char text[32];
    return snprintf(text, sizeof text, "%lld", (long long)(v < 0 ? -v : v));
}

void ShowSerialHead(HWND hdlg, int n, const char* typed) {
    std::string head = std::string("Serial number ") + typed;
    MessageShowText(hdlg, n, head.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// OK pressed: 0, 1 or -1 to end the dialog with, 2 to stay.
int ChangeSerial(HWND hdlg, DDS* dds) {
    char typed[64] = "";
    GetDlgItemTextA(hdlg, IDC_CHANGE_SERIAL, typed, sizeof typed);
    char work[64];
    lstrcpynA(work, typed, sizeof work);
    int64_t serial = TypedNumberValue64(hdlg, 0, work, 32);
    if (serial == MISSING_INT64 || serial <= 0) {
        MessageBeep(MB_ICONEXCLAMATION);
        return 2;
    }
    if (serial == dds->key.nSerial) return -1;
    if (SerialFind(hdlg, dds, serial, -1) >= 0) {
        MessageBeep(MB_ICONEXCLAMATION);
        ShowSerialHead(hdlg, 402, typed);
        char next[32];
        snprintf(next, sizeof next, "%lld", (long long)(dds->nHighSerial + 1));
        SetDlgItemTextA(hdlg, IDC_CHANGE_SERIAL, next);
        return 2;
    }
    if (lpads->nSerialWidth > 0 && Digits(serial) > lpads->nSerialWidth) {
        ShowSerialHead(hdlg, 355, typed);
        return 2;
    }
    HWND owner = GetParent(hdlg);
    int64_t before = dds->key.nSerial;
    dds->key.nSerial = serial;
    if (dds->bChangeStoreOnly) return 0;
    if (dds->bInput) {
        ShowRecordStatus(owner, dds);
        return 1;
    }
    // A stored record: rewritten under the new serial, in its place when it fits.
    int mode = dds->nMode;
    SetVovevMode(owner, dds, 0);
    int result = PackRecord(owner, dds);
    if (result == 0) result = WriteRecord(owner, dds, SERIAL_FILE_MAIN, 0);
    if (result != 0) {
        dds->key.nSerial = before;
        SetVovevMode(owner, dds, mode);
        return -1;
    }
    SerialListStore(owner, dds);
    if (serial > dds->nHighSerial) dds->nHighSerial = serial;
    SetVovevMode(owner, dds, mode);
    return 0;
}

} // namespace

INT_PTR CALLBACK DataChange(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    DDS* dds = (DDS*)GetWindowLongPtrA(hdlg, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG: {
        dds = (DDS*)lParam;
        SetWindowLongPtrA(hdlg, DWLP_USER, (LONG_PTR)dds);
        char text[32];
        snprintf(text, sizeof text, "%lld", (long long)dds->key.nSerial);
        SetDlgItemTextA(hdlg, IDC_CHANGE_CURRENT, text);
        SetDlgItemTextA(hdlg, IDC_CHANGE_SERIAL, text);
        if (lpads->nSerialWidth > 0)
            SendDlgItemMessageA(hdlg, IDC_CHANGE_SERIAL, EM_LIMITTEXT, lpads->nSerialWidth, 0);
        HWND edit = GetDlgItem(hdlg, IDC_CHANGE_SERIAL);
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        return FALSE;
    }
    case WM_COMMAND:
        if (dds == nullptr) return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_CHANGE_SERIAL:
            if (HIWORD(wParam) == EN_CHANGE) {
                char text[64] = "";
                GetDlgItemTextA(hdlg, IDC_CHANGE_SERIAL, text, sizeof text);
                char checked[64];
                lstrcpynA(checked, text, sizeof checked);
                TypedNumberValue64(hdlg, !dds->bQuiet, checked, SerialWidth());
                if (strcmp(checked, text) != 0) {
                    DWORD from = 0, to = 0;
                    SendDlgItemMessageA(hdlg, IDC_CHANGE_SERIAL, EM_GETSEL, (WPARAM)&from, (LPARAM)&to);
                    SetDlgItemTextA(hdlg, IDC_CHANGE_SERIAL, checked);
                    SendDlgItemMessageA(hdlg, IDC_CHANGE_SERIAL, EM_SETSEL, from, to);
                }
            }
            return TRUE;
        case IDOK: {
            int result = ChangeSerial(hdlg, dds);
            if (result != 2) EndDialog(hdlg, result);
            return TRUE;
        }
        default:
            return DialogCancelOrHelp(hdlg, LOWORD(wParam), IDC_CHANGE_HELP, HELP_DATACHANGEBOX);
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR AskNewSerial(HWND hwnd, DDS* dds) {
    return DialogBoxParamA(lpads->hInstance != nullptr ? lpads->hInstance : GetModuleHandleA(nullptr),
                           "DATACHANGEBOX", hwnd, DataChange, (LPARAM)dds);
}
