// The select-entries worksheet over the entry list.
#pragma once
#include <windows.h>
#include <cstdint>

#include "questionnaire/entry_store.h"

// Remembered settings of the worksheet, one set for the run.
struct SelectSettings {
    int32_t bUsed; // the first-use defaults have been applied
    int32_t bRefDirect, bRefIndirect;
    char szRefName[31];
    int32_t bRefGrid;
    int32_t bType[5];      // questions, grids, filters, variables, sets
    int32_t bValueType[9]; // single ... time
    int32_t bSearch[3];    // entry texts, response texts, other texts
    char szSearch[101];
    char szBegin[31], szContain[31], szEnd[31];
    int32_t nMode; // IDD_SELREPLACE, IDD_SELADD or IDD_SELMINUS
};
extern SelectSettings selectSettings;

// The first-use defaults of the build kind.
void SelectSettingsDefaults(SelectSettings* s, int kind);
int EntryListSelectBox(HWND hwnd);
INT_PTR CALLBACK SelectEntries(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
int SelectEntryMatch(HWND hwnd, const EDS* lpeds);
int TextRefersTo(HWND hwnd, int mode, const char* text, const char* name);
// The tests of one entry with the remembered settings: 1 when it passes them all.
int SelectEntryPasses(HWND hwnd, const EDS* lpeds);
// Applies the remembered settings to every entry row: selects, adds to or takes from the selection.
void SelectEntriesApply(HWND hwnd);
