// Console host of the CL engine: runs one job in console mode with its listing on standard output.
//   clrun [-f] script [RCP text...]
// The arguments after the script, joined by blanks, are the RCP text; a double quote that an RCP
// word needs inside an argument is written \".
// -f runs the job in the foreground: the run's boxes and dialogs are shown (RCPBOX before the run,
// EXPDATABOX for EXPORT=<>, file boxes and message boxes), and the listing, kept in the run's log,
// is copied to standard output when the run ends.
// The exit code is the run result (0 finished, -1 stopped, 1 to 5 the failing phase).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "cl/engine/cl_engine.h"
#include "cl/run/format_table.h"
#include "cl/run/run_driver.h"
#include "common/ads.h"
#include "common/messages.h"

namespace {

// Listing lines on standard output. On a console ASCII lines go out in one write (the C runtime
// writes to a console a character at a time, and a console write is a round trip to the console);
// anything else takes the C runtime's way.
HANDLE Console() {
    static HANDLE console = INVALID_HANDLE_VALUE;
    static bool checked = false;
    if (!checked) {
        checked = true;
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) console = out;
    }
    return console;
}

void PrintLine(const std::string& line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
}

void WriteLines(const std::string* lines, size_t count) {
    const HANDLE console = Console();
    std::wstring text;
    size_t first = 0; // the first line gathered in text
    auto flush = [&](size_t end) {
        if (text.empty()) return;
        fflush(stdout);
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data(), (DWORD)text.size(), &written, nullptr))
            for (size_t i = first; i < end; ++i)
                PrintLine(lines[i]);
        text.clear();
    };
    for (size_t i = 0; i < count; ++i) {
        const std::string& line = lines[i];
        bool ascii = console != INVALID_HANDLE_VALUE;
        for (size_t k = 0; ascii && k < line.size(); ++k)
            ascii = (unsigned char)line[k] < 0x80;
        if (!ascii) {
            flush(i);
            PrintLine(line);
            continue;
        }
        if (text.size() + line.size() > 16000) flush(i);
        if (text.empty()) first = i;
        text.append(line.begin(), line.end());
        text += L"\r\n";
    }
    flush(count);
}

// The listing lines are written in order by a thread of their own, so the run goes on while a
// console started with the program (a run started without one) is still coming up: its first
// answer takes a console program's start over again. The lines that wait meanwhile go out in one
// write. Boxes and the end wait for every line.
struct LineWriter {
    CRITICAL_SECTION lock;
    HANDLE work = nullptr, idle = nullptr, thread = nullptr;
    std::deque<std::string> lines;
    int pending = 0;

    static DWORD WINAPI Run(void* self) {
        static_cast<LineWriter*>(self)->Loop();
        return 0;
    }
    void Loop() {
        Console(); // the console check, while the run starts
        std::vector<std::string> taken;
        for (;;) {
            WaitForSingleObject(work, INFINITE);
            EnterCriticalSection(&lock);
            taken.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
            lines.clear();
            LeaveCriticalSection(&lock);
            if (taken.empty()) continue;
            WriteLines(taken.data(), taken.size());
            EnterCriticalSection(&lock);
            pending -= (int)taken.size();
            if (pending == 0) SetEvent(idle);
            LeaveCriticalSection(&lock);
        }
    }
    bool Start() {
        InitializeCriticalSection(&lock);
        work = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        idle = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        if (work != nullptr && idle != nullptr) thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        return thread != nullptr;
    }
    void Add(const char* line) {
        EnterCriticalSection(&lock);
        lines.emplace_back(line);
        ++pending;
        ResetEvent(idle);
        LeaveCriticalSection(&lock);
        SetEvent(work);
    }
    void Wait() {
        if (thread != nullptr) WaitForSingleObject(idle, INFINITE);
    }
};

LineWriter writer;

void ConsoleLine(const char* line) {
    if (writer.thread != nullptr) {
        writer.Add(line);
    } else {
        const std::string one = line;
        WriteLines(&one, 1);
    }
}

// Boxes are not shown in console runs; a question that still reaches the box function is answered
// from standard input (Y or N; end of input answers No).
const char* ConsoleBox(const char* text, UINT type) {
    writer.Wait();
    printf("%s\n", text);
    fflush(stdout);
    UINT buttons = type & MB_TYPEMASK;
    if (buttons == MB_OK) return "OK";
    char reply[128] = "";
    int key = ConsolePrompt(reply, buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? 4 : 5);
    if (key == 27) return "C";
    static std::string answer;
    answer = reply;
    if (answer.empty()) return buttons == MB_YESNO ? "N" : "C";
    return answer.c_str();
}

// The run's log after a foreground run, line by line on standard output.
void CopyLog(const char* path) {
    FILE* f = path[0] != 0 ? fopen(path, "rb") : nullptr;
    if (f == nullptr) return;
    std::string line;
    for (int c; (c = fgetc(f)) != EOF;) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ConsoleLine(line.c_str());
            line.clear();
        } else {
            line.push_back((char)c);
        }
    }
    if (!line.empty()) ConsoleLine(line.c_str());
    fclose(f);
}

int RunHost(int argc, char** argv) {
    const bool foreground = argc > 1 && strcmp(argv[1], "-f") == 0;
    if (foreground) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: clrun [-f] script [RCP words...]\n");
        return 1;
    }
    SetProgramKind(10);
    NewAppRecordPathCL();
    if (lpads == nullptr) return 1;
    lpads->hInstance = GetModuleHandleA(nullptr);
    strcpy(lpads->szShortVersion, "25.1");
    strcpy(lpads->szVersion, "25.1h");
    lpads->nProgramKind = GetProgramKind();
    // In the foreground boxes are shown as such.
    SetHostCallbacks(ConsoleLine, foreground ? nullptr : ConsoleBox);

    char script[MAX_PATH + 1] = "";
    if (GetFullPathNameA(argv[1], sizeof script, script, nullptr) == 0 || strlen(script) > 260) {
        fprintf(stderr, "clrun: script path too long\n");
        return 1;
    }
    std::string rcp;
    for (int i = 2; i < argc; ++i) {
        if (!rcp.empty()) rcp += ' ';
        rcp += argv[i];
    }
    if (InitCL(lpads, "") != 0) return 1;
    LoadSettingsCL("CL ");
    SetGlobalDefaultsCL();
    if (foreground) {
        // Mode 0 takes the script path from the application record.
        strcpy(lpads->szScriptPath, script);
        RunScriptCL(rcp.c_str(), 0, script);
    } else {
        RunScriptCL(rcp.c_str(), 3, script);
    }
    clvars* run = CurrentRunCL(lpads);
    if (foreground && run != nullptr) CopyLog(run->szLogFile);
    int result = run != nullptr ? run->nRunResult : 1;
    CloseCL("CL");
    EndStoreCL("ENDCLST");
    FreeAppRecordCL();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    writer.Start();
    const int result = RunHost(argc, argv);
    writer.Wait();
    return result;
}
