// Small helpers of the shell tests: scratch folders, files and a message pump.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "support/scratch.h"

namespace shelltest {

inline std::string TempFolder(const char* name) {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    std::string dir = std::string(tmp) + "zarpo_shell_" + name + "_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

// A fresh folder, removed with its content at the end of the scope.
struct Scratch {
    std::string dir;
    explicit Scratch(const char* name) : dir(TempFolder(name)) {
        RemoveTree(dir);
        CreateDirectoryA(dir.c_str(), nullptr);
    }
    ~Scratch() { RemoveTree(dir); }
    std::string Path(const std::string& file) const { return dir + "\\" + file; }
};

inline void WriteFileText(const std::string& path, const std::string& text) { PutFile(path, text); }
inline std::string ReadFileText(const std::string& path) { return GetFile(path); }
inline bool FileExists(const std::string& path) { return FileThere(path); }

// Pumps this thread's messages until the test holds or the time runs out; gives the test's result.
inline bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        if (GetTickCount() - start > ms) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// A small 24-bit bitmap file of the given size.
inline void WriteBitmapFile(const std::string& path, int width, int height) {
    int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof ih;
    ih.biWidth = width;
    ih.biHeight = height;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biSizeImage = stride * height;
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + ih.biSizeImage;
    std::string data((const char*)&fh, sizeof fh);
    data.append((const char*)&ih, sizeof ih);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stride; ++x)
            data.push_back((char)((x * 7 + y * 3) & 0xFF));
    WriteFileText(path, data);
}

} // namespace shelltest
