// Output statements, value display and formatting, and the list summary of the execution phase.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

enum : int {
    TX_LABEL_ITEM_MAX = 512, // bytes kept of one label item
};

// Right-aligned text of a value in width cells and one cell after them (closing "%" or ")");
// 1 when the field shows ">>".
int TXFORMATVALUE(double value, std::wstring* out, int width, int decimals, bool percent, wchar_t caz,
                  wchar_t cnz, wchar_t cuv, int timeMode);
// Doubles every double quote in place, cut to size - 1 characters; the new length.
int TXQUOTEDOUBLE(wchar_t* text, int size);
// Appends the current variable to the output line.
void TXSHOWVAR(bool perResponse, int mode);
// The false count of the output statement at position (an IF jumped to it).
void txCountFalse(int32_t position);
// Empties the pending output line and makes the current statement a display line (kind 2), or a
// report line (kind 1) in a run without the display window.
void txOutputToDisplay();
// A record error's own line: the display window under INTED, nowhere under NORPT, else the report.
void txErrorLine(const char* text);
// True while the list summary writes its lines.
bool txInListSummary();
// Writes text to the list output file, created at its first use; false when it cannot be.
bool TxWriteListText(const wchar_t* text);
void txOutputReset();
// The response groups of a label set: each group's items and the tag that ended it (2 to 4).
struct TxLabelGroup {
    std::vector<std::wstring> items;
    int state = 0;
};
std::vector<TxLabelGroup> TxLabelGroups(int32_t position, size_t most);
// The display option of CLEAR (2) and SERIAL (3) for the next display line; 1 after it.
int& TxDisplayOption();
// Writes the pending output line to the list file, the display window or the report.
void txFlushLine();
// Run-time fault n at the current code position, after the pending output line.
void txCodeError(int n);

void txListSummary();

// One ACCEPT (kind 5), HOLD reply (kind 4) or hold command line (other kinds) of the statement
// whose data location runs from first to last; 1 when the operator cancelled a dialog.
int TXHOLD(int kind, int32_t first, int32_t last);
// The hold state TXHOLD left.
int TxHoldState();
// Sets the hold location of a new stage.
void TxHoldReset();
