// Child programs run by tests with their standard output and error piped back.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct ChildRun {
    bool started = false;
    DWORD startError = 0;                   // when it could not be started
    bool hung = false;                      // still running at the time limit: ended then
    DWORD exitCode = 0xFFFF;                // after it ended
    std::string output;                     // standard output and error as written
    std::vector<std::string> Lines() const; // the output split into lines, without line ends
};

// Runs the command line with its standard output and error piped back, in the folder when one is
// given, and waits up to timeoutMs for it to end. Children started from several threads do not share
// their pipes.
ChildRun RunChild(const std::string& commandLine, DWORD timeoutMs, const char* folder = nullptr,
                  DWORD creationFlags = 0);
// CreateProcessA, tried again a few times when it fails for another reason than a missing or faulty
// program: Wine now and then fails to start a process on a loaded machine.
BOOL StartProcess(char* commandLine, BOOL inherit, DWORD creationFlags, const char* folder, STARTUPINFOA* si,
                  PROCESS_INFORMATION* pi);
// A program beside this test program, quoted for a command line.
std::string ChildProgram(const char* exeName);

// The system's own text for an error, as a program's message line shows it (no line end).
std::string SystemText(DWORD error);
