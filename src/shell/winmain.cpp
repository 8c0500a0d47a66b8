// Program entry of one family member; its build kind is fixed when it is compiled.
#include <windows.h>

#ifndef ZARPO_BUILD_KIND
#error ZARPO_BUILD_KIND must be defined
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return 0;
}
