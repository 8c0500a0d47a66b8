// Commands of the data window's menus, accelerators, toolbar and panel controls.
#include "datawindow/commands.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/modes.h"
#include "datawindow/record_reset.h"
#include "datawindow/record_start.h"
#include "datawindow/window_state.h"
#include "datawindow_ids.h"
#include "records/record_locks.h"

namespace {

// Serials issued from the serial number file are keyed forward only: the commands that move between,
// reopen or change records are refused then (and shown grey).
bool AnyOrder(DDS* dds) {
    return !cmd::SerialsIssued(dds);
}

// The data files and serial lists are managed in the menus program's data window; the data-entry
// programs' commands for them do nothing and are shown grey.
bool MenusProgram(DDS*) {
    return !MainKind();
}

// The portable CSV export and the sample index build are not in this build.
bool NotInThisBuild(DDS*) {
    return false;
}

// Each command id (several ids may share a routine), its routine and when it may run (null: always).
const DataCommandRow kDataCommands[] = {
    {IDME_STARTUP, CommandStartup, nullptr},
    {IDME_STARTUP2, CommandStartupTwo, nullptr},
    {IDME_NEXTDO, CommandNextDo, nullptr},
    {IDME_ANOTHERSERIAL, CommandAnotherSerial, nullptr},
    {IDM_ADDSERIAL, CommandNewRecord, nullptr},
    {IDME_ADDCAI, CommandNewRecord, nullptr},
    {IDM_TESTPAPER, CommandTestRecord, nullptr},
    {IDME_TESTCAI, CommandTestRecord, nullptr},
    {IDM_ABANDONSERIAL, CommandEndRecord, nullptr},
    {IDM_SAVESERIAL, CommandEndRecord, nullptr},
    {IDME_ABANDONQUICKLY, CommandEndRecord, nullptr},
    {IDCANCEL, CommandCancel, nullptr},
    {IDM_MOVEDOWN, CommandMoveDown, nullptr},
    {IDM_MOVEUP, CommandMoveUp, nullptr},
    {IDM_MOVELAST, CommandMoveLast, nullptr},
    {IDM_MOVEFIRST, CommandMoveFirst, nullptr},
    {IDM_EMPTY, CommandEmpty, nullptr},
    {IDM_DELREST, CommandDelete, nullptr},
    {IDM_DELALL, CommandDelete, nullptr},
    {IDM_HOME, CommandPage, nullptr},
    {IDM_PAGEUP, CommandPage, nullptr},
    {IDM_PAGEDOWN, CommandPage, nullptr},
    {IDM_END, CommandPage, nullptr},
    {IDM_SELECTALL, CommandSelectAll, nullptr},
    {IDM_DOWNLIST, CommandListStep, AnyOrder},
    {IDM_UPLIST, CommandListStep, AnyOrder},
    {IDM_SERIALFIRST, CommandListEnd, AnyOrder},
    {IDM_SERIALLAST, CommandListEnd, AnyOrder},
    {IDM_SERIALFIND, CommandSerialFind, AnyOrder},
    {IDM_UPDATESERIAL, CommandUpdateVerify, AnyOrder},
    {IDM_VERIFYSERIAL, CommandUpdateVerify, AnyOrder},
    {IDM_CHANGE, CommandChangeSerial, AnyOrder},
    {IDM_DELRECORD, CommandDeleteRecord, AnyOrder},
    {IDM_TESTCAPI, CommandInputType, nullptr},
    {IDM_TESTTEL, CommandInputType, nullptr},
    {IDM_ADDCAPI, CommandInputType, nullptr},
    {IDM_ADDTEL, CommandInputType, nullptr},
    {IDM_VIEWSERIAL, CommandViewSerial, nullptr},
    {IDM_VIEWSERIALLIST, CommandViewContents, nullptr},
    {IDM_VIEWSERIALALL, CommandViewContents, nullptr},
    {IDM_DTVSL, CommandSerialReports, nullptr},
    {IDM_DTVSM, CommandSerialReports, AnyOrder},
    {IDM_VIEWOPTIONS, CommandViewOptions, nullptr},
    {IDM_PDVS, CommandEntryReports, nullptr},
    {IDM_PDVA, CommandEntryReports, nullptr},
    {IDM_PDVL, CommandEntryReports, nullptr},
    {IDM_PDVG, CommandEntryReports, nullptr},
    {IDM_OPEDIT, CommandSettings, nullptr},
    {IDM_OPVIEW, CommandSettings, nullptr},
    {IDM_OPPRS, CommandSettings, nullptr},
    {IDM_OPSTYL, CommandSettings, nullptr},
    {IDM_STARTUPDIR, CommandSettings, nullptr},
    {IDM_HELPINPUT, CommandHelp, nullptr},
    {IDM_HELP, CommandHelp, nullptr},
    {IDM_HELPMENU, CommandHelp, nullptr},
    {IDM_ABOUT, CommandAbout, nullptr},
    {IDM_DATASCAN, CommandScanReport, nullptr},
    {IDM_EXIT, CommandExit, nullptr},
    {IDM_CSVIN, CommandCsv, nullptr},
    {IDM_CSVOUT, CommandCsv, NotInThisBuild},
    {IDM_SAMPBUILD, CommandSampleBuild, NotInThisBuild},
    {IDM_OPENFILE, CommandOpenFile, MenusProgram},
    {IDM_DATAI, CommandInsert, MenusProgram},
    {IDM_OFFLIST, CommandList, MenusProgram},
    {IDM_DELETELIST, CommandList, MenusProgram},
    {IDM_MAKELIST, CommandList, MenusProgram},
    {IDM_LISTWHOLE, CommandList, MenusProgram},
    {IDM_OUTPUTLIST, CommandList, MenusProgram},
    {IDM_DATAS, CommandRebuild, MenusProgram},
    {IDM_DATAC, CommandRebuild, MenusProgram},
    {IDOK, CommandPanel, nullptr},
    {IDDE_RESPEDIT, CommandPanel, nullptr},
    {IDDE_NAMELIST, CommandPanel, nullptr},
    {IDDE_RESPLIST, CommandPanel, nullptr},
    {IDDE_EMPTY, CommandPanel, nullptr},
    {IDDE_MOVEUP, CommandPanel, nullptr},
    {IDDE_MOVEDOWN, CommandPanel, nullptr},
    {IDDE_NUMBERCLEAR, CommandPanel, nullptr},
    {IDDE_NUMBERDOT, CommandPanel, nullptr},
    {IDDE_QUESTION, CommandPanel, nullptr},
    {IDDE_PUNCHER, CommandPanel, nullptr},
    {IDDE_PAGEUP, CommandPanel, nullptr},
    {IDDE_PAGEDOWN, CommandPanel, nullptr},
    {IDDE_HOME, CommandPanel, nullptr},
    {IDDE_END, CommandPanel, nullptr},
    {IDDE_MULTIFLAG, CommandPanel, nullptr},
    {IDDE_MOVELAST, CommandPanel, nullptr},
    {IDDE_RESPVERB, CommandPanel, nullptr},
    {IDDE_PICTURE, CommandPanel, nullptr},
    {IDDE_MAINHANGUP, CommandPanel, nullptr},
    {IDDE_MAINREDIAL, CommandPanel, nullptr},
    {IDDE_NUMBER0 + 0, CommandPanel, nullptr},
    {IDDE_NUMBER0 + 1, CommandPanel, nullptr},
    {IDDE_NUMBER0 + 2, CommandPanel, nullptr},
    {IDDE_NUMBER0 + 3, CommandPanel, nullptr},
    {IDDE_NUMBER0 + 4, CommandPanel, nullptr},
    {IDDE_NUMBER0 + 5, CommandPanel, nullptr},
    {IDDE_NUMBER0 + 6, CommandPanel, nullptr},
    {IDDE_NUMBER0 + 7, CommandPanel, nullptr},
    {IDDE_NUMBER0 + 8, CommandPanel, nullptr},
    {IDDE_NUMBER0 + 9, CommandPanel, nullptr},
};

} // namespace

