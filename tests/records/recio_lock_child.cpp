// Holds a byte-range lock of a file for a while: recio_lock_child FILE FIRST LENGTH HOLD_MS READY_FILE
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    HANDLE h = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 3;
    if (!LockFile(h, (DWORD)atol(argv[2]), 0, (DWORD)atol(argv[3]), 0)) return 4;
    FILE* ready = fopen(argv[5], "w");
    if (ready == nullptr) return 5;
    fclose(ready);
    Sleep((DWORD)atol(argv[4]));
    UnlockFile(h, (DWORD)atol(argv[2]), 0, (DWORD)atol(argv[3]), 0);
    CloseHandle(h);
    return 0;
}
