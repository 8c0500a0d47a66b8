// Commands of the View, Options and Help menus.
#include "datawindow/commands_view.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/output_view.h"
#include "common/settings.h"
#include "datawindow/command_support.h"
#include "datawindow/data_listings.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/layout.h"
#include "datawindow/modes.h"
#include "datawindow/record_end.h"
#include "datawindow/record_reset.h"
#include "datawindow/select_entry.h"
#include "datawindow/view_options.h"
#include "datawindow_ids.h"
#include "questionnaire/reports.h"
#include "records/serial_index.h"
#include "routing/entry_order.h"

using namespace cmd;

namespace {

// Carries out menu commands by handing each to the listing, report, settings or help code, after
// whatever check has to come first. Handlers that serve several commands branch on the id. The two
// record views ask about pending entry work before anything else and stop on a nonzero answer.
// Changing the view options refills the entry list, so that handler also puts the list selection
// and the visible controls back in step.
const int kHelpTopicWindow = 4005;

// The help file's table of contents.
void ShowHelpContents(HWND hwnd) {
    typedef HWND(WINAPI * HtmlHelpFn)(HWND, LPCSTR, UINT, DWORD_PTR);
    // The static keeps the result of the first load for the life of the process, a failed load
    // included, so later calls neither load again nor retry. HtmlHelpA is looked up by name, so
    // this function needs no import of the library.
    static HMODULE lib = LoadLibraryA("hhctrl.ocx");
    if (lib == nullptr) return;
    HtmlHelpFn fn = (HtmlHelpFn)(void*)GetProcAddress(lib, "HtmlHelpA");
    const UINT HH_DISPLAY_TOC_ = 0x0001;
    if (fn != nullptr) fn(hwnd, szHelpFile, HH_DISPLAY_TOC_, 0);
}

} // namespace

void CommandViewSerial(HWND hwnd, DDS* dds, int, int, HWND) {
    if (KeyVovevPending(hwnd, dds) == 0) ViewRecordContents(hwnd, dds, 0);
}

void CommandViewContents(HWND hwnd, DDS* dds, int id, int, HWND) {
    // This must pass before the listing starts, because the listing reads other records over the
    // values of the current one.
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    if (!dds->bView) {
        MessageShow(hwnd, 431, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Noted before the listing, which makes each row it reads the current record.
    int position = dds->nListPos;
    ViewRecordContents(hwnd, dds, id == IDM_VIEWSERIALLIST ? 1 : 2);
    // The last record read is still loaded here, so the former list place is selected again and
    // its record started afresh. Unreadable rows may have been taken off the list; with none left
    // there is nothing to return to.
    if (dds->nListCount > 0) {
        SerialListSelect(hwnd, dds, position);
        ResetRecord(hwnd, dds);
        BeginRecordVovev(hwnd, dds);
    }
}

void CommandSerialReports(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (!dds->bDataOpen) {
        MessageShow(hwnd, 437, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (id == IDM_DTVSL)
        ViewSerialPositions(hwnd, dds);
    else
        ViewMissingSerials(hwnd, dds);
}

void CommandViewOptions(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    RoutingState* r = R(dds);
    int noted = -1;
    if (w->hwndNameList != nullptr) {
        int sel = (int)SendMessageA(w->hwndNameList, LB_GETCURSEL, 0, 0);
        // The noted value is the item behind the list row, not the row itself, since refilling can
        // move an item to another row. LB_GETCURSEL gives -1 without a selection, and noted then
        // stays -1.
        if (sel >= 0 && sel < (int)r->rows.size()) noted = r->rows[sel];
    }
    if (DataViewOptions(hwnd, dds) != 0) return;
    if (dds->bNoneOption && (w->nCurrentType == VALUE_SINGLE || w->nCurrentType == VALUE_MULTIPLE)) {
        w->bEmptyAllowed = 1;
        if (dds->bUpDown && w->hwndEmpty != nullptr) ShowWindow(w->hwndEmpty, SW_SHOW);
    }
    EntryListFill(hwnd, dds);
    if (w->nCurrentKind == 1 || w->nCurrentKind == 2 || w->nCurrentKind == 4)
        ShowResponseControls(hwnd, dds, 1);
    if (noted >= 0) {
        for (int row = 0; row < (int)r->rows.size(); ++row) {
            // Takes the first row at or after the noted item, so a hidden item yields to its
            // successor. With item 12 noted and rows 5, 9, 14, row 2 is selected.
            if (r->rows[row] >= noted) {
                if (w->hwndNameList != nullptr) {
                    ++w->nBusy;
                    SendMessageA(w->hwndNameList, LB_SETCURSEL, row, 0);
                    --w->nBusy;
                }
                r->nCurrentRow = row;
                break;
            }
        }
    }
    if (w->bKeypadShown) KeypadLayout(hwnd, dds, 1);
    if (w->bPagingShown) PagingButtonsLayout(hwnd, dds, 1);
}

void CommandEntryReports(HWND hwnd, DDS*, int id, int, HWND) {
    switch (id) {
    case IDM_PDVS: {
        char name[64] = "";
        int entry = SelectEntry(hwnd, "Select entry to view", "gqfv", name);
        if (entry >= 0) ViewEntryDetails(entry);
        break;
    }
    case IDM_PDVA:
        ViewEntryDetails(-1);
        break;
    case IDM_PDVL:
        ViewEntryList(hwnd, 0);
        break;
    case IDM_PDVG:
        ViewGlobalSettings(lpads);
        break;
    }
}

void CommandSettings(HWND hwnd, DDS*, int id, int, HWND) {
    switch (id) {
    case IDM_OPEDIT:
    case IDM_OPVIEW:
    case IDM_OPPRS:
        ChooseProgram(hwnd, id);
        break;
    case IDM_OPSTYL:
        ChoosePrintStyle(hwnd);
        break;
    case IDM_STARTUPDIR:
        // MB_DEFBUTTON2 makes No the default, so pressing Enter alone changes nothing.
        if (MessageShow(hwnd, 362, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES)
            ChooseProgram(hwnd, IDD_OPDIREC);
        break;
    }
}

void CommandHelp(HWND hwnd, DDS*, int id, int, HWND) {
    if (id == IDM_HELPMENU)
        ShowHelpContents(hwnd);
    else
        ShowHelpTopic(hwnd, kHelpTopicWindow);
}

void CommandAbout(HWND hwnd, DDS*, int, int, HWND) {
    CreateSplashWindow(hwnd, 1);
}

void CommandScanReport(HWND hwnd, DDS* dds, int, int, HWND) {
    // An empty name means there is no scan report to show.
    if (dds->szScanReport[0] == 0) return;
    ViewOutputFile(hwnd, lpads->hInstance, 0, ProgramViewPlaces(lpads), dds->szScanReport, 0);
}
