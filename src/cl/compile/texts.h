// Label texts: the text statements (rttext), text items with their delimiters, label controls and
// directives (rttxit), the tagged control records and the text literals of compiled code (rttlit).
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rttext(int mode);

// Reads one quoted text at the scanner and writes it to the label file as a text set; *position: its
// control record. 0, or the fault left pending.
// use: 1 a text of an output statement, 2 of COUNT (no line breaks), 3 a code text of a DEFINE list
// (on the current label unit, the set left open), 4 a text of a table statement (lines of 20).
// rt->nTextLines and nTextItems give its lines and items.
int rttxit(int use, int32_t* position);

// Reads a quoted text literal and emits 170 with it (collected only in a PRINT stage). Returns its
// characters, or minus the fault left pending.
int rttlit();
