// Types a name into a system file box from a test timer and presses OK; presses again while that box
// stays up idle (one still setting itself up under load may drop the typed name or the press).
#pragma once
#include <windows.h>

#include <string>

// A shown dialog of this process with the title: test programs of other folders share a lane's Wine
// server, and their file boxes carry the same titles.
inline HWND FindOwnDialog(const char* title) {
    for (HWND w = FindWindowA("#32770", title); w != nullptr;
         w = FindWindowExA(nullptr, w, "#32770", title)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) return w;
    }
    return nullptr;
}

class FileBoxAgain {
  public:
    static const int kNameBox = 0x47C; // file name box of the explorer form

    // Types the name and presses OK; the box is watched from then on.
    void Press(HWND box, const std::string& name) {
        box_ = box;
        name_ = name;
        tries_ = 0;
        Type();
    }
    // From the driver's timer before it acts: true while the box pressed last is still there, the
    // driver then waits. After a pause with the box shown, enabled and no box of its own above it,
    // the name is typed and OK pressed again. A box of its own (a question, a refusal) ends the
    // watch: the driver then goes on as after a single press.
    bool Waiting() {
        if (box_ == nullptr) return false;
        if (!IsWindow(box_) || HasOwnBox()) {
            box_ = nullptr;
            return false;
        }
        if (!IsWindowVisible(box_) || !IsWindowEnabled(box_)) return true;
        if (GetTickCount() - at_ < kPauseMs) return true;
        if (++tries_ > kTries) {
            box_ = nullptr;
            return false;
        }
        Type();
        return true;
    }
    void Forget() { box_ = nullptr; }

    // A dialog of the system's common dialogs (file, print, font boxes).
    static bool IsSystemDialog(HWND box) {
        HMODULE common = GetModuleHandleA("comdlg32.dll");
        return common != nullptr && (HMODULE)GetWindowLongPtrA(box, GWLP_HINSTANCE) == common;
    }
    // Still up and waiting for input: shown, enabled, no box of its own above it.
    static bool Idle(HWND box) {
        if (!IsWindow(box) || !IsWindowVisible(box) || !IsWindowEnabled(box)) return false;
        FileBoxAgain probe;
        probe.box_ = box;
        return !probe.HasOwnBox();
    }

  private:
    static const DWORD kPauseMs = 1500;
    static const int kTries = 10;

    void Type() {
        SetDlgItemTextA(box_, kNameBox, name_.c_str());
        PostMessageA(box_, WM_COMMAND, IDOK, 0);
        at_ = GetTickCount();
    }
    static BOOL CALLBACK Owned(HWND h, LPARAM lp) {
        auto* self = reinterpret_cast<FileBoxAgain*>(lp);
        if (h != self->box_ && IsWindowVisible(h) && GetWindow(h, GW_OWNER) == self->box_) {
            self->owned_ = true;
            return FALSE;
        }
        return TRUE;
    }
    bool HasOwnBox() {
        owned_ = false;
        EnumThreadWindows(GetWindowThreadProcessId(box_, nullptr), Owned, (LPARAM)this);
        return owned_;
    }

    HWND box_ = nullptr;
    std::string name_;
    DWORD at_ = 0;
    int tries_ = 0;
    bool owned_ = false;
};
