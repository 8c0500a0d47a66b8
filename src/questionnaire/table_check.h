// Table reference check: the tables of a table set checked against the questionnaire's entries
// and against each other, gathered in a fault list like the entry reference check.
#pragma once
#include <windows.h>
#include <cstdint>

#include "questionnaire/entry_store.h"
#include "questionnaire/reference_check.h"

// The in-memory table set the tables window owns (memory only).
struct TableSet {
    HGLOBAL hglbTables;   // EDS records, one per table in file order
    int32_t bLevels;      // non-zero when the set defines levels
    int32_t nLevelCount;  // levels defined
    int32_t nTables;      // records in use
    int32_t nCheckResult; // level of the last check
    char szFile[MAX_PATH];
};

// Worst level 0 to 3, also stored as the set's check result.
int ScanTableReferences(HWND hwnd, TableSet* set, int show);
// Every table of the set into the list, without progress box or messages: the worst level.
int ScanTableList(HWND hwnd, TableSet* set, FaultList* list);
int ScanTableOne(HWND hwnd, TableSet* set, FaultList* list, int n, const EDS* table);
int ScanTableArith(HWND hwnd, FaultList* list, TableSet* set, int n, const EDS* table, TDS* firstPart,
                   const char* text);
