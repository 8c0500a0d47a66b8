// Verify mode: the keyed answer against the stored one, and the two difference dialogs.
#pragma once
#include <windows.h>

#include "records/session.h"

// 0 when equal or a decision was applied; -1 when the operator cancelled or the record could not be
// locked for change.
int VerifyCompare(HWND hwnd, DDS* dds);
// DATADIFFERBOX and DATAVERIFYBOX (creation parameter: the session): 1 the new answer is right, 0 the
// old one, -1 Cancel.
INT_PTR CALLBACK DataDiffer(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DataVerify(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Shows where the texts of the two edits of DATAVERIFYBOX differ; which: 0 both, 1 the old, 2 the new edit
// gets the difference selected.
void ShowVerifyDifferences(HWND hdlg, DDS* dds, int which);
