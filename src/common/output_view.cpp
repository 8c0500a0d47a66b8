// Output file viewing.
#include "common/output_view.h"

#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/ads.h"
#include "common/program.h"
#include "common/settings.h"

namespace {

// The paste hints' flag shared by the views the program opens: non-zero, no more hints.
int32_t viewHintFlags;
// Both stay null until SetViewServices stores them, so the functions below test a service before
// calling it.
ViewFileService viewFileService;
DefinePrintStyleService definePrintStyleService;
} // namespace

void SetViewServices(ViewFileService view, DefinePrintStyleService define) {
    viewFileService = view;
    definePrintStyleService = define;
}

void ChoosePrintStyle(HWND hwnd) {
    if (definePrintStyleService != nullptr)
        definePrintStyleService(hwnd, szHelpFile, iniSettings.szPrintStyleDir,
                                lpads ? lpads->szStartDir : "");
}

void ProgramCommandLine(const char* program, const char* file, char* out, int size) {
    // Both quoted, so that programs and files under "C:\Program Files\..." start.
    snprintf(out, size, "\"%s\" \"%s\"", program, file);
}

int StartProgramOnFile(const char* program, const char* file) {
    if (program == nullptr || program[0] == 0) return -1;
    char line[1100];
    ProgramCommandLine(program, file, line, sizeof line);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // Without this flag the system ignores wShowWindow.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    // With no separate application name, the system takes the program from the first quoted part
    // of the line.
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    // Closing the handles does not end the started program; keeping them would leak two per call.
    // Nothing waits for it, so 0 says only that it started.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}

// The result holds pointers, not copies, so it must not outlive the record and settings it points
// into.
ViewPlaces ProgramViewPlaces(const ADS* ads) {
    return {ads != nullptr ? ads->szProgramDir : "",
            szHelpFile,
            iniSettings.szPrintStyleDir,
            ads != nullptr ? ads->szStartDir : "",
            iniSettings.szUseForEdit,
            iniSettings.szUseForView};
}

void ViewOutputFile(HWND hwnd, HINSTANCE hInstance, int kind, const ViewPlaces& places, const char* path,
                    int) {
    const char* editProgram = places.editProgram;
    size_t len = path ? strlen(path) : 0;
    // The length test keeps the comparison inside the text: "run.Csv" has 7 characters and is
    // compared from offset 3.
    bool csv = len >= 4 && _stricmp(path + len - 4, ".CSV") == 0;
    if (csv) {
        // The start comes last so that nothing runs unless the setting is on and a program is
        // named. A failed start falls through to the view window, never to the edit program.
        if (iniSettings.bUseDirectCSV && iniSettings.szUseForCSV[0] &&
            StartProgramOnFile(iniSettings.szUseForCSV, path) == 0)
            return;
    } else if (iniSettings.bUseDirectEdit && editProgram != nullptr && editProgram[0] &&
               StartProgramOnFile(editProgram, path) == 0) {
        return;
    }
    if (viewFileService == nullptr) {
        MessageShow(hwnd, 256, MB_OK | MB_ICONEXCLAMATION); // no view window in this program
        return;
    }
    viewFileService(hwnd, hInstance, kind, places, path, &viewHintFlags);
}
