// INTPRTBOX: the operator chooses the next table to print and its page number.
#pragma once
#include <windows.h>

struct PrComm;

// Shows the dialog opening on table index current (nTables: past the last); returns the chosen
// table's index, or -1.
int PR_InteractivePrint(PrComm* pc, int current);
// The dialog's work, apart from the window: OK with the two field texts. Returns the table index
// (the page base set), or the id of the field to correct (1006 page, 1007 table) negated.
int PR_IntPrtAccept(PrComm* pc, const char* page, const char* table);
// "&Skip table": the table after current whose PTB is set, nTables for "{end}", and from "{end}" the
// first table.
int PR_IntPrtSkip(PrComm* pc, int current);
// The table field text for index current.
void PR_IntPrtTableText(PrComm* pc, int current, char* out);
// The dialog procedure of INTPRTBOX: routes its messages to the routines above.
INT_PTR CALLBACK DialogIntPrt(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
