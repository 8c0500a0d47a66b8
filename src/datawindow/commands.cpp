// Commands of the data window's menus, accelerators, toolbar and panel controls.
#include "datawindow/commands.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "datawindow/entry/show_entry.h"
#include "datawindow/modes.h"
#include "datawindow/record_reset.h"
#include "datawindow/record_start.h"
#include "datawindow/window_state.h"
#include "datawindow_ids.h"
#include "records/record_locks.h"

DataCommandRoutine DataCommandRoutineOf(int id) {
    switch (id) {
    case IDME_STARTUP:
        return CommandStartup;
    case IDME_STARTUP2:
        return CommandStartupTwo;
    case IDME_NEXTDO:
        return CommandNextDo;
    case IDME_ANOTHERSERIAL:
        return CommandAnotherSerial;
    case IDM_ADDSERIAL:
    case IDME_ADDCAI:
        return CommandNewRecord;
    case IDM_TESTPAPER:
    case IDME_TESTCAI:
        return CommandTestRecord;
    case IDM_ABANDONSERIAL:
    case IDM_SAVESERIAL:
    case IDME_ABANDONQUICKLY:
        return CommandEndRecord;
    case IDCANCEL:
        return CommandCancel;
    case IDM_MOVEDOWN:
        return CommandMoveDown;
    case IDM_MOVEUP:
        return CommandMoveUp;
    case IDM_MOVELAST:
        return CommandMoveLast;
    case IDM_MOVEFIRST:
        return CommandMoveFirst;
    case IDM_EMPTY:
        return CommandEmpty;
    case IDM_DELREST:
    case IDM_DELALL:
        return CommandDelete;
    case IDM_HOME:
    case IDM_PAGEUP:
    case IDM_PAGEDOWN:
    case IDM_END:
        return CommandPage;
    case IDM_SELECTALL:
        return CommandSelectAll;
    case IDM_DOWNLIST:
    case IDM_UPLIST:
        return CommandListStep;
    case IDM_SERIALFIRST:
    case IDM_SERIALLAST:
        return CommandListEnd;
    case IDM_SERIALFIND:
        return CommandSerialFind;
    case IDM_UPDATESERIAL:
    case IDM_VERIFYSERIAL:
        return CommandUpdateVerify;
    case IDM_CHANGE:
        return CommandChangeSerial;
    case IDM_DELRECORD:
        return CommandDeleteRecord;
    case IDM_TESTCAPI:
    case IDM_TESTTEL:
    case IDM_ADDCAPI:
    case IDM_ADDTEL:
        return CommandInputType;
    case IDM_VIEWSERIAL:
        return CommandViewSerial;
    case IDM_VIEWSERIALLIST:
    case IDM_VIEWSERIALALL:
        return CommandViewContents;
    case IDM_DTVSL:
    case IDM_DTVSM:
        return CommandSerialReports;
    case IDM_VIEWOPTIONS:
        return CommandViewOptions;
    case IDM_PDVS:
    case IDM_PDVA:
    case IDM_PDVL:
    case IDM_PDVG:
        return CommandEntryReports;
    case IDM_OPEDIT:
    case IDM_OPVIEW:
    case IDM_OPPRS:
    case IDM_OPSTYL:
    case IDM_STARTUPDIR:
        return CommandSettings;
    case IDM_HELPINPUT:
    case IDM_HELP:
    case IDM_HELPMENU:
        return CommandHelp;
    case IDM_ABOUT:
        return CommandAbout;
    case IDM_DATASCAN:
        return CommandScanReport;
    case IDM_EXIT:
        return CommandExit;
    case IDM_CSVIN:
    case IDM_CSVOUT:
        return CommandCsv;
    case IDM_SAMPBUILD:
        return CommandSampleBuild;
    case IDM_OPENFILE:
        return CommandOpenFile;
    case IDM_DATAI:
        return CommandInsert;
    case IDM_OFFLIST:
    case IDM_DELETELIST:
    case IDM_MAKELIST:
    case IDM_LISTWHOLE:
    case IDM_OUTPUTLIST:
        return CommandList;
    case IDM_DATAS:
    case IDM_DATAC:
        return CommandRebuild;
    case IDOK:
    case IDDE_RESPEDIT:
    case IDDE_NAMELIST:
    case IDDE_RESPLIST:
    case IDDE_EMPTY:
    case IDDE_MOVEUP:
    case IDDE_MOVEDOWN:
    case IDDE_NUMBERCLEAR:
    case IDDE_NUMBERDOT:
    case IDDE_QUESTION:
    case IDDE_PUNCHER:
    case IDDE_PAGEUP:
    case IDDE_PAGEDOWN:
    case IDDE_HOME:
    case IDDE_END:
    case IDDE_MULTIFLAG:
    case IDDE_MOVELAST:
    case IDDE_RESPVERB:
    case IDDE_PICTURE:
    case IDDE_MAINHANGUP:
    case IDDE_MAINREDIAL:
        return CommandPanel;
    }
    if (id >= IDDE_NUMBER0 && id <= IDDE_NUMBER9) return CommandPanel;
    if (ToolbarCommand(id, 0) != 0) return CommandToolbar;
    return nullptr;
}

bool DataWindowCommand(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    DataCommandRoutine routine = DataCommandRoutineOf(LOWORD(wParam));
    if (routine == nullptr || dds == nullptr) return false;
    routine(hwnd, dds, LOWORD(wParam), HIWORD(wParam), (HWND)lParam);
    if (result != nullptr) *result = 0;
    return true;
}

namespace {

void PostSetAside(HWND hwnd, DataWindowState* w) {
    std::vector<MSG> messages;
    messages.swap(w->setAside);
    for (const MSG& m : messages)
        PostMessageA(hwnd, m.message, m.wParam, m.lParam);
}

} // namespace

bool DataWindowSetAside(HWND hwnd, DDS* dds, UINT msg, WPARAM wParam, LPARAM lParam) {
    DataWindowState* w = DataWindowOf(dds);
    if (msg == WM_COMMAND) {
        int id = LOWORD(wParam);
        if (w->nDirectCommand != 0 && id == w->nDirectCommand) {
            w->nDirectCommand = 0;
            return false;
        }
        if (lParam != 0 || DataCommandRoutineOf(id) == nullptr) return false;
    } else if (msg != WM_CHAR) {
        return false;
    }
    if (w->nCommandDepth == 0 && IsWindowEnabled(hwnd)) return false;
    MSG m = {};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    w->setAside.push_back(m);
    return true;
}

void DataWindowCommandBegin(DDS* dds) {
    DataWindowOf(dds)->nCommandDepth++;
}

void DataWindowCommandEnd(HWND hwnd) {
    // The command may have closed the window: its session is gone then.
    DDS* dds = IsWindow(hwnd) ? (DDS*)GetWindowLongPtrA(hwnd, GWLP_USERDATA) : nullptr;
    if (dds == nullptr) return;
    DataWindowState* w = DataWindowOf(dds);
    if (w->nCommandDepth > 0 && --w->nCommandDepth == 0 && IsWindowEnabled(hwnd)) PostSetAside(hwnd, w);
}

void DataWindowEnabled(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    if (w->nCommandDepth == 0) PostSetAside(hwnd, w);
}
