// A plain window with the data window's controls for the layout and view option tests.
#pragma once
#include <windows.h>

#include <cstdlib>

#include "routing/conditions_eval.h"
#include "datawindow/layout.h"
#include "datawindow/window_state.h"
#include "records/session.h"

namespace layouttest {

inline const char* TestClass() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ZarpoLayoutTest";
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        RegisterClassA(&wc);
        registered = true;
    }
    return "ZarpoLayoutTest";
}

// A window of the given client size with a zeroed session and every control made.
struct TestWindow {
    HWND hwnd = nullptr;
    DDS* dds = nullptr;
    DataWindowState* st = nullptr;

    explicit TestWindow(int width = 900, int height = 640) {
        RECT r{0, 0, width, height};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        hwnd = CreateWindowExA(0, TestClass(), "Layout test", WS_OVERLAPPEDWINDOW, 10, 10, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        dds = (DDS*)calloc(1, sizeof(DDS));
        st = DataWindowOf(dds);
        CreateDataWindowFonts(hwnd, dds);
        CreateStatusControls(hwnd, dds);
        CreatePanelControls(hwnd, dds);
        CreateDataToolbar(hwnd, dds);
    }
    ~TestWindow() {
        DestroyPanelControls(hwnd, dds);
        DestroyStatusControls(hwnd, dds);
        DeleteDataWindowFonts(hwnd, dds);
        DestroyWindow(hwnd);
        if (st->hMenu) DestroyMenu(st->hMenu);
        DataWindowForget(dds);
        RoutingForget(dds);
        free(dds);
    }
    void Layout() {
        StatusBarLayout(hwnd, dds);
        DataWindowLayout(hwnd, dds);
    }
    // A control's rectangle in client coordinates.
    RECT Rect(HWND control) const {
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, hwnd, (POINT*)&r, 2);
        return r;
    }
    RECT Client() const {
        RECT r;
        GetClientRect(hwnd, &r);
        return r;
    }
};

// Whether the control itself is marked visible (its parent may be hidden).
inline bool Shown(HWND control) {
    return control != nullptr && (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

} // namespace layouttest
