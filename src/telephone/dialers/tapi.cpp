#include "telephone/dialers/tapi.h"

#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/program.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/dialers/dialler_view.h"
#include "telephone_ids.h"

namespace {

TapiState g_tapi;
const DWORD kLowVersion = 0x20001, kHighVersion = 0x30001;

void Fail(HWND hwnd, const char* text, UINT type = MB_OK | MB_ICONWARNING) {
    MessageShowText(hwnd, 456, text, type);
}

void FailNumber(HWND hwnd, long long value) {
    char text[32];
    snprintf(text, sizeof text, "%lld", value);
    Fail(hwnd, text);
}

void CloseLine() {
    if (g_tapi.hLine != 0) lineClose(g_tapi.hLine);
    g_tapi.hLine = 0;
    g_tapi.hCall = 0;
}

// Ends any open call: drop, deallocate, close.
void EndCall(DDS* dds) {
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (g_tapi.hLine != 0) g_tapi.nDropState = 0;
    if (g_tapi.hCall != 0 && dds->nDiallerState != 0) {
        TapiStatus(dds, "Dropping");
        g_tapi.nDropRequest = lineDrop(g_tapi.hCall, nullptr, 0);
        if (g_tapi.nDropRequest > 0) {
            DWORD start = GetTickCount();
            while (g_tapi.nDropState < 2 && GetTickCount() - start < 3000) {
                MSG msg;
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageA(&msg);
                Sleep(10);
            }
        }
    }
    if (g_tapi.hCall != 0) {
        TapiStatus(dds, "Deallocating");
        lineDeallocateCall(g_tapi.hCall);
        g_tapi.hCall = 0;
    }
    if (g_tapi.hLine != 0) {
        TapiStatus(dds, "Closing");
        CloseLine();
    }
    SetCursor(cursor);
}

} // namespace

TapiState& TapiStateOf() {
    return g_tapi;
}

const char* TapiLineResultText(int result) {
    switch (result) {
    case 1:
        return "Unable to negotiate TAPI";
    case 11:
        return "Unable to get capabilities";
    case 12:
        return "Not a voice line";
    case 31:
        return "Unable to open";
    case 51:
        return "Not tried";
    case 91:
        return "Chosen for call";
    default:
        return "Unknown";
    }
}

std::string TapiLineRowText(int line, const TapiLineResult& r) {
    char text[160];
    int n = snprintf(text, sizeof text, "%d %s", line, TapiLineResultText(r.nResult));
    if (r.nError != 0) n += snprintf(text + n, sizeof text - n, " (err=%lx)", (unsigned long)r.nError);
    snprintf(text + n, sizeof text - n, " (version=%lx)", (unsigned long)r.nVersion);
    return text;
}

INT_PTR CALLBACK DialogLinesShow(HWND hdlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        char count[64];
        snprintf(count, sizeof count, "%lu lines checked", (unsigned long)g_tapi.nLines);
        SetDlgItemTextA(hdlg, IDD_NUMLINES, count);
        HWND list = GetDlgItem(hdlg, IDD_LINES);
        int chosen = -1;
        for (int i = 0; i < 1000 && g_tapi.results[i].nResult != -1; ++i) {
            SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)TapiLineRowText(i, g_tapi.results[i]).c_str());
            if (g_tapi.results[i].nResult == 91) chosen = i;
        }
        SendMessageA(list, LB_SETCURSEL, chosen, 0);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDD_CLOSE:
            EndDialog(hdlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(hdlg, 0);
        return TRUE;
    }
    return FALSE;
}

void TapiStatus(DDS* dds, const char* text) {
    DiallerViewStatus(dds, text);
}

