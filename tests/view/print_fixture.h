// A real printer for the printing tests: Wine's PostScript driver with an A4 600 dpi PPD, its port a
// file, read back with Ghostscript; and a thread that answers the common dialogs.
#pragma once
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../hosts/file_printer.h"
#include "support/file_box_again.h"
#include "support/scratch.h"
#include "view/printing.h"

namespace printtest {

using fileprinter::kPrinter;

// One step of a dialog driver: wait for a top-level dialog with this title, then act on it.
struct DialogStep {
    std::string title;
    std::function<void(HWND)> act;
};
// Runs the steps on a thread of its own while the test's thread shows the dialogs.
class DialogDriver {
  public:
    explicit DialogDriver(std::vector<DialogStep> steps);
    ~DialogDriver();
    bool Done() const { return done_; }
    // Waits a little for the last step to finish.
    bool WaitDone() const {
        for (int i = 0; i < 50 && !done_; ++i)
            Sleep(100);
        return done_;
    }
    std::string Seen() const {
        std::string s;
        for (const std::string& t : seen)
            s += t + "; ";
        return s;
    }
    // Titles of the dialogs handled, in order.
    std::vector<std::string> seen;

  private:
    std::vector<DialogStep> steps_;
    std::thread thread_;
    volatile bool done_ = false, stop_ = false;
};

namespace detail {

inline std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

} // namespace detail
using detail::Quote;

using fileprinter::InstallFilePrinter;

inline std::string UnixPath(const std::string& path) {
    typedef char*(CDECL * Fn)(const WCHAR*);
    Fn fn = (Fn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (fn == nullptr) return "";
    std::wstring w(path.begin(), path.end());
    char* u = fn(w.c_str());
    if (u == nullptr) return "";
    std::string out = u;
    HeapFree(GetProcessHeap(), 0, u);
    return out;
}

inline bool WaitForFile(const std::string& path, DWORD ms) {
    DWORD start = GetTickCount();
    long long last = -1;
    while (GetTickCount() - start < ms) {
        WIN32_FILE_ATTRIBUTE_DATA a;
        if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) {
            long long size = ((long long)a.nFileSizeHigh << 32) | a.nFileSizeLow;
            if (size > 0 && size == last) return true;
            last = size;
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(200);
    }
    return false;
}

inline bool RunUnix(const std::string& command, const std::string& scratchDir) {
    std::string done = scratchDir + "\\unix_done";
    DeleteFileA(done.c_str());
    std::string script = scratchDir + "\\unix_run.sh";
    PutFile(script, command + "\necho done > " + Quote(UnixPath(done)) + "\n");
    // The shell is a Unix program: Wine starts it with the script's Unix path.
    std::string cmd = "Z:\\bin\\sh \"" + UnixPath(script) + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::vector<char> buf(cmd.begin(), cmd.end());
    buf.push_back(0);
    if (!CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return WaitForFile(done, 60000);
}

inline std::string GhostText(const std::string& ps, const std::string& dir) {
    std::string out = dir + "\\ghost.txt";
    DeleteFileA(out.c_str());
    RunUnix("gs -q -dBATCH -dNOPAUSE -sDEVICE=txtwrite -o " + Quote(UnixPath(out)) + " " +
                Quote(UnixPath(ps)),
            dir);
    return GetFile(out);
}

inline int GhostPages(const std::string& ps, const std::string& dir, const std::string& pngPrefix) {
    std::string pattern = UnixPath(dir) + "/" + pngPrefix + "%d.png";
    RunUnix("gs -q -dBATCH -dNOPAUSE -sDEVICE=png16m -r60 -o " + Quote(pattern) + " " + Quote(UnixPath(ps)),
            dir);
    int n = 0;
    while (FileThere(dir + "\\" + pngPrefix + std::to_string(n + 1) + ".png"))
        ++n;
    return n;
}

inline PrintStyle FilePrinterStyle() {
    PrintStyle s;
    PrintStyleDefaults(&s);
    memset(&s.mainFont, 0, sizeof s.mainFont);
    memset(s.extraFont, 0, sizeof s.extraFont);
    strcpy(s.mainFont.lfFaceName, "Courier");
    s.mainFont.lfWeight = FW_NORMAL;
    // The device blocks as the print setup gives them for the default printer.
    PRINTDLGA pd = {};
    pd.lStructSize = sizeof pd;
    pd.Flags = PD_RETURNDEFAULT;
    if (PrintDlgA(&pd)) {
        s.devMode = GlobalToBlock(pd.hDevMode);
        s.devNames = GlobalToBlock(pd.hDevNames);
        GlobalFree(pd.hDevMode);
        GlobalFree(pd.hDevNames);
    }
    return s;
}

inline DialogDriver::DialogDriver(std::vector<DialogStep> steps) : steps_(std::move(steps)) {
    thread_ = std::thread([this] {
        for (const DialogStep& step : steps_) {
            HWND dlg = nullptr;
            while (!stop_) {
                dlg = FindWindowA("#32770", step.title.c_str());
                if (dlg && IsWindowVisible(dlg) && IsWindowEnabled(dlg)) break;
                dlg = nullptr;
                Sleep(100);
            }
            if (stop_) return;
            Sleep(300);
            seen.push_back(step.title);
            step.act(dlg);
            // Wait for it to go, or to be disabled under a box it opened, before the next step. A
            // system dialog still up idle after a while gets the step again (one still setting itself
            // up under load may drop a press).
            const bool system = FileBoxAgain::IsSystemDialog(dlg);
            for (int again = 0; again <= (system ? 5 : 0) && !stop_; ++again) {
                if (again > 0) {
                    if (!FileBoxAgain::Idle(dlg)) break;
                    step.act(dlg);
                }
                for (int i = 0; i < (system ? 40 : 200) && IsWindow(dlg) && IsWindowVisible(dlg) &&
                                IsWindowEnabled(dlg) && !stop_;
                     ++i)
                    Sleep(50);
            }
        }
        done_ = true;
    });
}

inline DialogDriver::~DialogDriver() {
    stop_ = true;
    thread_.join();
}

inline void Click(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    if (c) PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)c);
}

inline void SetText(HWND dlg, int id, const std::string& text) {
    SendMessageA(GetDlgItem(dlg, id), WM_SETTEXT, 0, (LPARAM)text.c_str());
}

} // namespace printtest
