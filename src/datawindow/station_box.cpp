// The station number box (STATIONBOX) and the number's file.
#include "datawindow/station_box.h"

#include <cstdlib>
#include <cstring>

#include "common/ads.h"
#include "common/numbers.h"
#include "common/program.h"
#include "common/settings.h"
#include "datawindow_ids.h"

// Gets the station number into lpads->nStation, from storage if ReadStationNumber finds it, else
// from the operator. GetStationNumber repeats STATIONBOX until DialogStation ends with 0 and a
// positive number, and only then saves it; any other result returns -1 with nothing written.
// nModalDepth is raised just while the box is open.
int GetStationNumber(HWND hwnd) {
    if (ReadStationNumber(hwnd)) return 0;
    for (;;) {
        ++nModalDepth;
        INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), "STATIONBOX", hwnd, DialogStation, 0);
        --nModalDepth;
        if (r == 0 && lpads->nStation > 0) break;
        if (r != 0) return -1;
    }
    WriteStationNumber(hwnd);
    return 0;
}

INT_PTR CALLBACK DialogStation(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    static int bCleaning = 0; // the put-back must not start the cleaning again
    switch (msg) {
    case WM_INITDIALOG: {
        HWND edit = GetDlgItem(hwnd, IDD_STATION);
        SetWindowTextA(edit, "0");
        SendMessageA(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control.
        return FALSE;
    }
    case WM_CLOSE:
        // Closing counts as OK, so without a valid number the box stays open.
        SendMessageA(hwnd, WM_COMMAND, IDOK, 0);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_STATION:
            if (HIWORD(wParam) == EN_UPDATE && !bCleaning) {
                HWND edit = GetDlgItem(hwnd, IDD_STATION);
                char text[64] = "";
                GetWindowTextA(edit, text, 33);
                char before[64];
                strcpy(before, text);
                TypedNumberValue(hwnd, text);
                if (strcmp(before, text) != 0) {
                    DWORD start = 0, end = 0;
                    SendMessageA(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
                    bCleaning = 1;
                    SetWindowTextA(edit, text);
                    bCleaning = 0;
                    DWORD len = (DWORD)strlen(text);
                    // Replacing the text loses the caret, so the old selection is put back,
                    // limited to the new length: a caret at 3 in a text cut to 2 characters goes
                    // to 2.
                    SendMessageA(edit, EM_SETSEL, start < len ? start : len, end < len ? end : len);
                }
            }
            return TRUE;
        case IDOK: {
            char text[64] = "";
            GetDlgItemTextA(hwnd, IDD_STATION, text, 33);
            // Empty or non-numeric text gives 0, which is refused like a negative number: the text
            // is selected again for retyping.
            int32_t station = (int32_t)strtol(text, nullptr, 10);
            if (station > 0) {
                lpads->nStation = station;
                EndDialog(hwnd, 0);
            } else {
                HWND edit = GetDlgItem(hwnd, IDD_STATION);
                SendMessageA(edit, EM_SETSEL, 0, -1);
                SetFocus(edit);
            }
            return TRUE;
        }
        default:
            return DialogCancelOrHelp(hwnd, LOWORD(wParam), IDD_STATIONHELP, HELP_STATION);
        }
        break;
    }
    return FALSE;
}
