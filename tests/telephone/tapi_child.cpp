// Dials once through TapiCall and prints what came of it; run by the TAPI tests beside a test
// tapi32.dll. ZARPO_TAPI_WAIT sets the wait for an answer in ms; ZARPO_TAPI_SHOWLINES=1 turns the
// lines dialog on, whose texts are printed before it is closed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "telephone/dialers.h"
#include "telephone/dialers/dialler_view.h"
#include "telephone/dialers/tapi.h"
#include "telephone_ids.h"

namespace {

const char* Box(const char* text, unsigned) {
    std::string line = text;
    for (char& c : line)
        if (c == '\n') c = '|';
    printf("box %s\n", line.c_str());
    return "O";
}

std::string g_statuses;
void Status(DDS*, const char* text) {
    if (*text) g_statuses += std::string(g_statuses.empty() ? "" : ",") + text;
}

// Reads the lines dialog once it is up, prints it and presses OK.
void CALLBACK LinesDialogTick(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dlg = FindWindowA(nullptr, "ZARPO - telephone lines");
    if (dlg == nullptr || !IsWindowVisible(dlg)) return;
    KillTimer(nullptr, timer);
    char text[200] = "";
    GetDlgItemTextA(dlg, IDD_NUMLINES, text, sizeof text);
    printf("dialog %s\n", text);
    int rows = (int)SendDlgItemMessageA(dlg, IDD_LINES, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < rows; ++i) {
        SendDlgItemMessageA(dlg, IDD_LINES, LB_GETTEXT, i, (LPARAM)text);
        printf("row %s\n", text);
    }
    printf("selected %d\n", (int)SendDlgItemMessageA(dlg, IDD_LINES, LB_GETCURSEL, 0, 0));
    PostMessageA(dlg, WM_COMMAND, IDOK, 0);
}

} // namespace

int main() {
    SetHostCallbacks(nullptr, Box);
    DDS* dds = (DDS*)calloc(1, sizeof(DDS));
    CallFlowOf(dds)->view.pfnStatus = Status;
    strcpy(dds->szTelNum, "0123456789");
    if (const char* wait = getenv("ZARPO_TAPI_WAIT")) TapiStateOf().nAnswerWait = (DWORD)atoi(wait);
    const char* show = getenv("ZARPO_TAPI_SHOWLINES");
    if (show != nullptr && strcmp(show, "1") == 0) {
        dds->bShowDialStatus = 1;
        SetTimer(nullptr, 0, 50, LinesDialogTick);
    }
    int rc = TapiCall(nullptr, dds, 1);
    const TapiState& t = TapiStateOf();
    printf("result %d final %d contact %d\n", rc, t.nFinalState, dds->nContactResult);
    printf("status %s\n", g_statuses.c_str());
    for (int i = 0; i < 1000 && t.results[i].nResult != -1; ++i)
        printf("line %d %s\n", i, TapiLineResultText(t.results[i].nResult));
    TapiCall(nullptr, dds, 9);
    return 0;
}
