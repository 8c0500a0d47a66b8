// The lock-holding child program (recio_lock_child.exe) started from a test: it takes a byte range of
// a file, writes its ready file and holds the range for a time.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/scratch.h"

// Starts the child and waits until it holds the range.
inline PROCESS_INFORMATION HoldRange(const ScratchDir& dir, const std::string& file, long first, long length,
                                     long ms, const char* ready_name = "ready.txt") {
    std::string ready = dir.Path(ready_name);
    DeleteFileA(ready.c_str());
    char cmd[1024];
    snprintf(cmd, sizeof cmd, "\"%s\\recio_lock_child.exe\" \"%s\" %ld %ld %ld \"%s\"", ZARPO_BINARY_DIR,
             file.c_str(), first, length, ms, ready.c_str());
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    EXPECT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) << cmd;
    // Until the child says it holds the range, or ends (at most 120 s: a start on a busy machine).
    for (int i = 0; i < 2400 && GetFileAttributesA(ready.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        if (WaitForSingleObject(pi.hProcess, 50) != WAIT_TIMEOUT) break;
    EXPECT_NE(GetFileAttributesA(ready.c_str()), INVALID_FILE_ATTRIBUTES);
    return pi;
}

// Waits for the child to end and closes its handles.
inline void EndChild(PROCESS_INFORMATION& pi) {
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}
