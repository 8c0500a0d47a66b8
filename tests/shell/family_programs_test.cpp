#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/program.h"
#include "common/settings.h"
#include "support/scratch.h"

namespace {

std::string ProgramFolder() {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string dir = exe;
    dir.resize(dir.find_last_of('\\'));
    return dir;
}

struct Running {
    PROCESS_INFORMATION pi = {};
    bool started = false;
    Running(const std::string& exe, const std::string& folder) {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string line = "\"" + ProgramFolder() + "\\" + exe + "\"";
        started =
            CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi);
    }
    ~Running() {
        if (!started) return;
        if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 9);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    // Waits for the end; the exit code, or -100 when it did not end.
    long End(DWORD ms) {
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -100;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return (long)code;
    }
    // Cancels the box, then waits for the end; cancels again while it runs on (a box still setting
    // itself up under load may drop the first).
    long CancelAndEnd(HWND box, DWORD ms) {
        for (DWORD start = GetTickCount();;) {
            PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
            if (WaitForSingleObject(pi.hProcess, 1000) == WAIT_OBJECT_0) return End(0);
            if (GetTickCount() - start > ms) return -100;
        }
    }
};

struct Found {
    DWORD pid;
    const char* cls;
    const char* title;
    HWND hwnd;
};

BOOL CALLBACK FindOne(HWND w, LPARAM p) {
    Found* f = reinterpret_cast<Found*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != f->pid) return TRUE;
    char cls[100] = "", title[300] = "";
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, title, sizeof title);
    if (f->cls != nullptr && strcmp(cls, f->cls) != 0) return TRUE;
    if (f->title != nullptr && strcmp(title, f->title) != 0) return TRUE;
    f->hwnd = w;
    return FALSE;
}

HWND WindowOf(DWORD pid, const char* cls, const char* title, DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        Found f = {pid, cls, title, nullptr};
        EnumWindows(FindOne, (LPARAM)&f);
        if (f.hwnd != nullptr || GetTickCount() - start > ms) return f.hwnd;
        Sleep(10);
    }
}

std::string SettingsFile(const char* name) {
    char folder[261];
    GetSettingsFolder(folder, sizeof folder);
    std::string f = folder;
    if (!f.empty() && f.back() != '\\') f += "\\";
    return f + name;
}

} // namespace

// Every member starts to its own window with its edition's splash and writes its settings file.
TEST(FamilyPrograms, EachStartsToItsOwnWindow) {
    struct Member {
        const char* exe;
        const char* cls; // main window class, or null for the data kinds (their file box comes first)
        const char* splash;
        const char* ini;
    } members[] = {
        {"zarcati.exe", CLASS_MENUS_WINDOW, "ZARPO CATI 32 25.1h", "IniCati.txt"},
        {"brevant.exe", CLASS_MENUS_WINDOW, "ZARPO Brevant 32 25.1h", "IniZAR.txt"},
        {"zarvask.exe", CLASS_MENUS_WINDOW, "ZARPO Vask 32 25.1h", "IniVask.txt"},
        {"corvane.exe", CLASS_CORVANE_WINDOW, "ZARPO Corvane 32 25.1h", "IniCorvane.txt"},
        {"vovev.exe", nullptr, "ZARPO Vovev 32 25.1h", "IniVovev.txt"},
        {"fonra.exe", nullptr, "ZARPO Fonra 32 25.1h", "IniVovev.txt"},
    };
    ScratchDir dir("family");
    for (const Member& m : members) {
        if (m.cls != nullptr) DeleteFileA(SettingsFile(m.ini).c_str());
        Running run(m.exe, dir.Dir());
        ASSERT_TRUE(run.started) << m.exe;
        DWORD pid = run.pi.dwProcessId;
        EXPECT_NE(WindowOf(pid, CLASS_SPLASH_WINDOW, m.splash, 60000), nullptr) << m.exe;
        if (m.cls != nullptr) {
            HWND main = WindowOf(pid, m.cls, "{unknown}", 60000);
            ASSERT_NE(main, nullptr) << m.exe;
            // Found while it is still being created: its menu comes a moment later.
            for (int i = 0; i < 500 && GetMenu(main) == nullptr; ++i)
                Sleep(10);
            EXPECT_NE(GetMenu(main), nullptr);
            PostMessageA(main, WM_CLOSE, 0, 0);
            EXPECT_EQ(run.End(20000), 0) << m.exe;
        } else {
            // No file named: the kind's own file box opens; cancelling it ends the program.
            HWND box = WindowOf(pid, "#32770", "Open ZARPO Vovev file", 60000);
            ASSERT_NE(box, nullptr) << m.exe;
            EXPECT_NE(WindowOf(pid, CLASS_DATA_WINDOW, "ZARPO Data", 0), nullptr);
            EXPECT_EQ(run.CancelAndEnd(box, 20000), 0) << m.exe;
        }
        EXPECT_TRUE(FileThere(SettingsFile(m.ini))) << m.ini;
    }
}

// A second Fonra asks; answered No it ends without a window and with exit code 0.
TEST(FamilyPrograms, SecondFonraAnsweredNoEnds) {
    ScratchDir dir("fonra");
    Running first("fonra.exe", dir.Dir());
    ASSERT_TRUE(first.started);
    HWND box = WindowOf(first.pi.dwProcessId, "#32770", "Open ZARPO Vovev file", 60000);
    ASSERT_NE(box, nullptr);
    {
        Running second("fonra.exe", dir.Dir());
        ASSERT_TRUE(second.started);
        HWND ask = WindowOf(second.pi.dwProcessId, "#32770", "ZARPO Fonra already running", 60000);
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(WindowOf(second.pi.dwProcessId, CLASS_DATA_WINDOW, nullptr, 0), nullptr);
        PostMessageA(ask, WM_COMMAND, IDNO, 0);
        EXPECT_EQ(second.End(60000), 0);
    }
    EXPECT_EQ(first.CancelAndEnd(box, 20000), 0);
}
