// The tests' dialler server (dialler_server_child.exe) on a folder of its own: started with its script,
// its port read once the server has put it in place, and ended with the port closed.
#pragma once
#include <windows.h>

#include <string>

#include "support/child_process.h"
#include "support/scratch.h"

class DiallerServer {
  public:
    DiallerServer() = default;
    DiallerServer(const DiallerServer&) = delete;
    DiallerServer& operator=(const DiallerServer&) = delete;
    ~DiallerServer() { Stop(); }

    // Starts the server in the folder with its script ("Command|reply" lines). The port it listens on;
    // empty when it could not start or ended first.
    std::string Start(const std::string& folder, const std::string& script) {
        PutFile(folder + "\\script.txt", script);
        std::string cmd = ChildProgram("dialler_server_child.exe") + " \"" + folder + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        if (!StartProcess(cmd.data(), FALSE, 0, folder.c_str(), &si, &pi_)) return "";
        // The server renames its whole port file into place once it listens. The wait ends when the
        // file is there or the server has ended; its limit is only for a server that hangs.
        const std::string path = folder + "\\port.txt";
        for (ULONGLONG end = GetTickCount64() + 180000; GetTickCount64() < end;) {
            std::string port = PortIn(path);
            if (!port.empty()) return port;
            if (WaitForSingleObject(pi_.hProcess, 20) == WAIT_OBJECT_0) return "";
        }
        return "";
    }

    // Ends the server and waits until it has gone: its port then takes no more connections.
    void Stop() {
        if (pi_.hProcess == nullptr) return;
        TerminateProcess(pi_.hProcess, 9);
        WaitForSingleObject(pi_.hProcess, INFINITE);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
        pi_ = {};
    }

  private:
    // The port file's digits, or empty. Opened sharing delete access too: the rename that puts the file
    // in place holds it open for deletion for a moment.
    static std::string PortIn(const std::string& path) {
        HANDLE h =
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "";
        char text[16] = "";
        DWORD got = 0;
        ReadFile(h, text, sizeof text - 1, &got, nullptr);
        CloseHandle(h);
        std::string port(text, got);
        return !port.empty() && port.find_first_not_of("0123456789") == std::string::npos ? port : "";
    }

    PROCESS_INFORMATION pi_{};
};
