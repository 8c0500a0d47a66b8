// Program entry of one family member; its build kind is fixed when it is compiled.
#include <windows.h>

#include "shell/program_entry.h"

#ifndef ZARPO_BUILD_KIND
#error ZARPO_BUILD_KIND must be defined
#endif

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR cmdLine, int show) {
    return ProgramMain(hInstance, hPrev, cmdLine, show, ZARPO_BUILD_KIND);
}
