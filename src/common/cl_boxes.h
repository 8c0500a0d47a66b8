// CL message boxes and the important-information notice.
#pragma once
#include <windows.h>

#include "common/ads.h"

// Box with the whole CL message line of message n, titled "ZARPO error".
int ShowErrorCL(HWND hwnd, int n);
// Box with a name (at most 1,024 characters) and the CL message line from its number on.
int ShowErrorNameCL(HWND hwnd, int n, const char* name, int nameLength);
// Box about a faulty master-file line, OK and Cancel; gives the button chosen.
int ShowFaultyLineBox(ADS* ads, int n, const char* line, int lineLength, int lineCode);
// Offers (topics 1 to 13, once a run) or opens a help topic; 0 or less the contents.
int ImportantNotice(ADS* ads, int topic);
