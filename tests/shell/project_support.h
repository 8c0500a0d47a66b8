// Helpers of the project window tests: the window of a build kind over a project, its list and status
// read back, and file boxes answered from a timer.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "common/ads.h"
#include "common/program.h"
#include "common/settings.h"
#include "questionnaire/entry_list.h"
#include "questionnaire/project.h"
#include "shell/project.h"
#include "shell/shell.h"
#include "support/file_box_again.h"
#include "support/scratch.h"

namespace projecttest {

// Joins with a forward slash, which Windows file calls accept as well as a backslash.
inline std::string SourceFile(const std::string& relative) {
    return GetFile(std::string(ZARPO_SOURCE_DIR) + "/" + relative);
}

// The settings folder, which the program's start makes (it holds the recent-project lists): a case may be
// the first to run in a new prefix.
inline void MakeSettingsFolder() {
    char settings[MAX_PATH];
    GetSettingsFolder(settings, sizeof settings);
    // The result is ignored because the call fails when the folder is there already. It makes one
    // level only, so the parent must exist.
    CreateDirectoryA(settings, nullptr);
}

// The project window of a build kind, opened on a file (or none).
struct ProjectWin {
    int savedKind;
    char savedDir[MAX_PATH];
    HWND hwnd = nullptr;
    ProjectWin(int kind, const std::string& file) {
        // Taken before the project opens, so that a change of the working folder by the window's
        // code is undone at the end.
        GetCurrentDirectoryA(MAX_PATH, savedDir);
        savedKind = GetProgramKind();
        // The kind is held in two places that must agree, and both are set before the window
        // classes are registered for it.
        SetProgramKind(kind);
        lpads->nProgramKind = kind;
        RegisterShellClasses(GetModuleHandleA(nullptr), kind);
        MakeSettingsFolder();
        // The window gets its project through this global, so it must be filled before the window
        // is created. An empty name means no project.
        snprintf(szFileToOpen, sizeof szFileToOpen, "%s", file.c_str());
        hwnd = CreateWindowExA(0, kind == 21 ? CLASS_CORVANE_WINDOW : CLASS_MENUS_WINDOW, "ZARPO menus",
                               WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 700, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
        // Known only once creation has returned, so code that runs while the window is being
        // created still sees the earlier value.
        lpads->hwndMain = hwnd;
    }
    ~ProjectWin() {
        // A test may have closed the window itself. Otherwise the change mark is cleared first, so
        // that unsaved changes left by the test play no part in the teardown.
        if (IsWindow(hwnd)) {
            SetProjectChanged(hwnd, 0, 0);
            DestroyWindow(hwnd);
        }
        if (shell.hwndSplash != nullptr && IsWindow(shell.hwndSplash)) DestroyWindow(shell.hwndSplash);
        shell.hwndSplash = nullptr;
        MSG m;
        // Messages still queued would otherwise be run by the next test's loop. A WM_QUIT is
        // removed without effect, as it would end that loop.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT) DispatchMessageA(&m);
        SetProgramKind(savedKind);
        lpads->nProgramKind = savedKind;
        lpads->hwndMain = nullptr;
        szFileToOpen[0] = 0;
        SetCurrentDirectoryA(savedDir);
    }
    // Sent, so it returns after the handler has finished, including a modal dialog the command
    // opens.
    void Command(int id) { SendMessageA(hwnd, WM_COMMAND, id, 0); }
    std::string Title() const {
        char t[300] = "";
        GetWindowTextA(hwnd, t, sizeof t);
        return t;
    }
    std::string Status(int field) const {
        char t[600] = "";
        GetWindowTextA(projectWindow.hwndStatus[field], t, sizeof t);
        return t;
    }
};

inline int ListRows() {
    return (int)SendMessageA(hwndEntryList, LVM_GETITEMCOUNT, 0, 0);
}
// This message takes the row as its parameter and the column from iSubItem. Text beyond 599
// characters is cut.
inline std::string Cell(int row, int column) {
    char text[600] = "";
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(hwndEntryList, LVM_GETITEMTEXTA, row, (LPARAM)&item);
    return text;
}
inline int ListColumns() {
    HWND header = (HWND)SendMessageA(hwndEntryList, LVM_GETHEADER, 0, 0);
    return (int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0);
}
inline int ColumnWidth(int column) {
    return (int)SendMessageA(hwndEntryList, LVM_GETCOLUMNWIDTH, column, 0);
}
// Unlike the text message, this one takes the row from iItem in the structure and ignores the
// message parameter.
inline int RowImage(int row) {
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    SendMessageA(hwndEntryList, LVM_GETITEMA, 0, (LPARAM)&item);
    return item.iImage;
}
inline void SelectRow(int row, bool on = true) {
    LVITEMA lv = {};
    // The mask limits the change to the selected bit, so the focus of the row is left alone.
    lv.stateMask = LVIS_SELECTED;
    lv.state = on ? LVIS_SELECTED : 0;
    SendMessageA(hwndEntryList, LVM_SETITEMSTATE, row, (LPARAM)&lv);
}
inline std::string SelectedNames() {
    std::string s;
    // Each name is followed by a blank, also the last: rows Q1 and AGE give "Q1 AGE ".
    for (int r = 0; r < ListRows(); ++r)
        if (IsListItemSelected(nullptr, r)) s += Cell(r, 0) + " ";
    return s;
}

// Answers the file boxes that open, in order: each is found by its title, the name typed and OK pressed
// (again while that box stays up idle).
struct FileBoxes {
    // Static because a timer callback gets no pointer to the object. The queue is therefore
    // shared, and two FileBoxes must not be alive at once.
    static std::deque<std::pair<std::string, std::string>>& Queue() {
        static std::deque<std::pair<std::string, std::string>> q;
        return q;
    }
    static FileBoxAgain& Pressed() {
        static FileBoxAgain pressed;
        return pressed;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        auto& q = Queue();
        // The next box is not looked for while the last one pressed is still being waited on, so
        // boxes with equal titles are not mixed up.
        if (Pressed().Waiting() || q.empty()) return;
        HWND box = FindWindowA("#32770", q.front().first.c_str());
        if (box == nullptr || !IsWindowVisible(box)) return;
        std::string name = q.front().second;
        q.pop_front();
        Pressed().Press(box, name);
    }
    UINT_PTR timer;
    explicit FileBoxes(std::deque<std::pair<std::string, std::string>> boxes) {
        Queue() = std::move(boxes);
        Pressed().Forget();
        // A timer without a window is served by whichever message loop this thread runs, a modal
        // dialog's too. The returned id is what KillTimer needs.
        timer = SetTimer(nullptr, 0, 100, Tick);
    }
    ~FileBoxes() {
        KillTimer(nullptr, timer);
        Queue().clear();
        Pressed().Forget();
    }
    size_t Left() const { return Queue().size(); }
};

} // namespace projecttest

namespace projecttest {

// Runs an action on a dialog found by its title once it shows (from a timer, while it runs modally).
struct DialogDriver {
    static std::deque<std::pair<std::string, std::function<void(HWND)>>>& Queue() {
        static std::deque<std::pair<std::string, std::function<void(HWND)>>> q;
        return q;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        auto& q = Queue();
        if (q.empty()) return;
        HWND box = FindWindowA("#32770", q.front().first.c_str());
        if (box == nullptr || !IsWindowVisible(box)) return;
        // Copied and taken off the queue before it runs: an action may open a box whose message
        // loop lets this timer tick again, and the same step would then start twice.
        auto action = q.front().second;
        q.pop_front();
        action(box);
    }
    UINT_PTR timer;
    explicit DialogDriver(std::deque<std::pair<std::string, std::function<void(HWND)>>> steps) {
        Queue() = std::move(steps);
        timer = SetTimer(nullptr, 0, 100, Tick);
    }
    ~DialogDriver() {
        KillTimer(nullptr, timer);
        Queue().clear();
    }
    size_t Left() const { return Queue().size(); }
};

// Posted, so the caller returns before the dialog acts on the button and may be closed by it.
inline void Press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}
inline bool IsChecked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

// A picture of a window for the notes, when ZARPO_SHOT_DIR names a folder: a 24-bit bitmap file.
inline void Snapshot(HWND hwnd, const char* name) {
    char dir[MAX_PATH] = "";
    if (GetEnvironmentVariableA("ZARPO_SHOT_DIR", dir, sizeof dir) == 0) return;
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    RECT r;
    GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    // The pixels come from the screen, so a window lying over this one is in the picture too.
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old one
    // goes back first.
    SelectObject(mem, old);
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof ih;
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16.
    int stride = (w * 3 + 3) & ~3;
    std::string bits((size_t)stride * h, '\0');
    GetDIBits(mem, bmp, 0, h, &bits[0], (BITMAPINFO*)&ih, DIB_RGB_COLORS);
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    // The pixels follow directly after the two headers, which is also the order in which the file
    // is put together below.
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + (DWORD)bits.size();
    std::string data((const char*)&fh, sizeof fh);
    data.append((const char*)&ih, sizeof ih);
    data += bits;
    PutFile(std::string(dir) + "\\" + name + ".bmp", data);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

} // namespace projecttest
