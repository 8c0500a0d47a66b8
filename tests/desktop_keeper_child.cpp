// Keeps a test run's Wine desktop in use from start to end. Wine starts its desktop process for the
// first program that needs it, and that process keeps the program's output pipes open for as long as
// it lives; started first by the test script (its output going nowhere), it is this one that does.
#include <windows.h>

int main() {
    HWND hwnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (hwnd == nullptr) return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
