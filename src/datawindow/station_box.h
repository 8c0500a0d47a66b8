// The station number of this computer, asked in STATIONBOX when the settings folder has none.
#pragma once
#include <windows.h>

// Makes sure the station number in ADS is known: 0, or -1 when the operator cancelled.
int GetStationNumber(HWND hwnd);
INT_PTR CALLBACK DialogStation(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