const DataCommandRow* DataCommandRowOf(int id) {
    for (const DataCommandRow& row : kDataCommands)
        if (row.id == id) return &row;
    return nullptr;
}

DataCommandRoutine DataCommandRoutineOf(int id) {
    if (const DataCommandRow* row = DataCommandRowOf(id)) return row->routine;
    // A toolbar button runs the command it stands for.
    if (ToolbarCommand(id, 0) != 0) return CommandToolbar;
    return nullptr;
}

bool DataCommandEnabled(DDS* dds, int id) {
    const DataCommandRow* row = DataCommandRowOf(id);
    return row == nullptr || row->enabled == nullptr || row->enabled(dds);
}

bool DataWindowCommand(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    DataCommandRoutine routine = DataCommandRoutineOf(LOWORD(wParam));
    if (routine == nullptr || dds == nullptr) return false;
    if (DataCommandEnabled(dds, LOWORD(wParam)))
        routine(hwnd, dds, LOWORD(wParam), HIWORD(wParam), (HWND)lParam);
    if (result != nullptr) *result = 0;
    return true;
}

void SerialCommandsGrey(HMENU menu, DDS* dds) {
    for (const DataCommandRow& row : kDataCommands)
        if (row.enabled != nullptr)
            EnableMenuItem(menu, row.id, MF_BYCOMMAND | (row.enabled(dds) ? MF_ENABLED : MF_GRAYED));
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
    // A box or dialog of this window closed while in front: the keyboard is asked for again once the
    // window's queue is reached (not when the operator was in another program meanwhile).
    HWND front = GetForegroundWindow();
    if (front != nullptr && GetWindowThreadProcessId(front, nullptr) == GetCurrentThreadId())
        PostMessageA(hwnd, WM_RETAKE_KEYBOARD, 0, 0);
}