void CALLBACK TapiLineCallback(DWORD, DWORD message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2,
                               DWORD_PTR) {
    DDS* dds = (DDS*)instance;
    if (dds == nullptr) return;
    switch (message) {
    case LINE_CALLSTATE:
        switch (param1) {
        case LINECALLSTATE_IDLE:
            if (g_tapi.nFinalState == 0) {
                dds->nDiallerState = 0;
                TapiStatus(dds, "Idle");
            }
            if (g_tapi.hCall != 0 && g_tapi.nDropState == 1) {
                TapiStatus(dds, "Deallocate");
                lineDeallocateCall(g_tapi.hCall);
                g_tapi.hCall = 0;
                TapiStatus(dds, "Close");
                CloseLine();
                g_tapi.nDropState = 2;
            }
            break;
        case LINECALLSTATE_DIALTONE:
        case LINECALLSTATE_DIALING:
        case LINECALLSTATE_RINGBACK:
        case LINECALLSTATE_BUSY:
        case LINECALLSTATE_PROCEEDING: {
            dds->nDiallerState = 1;
            const char* text = param1 == LINECALLSTATE_DIALTONE   ? "Dial tone"
                               : param1 == LINECALLSTATE_DIALING  ? "Dialling"
                               : param1 == LINECALLSTATE_RINGBACK ? "Ringing"
                               : param1 == LINECALLSTATE_BUSY     ? "Busy state"
                                                                  : "Proceeding";
            TapiStatus(dds, text);
            break;
        }
        case LINECALLSTATE_CONNECTED:
            dds->nDiallerState = 2;
            g_tapi.nCallResult = 2;
            g_tapi.nFinalState = 2;
            TapiStatus(dds, "Dialed");
            break;
        case LINECALLSTATE_DISCONNECTED: {
            if (param2 == LINEDISCONNECTMODE_NORMAL) {
                TapiStatus(dds, "Done");
                dds->nContactResult = 1;
                break;
            }
            dds->nDiallerState = 3;
            g_tapi.nCallResult = 2;
            struct Mode {
                DWORD mode;
                const char* text;
                int finalState, contact;
            } modes[] = {
                {LINEDISCONNECTMODE_REJECT, "Rejected", -5, 4},
                {LINEDISCONNECTMODE_PICKUP, "Picked up", -1, 0},
                {LINEDISCONNECTMODE_BUSY, "Busy", -4, 3},
                {LINEDISCONNECTMODE_NOANSWER, "No answer", -3, 2},
                {LINEDISCONNECTMODE_UNAVAIL, "Unavailable", -5, 4},
                {LINEDISCONNECTMODE_UNREACHABLE, "Unreachable", -5, 4},
                {LINEDISCONNECTMODE_CONGESTION, "Congested", -4, 0},
                {LINEDISCONNECTMODE_INCOMPATIBLE, "Incompatible", -5, 0},
                {LINEDISCONNECTMODE_NODIALTONE, "No tone", -2, 0},
            };
            const Mode* found = nullptr;
            for (const Mode& m : modes)
                if (m.mode == param2) found = &m;
            TapiStatus(dds, found ? found->text : "Disconnect");
            g_tapi.nFinalState = found ? found->finalState : -1;
            if (found && found->contact != 0) dds->nContactResult = found->contact;
            if (g_tapi.hCall != 0) {
                g_tapi.nDropState = 0;
                g_tapi.nDropRequest = lineDrop(g_tapi.hCall, nullptr, 0);
            }
            break;
        }
        default:
            TapiStatus(dds, "Callstate");
        }
        break;
    case LINE_CLOSE:
        g_tapi.nCallResult = 2;
        TapiStatus(dds, "Close");
        g_tapi.hLine = 0;
        g_tapi.hCall = 0;
        dds->nDiallerState = -2;
        break;
    case LINE_GENERATE:
    case LINE_MONITORTONE:
        TapiStatus(dds, "Tone");
        break;
    case LINE_REPLY:
        if ((LONG)param1 == g_tapi.nCallRequest && (LONG)param2 < 0) {
            g_tapi.nCallResult = 1;
            g_tapi.nError = (LONG)param2;
        } else if ((LONG)param1 == g_tapi.nDropRequest) {
            g_tapi.nDropState = 1;
        }
        break;
    default:
        TapiStatus(dds, "???");
    }
}

