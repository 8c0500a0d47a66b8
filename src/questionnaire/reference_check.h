// Entry reference check: faulty references between the entries of the loaded questionnaire,
// gathered in a fault list and shown in the faulty-references dialog.
#pragma once
#include <windows.h>
#include <cstdint>

#include "questionnaire/entry_store.h"

enum : int {
    FAULT_LIST_MAX = 4999,
    FAULT_ENTRY_SIZE = 31,
    FAULT_REFERS_SIZE = 45,
    // Check kinds of ScanEntryText.
    SCAN_RESPONSE_FILTER = 0,
    SCAN_FILTER = 1,
    SCAN_CONDITION = 2,
    SCAN_ARITHMETIC = 3,
    SCAN_ROUTING = 4,
};

// The record of one check, in the moveable block hglbFD (memory only).
struct FaultList {
    HGLOBAL hglbFaults; // FaultItem records in the order found; null while empty
    int32_t nCount;     // 0 to 4,999
    int32_t nWorst;     // 0 to 3
};

struct FaultItem {
    int32_t nFault; // 51 to 80: string-table entry of its description
    char szEntry[FAULT_ENTRY_SIZE];
    char szRefersTo[FAULT_REFERS_SIZE];
};

// Worst level found: 0 none, 1 warnings, 2 errors, 3 not completed.
int ScanEntryReferences(HWND hwnd, int show);
// The same check without progress box, question or list: the worst level found.
int EntryReferenceLevel(HWND hwnd);
int FaultListAdd(HWND hwnd, FaultList* list, int fault, int level, const char* entry, const char* refersTo);
int ScanEntryLines(HWND hwnd, FaultList* list, int n, const EDS* lpeds);
int ScanEntryText(HWND hwnd, FaultList* list, int kind, int n, const char* text);
int ScanCondition(HWND hwnd, FaultList* list, const EDS* holder, int lastAllowed, const char* text);
int ScanArithmetic(HWND hwnd, FaultList* list, int n, const char* text);
void FaultListShowText(HWND hdlg, const FaultList* list, int index);
// Opens SCANBOX over a fault-list block; the dialog owns the block from then on.
HWND FaultListOpen(HWND hwnd, HGLOBAL hglbFD);
INT_PTR CALLBACK FaultListDialog(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CheckProgress(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Shows the wait cursor and the progress box of a check (none when it cannot be made).
HWND CheckProgressOpen(HWND hwnd, const char* title, HCURSOR* oldCursor);
// Moves the bar to item n of count (shown: the percent last shown) and names the item.
void CheckProgressStep(HWND progress, int* shown, int n, int count, const char* name);
// Ends the progress box at 100% and puts the cursor back.
void CheckProgressClose(HWND progress, HCURSOR oldCursor);
// Hands the check's faults over to the block hglbFD and reports the worst level under `name`; the
// fault list opens when `show` or the user asks, else both blocks are freed. The worst level.
int CheckReportFaults(HWND hwnd, HGLOBAL hglbFD, FaultList* list, const char* name, int show);
