// Set-up of the session record for the loaded questionnaire.
#pragma once
#include <windows.h>

#include "records/session.h"

int DataStructureSetup(HWND hwnd, DDS* dds, int mode);
