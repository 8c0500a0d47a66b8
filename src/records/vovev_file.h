// Reading the input-definition (.zif) file.
#pragma once
#include <windows.h>

#include "records/session.h"

// Fills the settings from the file named by def->szVovevPath (def->szQuestionnaire holds the
// default questionnaire path, normally the .zif path itself). 0 done; 1 not usable (reported).
int ReadVovevFile(HWND hwnd, VovevDef* def);