void DataWindowActivated(HWND hwnd, DDS* dds, WPARAM wParam) {
    DataWindowState* w = DataWindowOf(dds);
    if (LOWORD(wParam) != WA_INACTIVE) return;
    HWND focus = GetFocus();
    w->hwndLostFocus = (focus != nullptr && IsChild(hwnd, focus)) ? focus : nullptr;
}

KeyboardRetake KeyboardRetakeFor(bool usable, HWND front, HWND self, HWND desktop) {
    if (!usable) return KeyboardRetake::None;
    if (front == self) return KeyboardRetake::Refocus;
    if (front == nullptr || front == desktop) return KeyboardRetake::ToFront;
    return KeyboardRetake::None;
}

void DataWindowRetakeKeyboard(HWND hwnd, DDS* dds) {
    // When a box closes, the display may still give the keyboard to the box after the window's own
    // request (the box's request came later); the keyboard then goes to no window. Asked for again from
    // a message posted after the close, the window's request is the later one. Only the window that is
    // still in front, or in front of nothing, asks: another window chosen meanwhile keeps the keyboard.
    DataWindowState* w = DataWindowOf(dds);
    bool usable = IsWindowEnabled(hwnd) && IsWindowVisible(hwnd) && !IsIconic(hwnd);
    KeyboardRetake action = KeyboardRetakeFor(usable, GetForegroundWindow(), hwnd, GetDesktopWindow());
    HWND focus = GetFocus();
    ++w->nBusy; // the controls' focus notices take no answer here
    if (action == KeyboardRetake::Refocus) {
        if (focus == nullptr || (focus != hwnd && !IsChild(hwnd, focus))) focus = hwnd;
        SetFocus(nullptr);
        SetFocus(focus);
    } else if (action == KeyboardRetake::ToFront) {
        SetForegroundWindow(hwnd);
        HWND lost = w->hwndLostFocus;
        if (lost != nullptr && IsWindow(lost) && IsChild(hwnd, lost) && IsWindowVisible(lost)) SetFocus(lost);
    }
    --w->nBusy;
    w->hwndLostFocus = nullptr;
}