int TapiCall(HWND hwnd, DDS* dds, int operation) {
    const char* number = dds->szTelNum;
    if (operation != 5) dds->nContactResult = 0;
    bool dial = operation == 1 || operation == 2;
    if (dial && g_tapi.hApp == 0) {
        LINEINITIALIZEEXPARAMS params{};
        params.dwTotalSize = sizeof params;
        params.dwOptions = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
        DWORD version = kHighVersion, lines = 0;
        LONG rc = lineInitializeExA(&g_tapi.hApp, GetModuleHandleA(nullptr), TapiLineCallback, "ZARPO",
                                    &lines, &version, &params);
        char status[64];
        snprintf(status, sizeof status, "TAPI (%ld) %lx", (long)lines, (unsigned long)version);
        TapiStatus(dds, status);
        if (rc != 0) {
            Fail(hwnd, "lineInitializeEx failed, error number, version and lines follow");
            FailNumber(hwnd, rc);
            Fail(hwnd, status, MB_OK | MB_ICONINFORMATION);
            FailNumber(hwnd, lines);
            g_tapi.hApp = 0;
            g_tapi.hLine = 0;
            g_tapi.hCall = 0;
            return -1;
        }
        CallFlowOf(dds)->bTapiOpen = 1;
        g_tapi.nLines = lines;
        g_tapi.nVersion = version;
        if (version < kLowVersion) {
            Fail(hwnd, "lineInitializeEx failed, wrong TAPI version follows");
            Fail(hwnd, status);
        }
        if (lines == 0) {
            Fail(hwnd, "No lines available");
            Fail(hwnd, number);
            return -1;
        }
    }
    if (dial || operation == 5) EndCall(dds);
    if (dial) {
        HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        int chosen = -1;
        DWORD limit = g_tapi.nLines < 1000 ? g_tapi.nLines : 1000;
        for (DWORD i = 0; i < limit && chosen < 0; ++i) {
            TapiLineResult& r = g_tapi.results[i];
            r = {};
            LINEEXTENSIONID ext{};
            if ((r.nError = lineNegotiateAPIVersion(g_tapi.hApp, i, kLowVersion, kHighVersion, &r.nVersion,
                                                    &ext)) != 0) {
                r.nResult = 1;
                continue;
            }
            char status[64];
            snprintf(status, sizeof status, "LINE (%ld) %lx", (long)i, (unsigned long)r.nVersion);
            TapiStatus(dds, status);
            alignas(8) BYTE caps[4096] = {};
            LINEDEVCAPS* dc = (LINEDEVCAPS*)caps;
            dc->dwTotalSize = sizeof caps;
            if ((r.nError = lineGetDevCapsA(g_tapi.hApp, i, r.nVersion, 0, dc)) != 0) {
                r.nResult = 11;
                continue;
            }
            if (!(dc->dwMediaModes & LINEMEDIAMODE_INTERACTIVEVOICE)) {
                r.nResult = 12;
                continue;
            }
            if ((r.nError = lineOpenA(g_tapi.hApp, i, &g_tapi.hLine, r.nVersion, 0, (DWORD_PTR)dds,
                                      LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_INTERACTIVEVOICE, nullptr)) !=
                0) {
                g_tapi.hLine = 0;
                r.nResult = 31;
                continue;
            }
            r.nResult = 91;
            chosen = (int)i;
        }
        // The end mark; lines not tried keep an earlier call's results.
        g_tapi.results[limit].nResult = -1;
        SetCursor(cursor);
        if (dds->bShowDialStatus) {
            HINSTANCE inst = shell.hInstShell != nullptr ? shell.hInstShell : GetModuleHandleA(nullptr);
            ++nModalDepth;
            DialogBoxParamA(inst, "DATALINESSHOW", hwnd, DialogLinesShow, 0);
            --nModalDepth;
        }
        if (chosen < 0) {
            Fail(hwnd, "No line available");
            Fail(hwnd, number);
            return -1;
        }
        ++g_tapi.nCallsMade;
        g_tapi.nCallResult = 0;
        g_tapi.nError = 0;
        dds->nDiallerState = 0;
        g_tapi.nFinalState = 0;
        g_tapi.bStop = 0;
        alignas(8) BYTE block[sizeof(LINECALLPARAMS)] = {};
        LINECALLPARAMS* cp = (LINECALLPARAMS*)block;
        cp->dwTotalSize = sizeof block;
        cp->dwBearerMode = LINEBEARERMODE_VOICE;
        cp->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
        cp->dwCallParamFlags = LINECALLPARAMFLAGS_BLOCKID | LINECALLPARAMFLAGS_ORIGOFFHOOK;
        cp->dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
        cp->dwNoAnswerTimeout = operation == 2 ? 30 : 10;
        g_tapi.nCallRequest = lineMakeCallA(g_tapi.hLine, &g_tapi.hCall, number, 0, cp);
        if (g_tapi.nCallRequest < 0) {
            Fail(hwnd, "lineMakeCall failed");
            CloseLine();
            return -1;
        }
        dds->nDiallerState = 1;
        PostMessageA(hwnd, WM_COMMAND, IDDE_HANGUPON, 0);
        DWORD wait = operation == 2 ? 2 * g_tapi.nAnswerWait : g_tapi.nAnswerWait, start = GetTickCount();
        while (GetTickCount() - start < wait && g_tapi.nCallResult == 0) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (g_tapi.bStop) break;
            Sleep(10);
        }
        g_tapi.bStop = 0;
        if (g_tapi.nCallResult == 0) {
            Fail(hwnd, "Call timed out");
            CloseLine();
            return -1;
        }
        if (g_tapi.nCallResult == 1) {
            Fail(hwnd, "Call failed, next messages give TAPI error number");
            FailNumber(hwnd, g_tapi.nError & 0x3FFFFFFF);
            char hex[40];
            snprintf(hex, sizeof hex, "Hex value is 0x%08x", (unsigned)g_tapi.nError);
            Fail(hwnd, hex);
            CloseLine();
            return -1;
        }
        return 0;
    }
    if (operation == 9 && g_tapi.hApp != 0) {
        if (g_tapi.hCall != 0 && dds->nDiallerState != 0) lineDrop(g_tapi.hCall, nullptr, 0);
        CloseLine();
        lineShutdown(g_tapi.hApp);
        g_tapi.hApp = 0;
        CallFlowOf(dds)->bTapiOpen = 0;
    }
    return 0;
}
