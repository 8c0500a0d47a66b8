// Console host of the CL engine: runs one job in console mode with its listing on standard output.
//   clrun [-f] script [RCP text...]
// The arguments after the script, joined by blanks, are the RCP text; a double quote that an RCP
// word needs inside an argument is written \".
// -f runs the job in the foreground: the run's boxes and dialogs are shown (RCPBOX before the run,
// EXPDATABOX for EXPORT=<>, file boxes and message boxes), and the listing, kept in the run's log,
// is copied to standard output when the run ends.
// The exit code is the run result (0 finished, -1 stopped, 1 to 5 the failing phase).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cl/engine/cl_engine.h"
#include "cl/run/format_table.h"
#include "cl/run/run_driver.h"
#include "cl/run/rcp_words.h"
#include "cl/run/run_files.h"
#include "common/ads.h"
#include "common/console_lines.h"
#include "common/messages.h"

namespace {

// Boxes are not shown in console runs; a question that still reaches the box function is answered
// from standard input (Y or N; end of input answers No).
const char* ConsoleBox(const char* text, UINT type) {
    ConsoleLinesDrain();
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

// A listing line on standard output: on a console through the console's writer thread, otherwise
// as the C runtime writes it.
void ConsoleLine(const char* line) {
    static const bool writer = ConsoleLinesStart(GetStdHandle(STD_OUTPUT_HANDLE));
    if (writer && ConsoleLinesAdd(line)) return;
    printf("%s\n", line);
    fflush(stdout);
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

} // namespace

int main(int argc, char** argv) {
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

    // The arguments as typed (UTF-16), each name in the form the file functions take.
    int wideCount = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    const int skip = foreground ? 2 : 1;
    if (wide == nullptr || wideCount <= skip) {
        fprintf(stderr, "clrun: the command line cannot be read\n");
        return 1;
    }
    wchar_t fullWide[MAX_PATH + 8] = L"";
    char script[MAX_PATH + 1] = "";
    const DWORD got = GetFullPathNameW(wide[skip], MAX_PATH + 1, fullWide, nullptr);
    if (got == 0 || got > 260) {
        fprintf(stderr, "clrun: script path too long\n");
        return 1;
    }
    // A name the locale cannot hold is the file's short form; the run gives ".stp" to a name without
    // an extension.
    const wchar_t* point = wcsrchr(fullWide, L'.');
    const int found = RunNameFromWide(nullptr, fullWide, script, sizeof script);
    if (found != 0 && found != 1 && (point == nullptr || point < wcsrchr(fullWide, L'\\'))) {
        wcscat(fullWide, L".stp");
        RunNameFromWide(nullptr, fullWide, script, sizeof script);
    }
    std::string folder = script;
    folder.resize(folder.find_last_of("\\/") != std::string::npos ? folder.find_last_of("\\/") : 0);
    std::string rcp;
    for (int i = skip + 1; i < wideCount; ++i) {
        if (!rcp.empty()) rcp += ' ';
        rcp += RCPWordFromWideCL(folder.c_str(), wide[i]);
    }
    LocalFree(wide);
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
    ConsoleLinesDrain();
    return result;
}
