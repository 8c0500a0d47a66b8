// Splash, about and full-screen picture windows.
#pragma once
#include <windows.h>
#include <cstdint>

enum : int {
    SPLASH_TIMER = 201,
};

// Picture record of the full-screen window: kept alive by its creator while the window exists.
struct PictureRecord {
    HWND hwndOwner; // receives IDME_STARTUP2 when the window closes
    HDC hdc;        // device context the bitmap was loaded for
    HBITMAP hbmp;
    int32_t nWidth;
    int32_t nHeight;
};

LRESULT CALLBACK SplashWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FullScreenWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND CreateSplashWindow(HWND hwndOwner, int about);
HWND CreateFullScreenWindow(HWND hwndOwner, PictureRecord* picture);
