// Start-up of the data window: from an empty window to its first questionnaire.
#pragma once
#include <windows.h>

#include "records/session.h"

// The reading part of start-up (kinds 31 and 32): 0, or -1 after the failure was reported.
int DataWindowStartup(HWND hwnd, DDS* dds);
// The IDME_STARTUP command; on failure the window is destroyed. Returns 0 or -1.
int DataWindowStartupCommand(HWND hwnd, DDS* dds);

// The input definition's path: the start-up folder joined with the command-line name and ".zif".
void VovevPathFromCommand(const char* startDir, const char* name, char* out, int size);
// The study name made from the input definition's path: its name without extension, cut to the
// ZZZSTU entry's width less 1 (width 100 or less), else to 100 characters.
void StudyNameFromPath(const char* vovevPath, int studyWidth, char* out, int size);
// True when the data file's name marks a partial data file ("...Partial.xxx").
bool PartialDataFileName(const char* path);
