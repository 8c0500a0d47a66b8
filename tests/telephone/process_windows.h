// Windows of a program started by a test: found by process and title, buttons pressed, waits.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>
#include <utility>

namespace procwin {

struct Find {
    DWORD pid;
    std::string prefix;
    HWND found;
    bool anyState; // also a window disabled under a modal dialog
};

inline BOOL CALLBACK MatchWindow(HWND h, LPARAM lp) {
    Find* f = (Find*)lp;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    char title[300] = "";
    GetWindowTextA(h, title, sizeof title);
    if (pid == f->pid && IsWindowVisible(h) && (f->anyState || IsWindowEnabled(h)) &&
        strncmp(title, f->prefix.c_str(), f->prefix.size()) == 0) {
        f->found = h;
        return FALSE;
    }
    return TRUE;
}

// The process's visible window whose title begins with the prefix.
inline HWND FindOf(DWORD pid, const std::string& prefix, bool anyState = false) {
    Find f{pid, prefix, nullptr, anyState};
    EnumWindows(MatchWindow, (LPARAM)&f);
    return f.found;
}

inline HWND WaitFor(DWORD pid, const std::string& prefix, int ms = 20000, bool anyState = false) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (HWND h = FindOf(pid, prefix, anyState)) return h;
        Sleep(50);
    }
    return nullptr;
}

inline void Press(HWND dlg, int id) {
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id));
}

// Waits until the window has gone (or is hidden), at most 120 s.
inline void Gone(HWND h) {
    for (int i = 0; i < 2400 && IsWindow(h) && IsWindowVisible(h); ++i)
        Sleep(50);
}

inline BOOL CALLBACK ListTitles(HWND h, LPARAM lp) {
    std::pair<DWORD, std::string>* p = (std::pair<DWORD, std::string>*)lp;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    char title[300] = "", text[300] = "";
    GetWindowTextA(h, title, sizeof title);
    // A message box's text is its static control's.
    if (HWND label = GetDlgItem(h, 0xFFFF)) GetWindowTextA(label, text, sizeof text);
    if (pid == p->first && IsWindowVisible(h)) p->second += std::string(" [") + title + ": " + text + "]";
    return TRUE;
}

// The visible windows of a process, for a failure message (boxes with their texts).
inline std::string Titles(DWORD pid) {
    std::pair<DWORD, std::string> p{pid, ""};
    EnumWindows(ListTitles, (LPARAM)&p);
    return p.second;
}

} // namespace procwin
