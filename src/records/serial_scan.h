// The serial scan of the main data file into the serial index, with its report.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "records/session.h"

enum : int { DATA_READ_SIZE = 350003, SCAN_PIECE = 350002 };

int SerialScanMain(HWND hwnd, DDS* dds, int mode);
// The faults the session's last scan reported (faulty, duplicate, missing, cut-short lines) and the
// first of them.
long SerialScanFaults(DDS* dds, std::string* first);
// How many times the reading ahead waits for a scan behind it before the lines of the pieces ahead are
// found on threads of their own (16; 0: from the first piece). Returns the number before.
int SerialScanFindAfter(int waits);

// Helpers of the data-file line readers.
bool LineAllBlank(const char* p, int n);
// One line of a piece of n bytes of a data file, from pos: its length, and where the next line starts
// (past CR, CRs and LF, or a lone LF); -1 when its end may go on in the next piece. unended: the line
// has no end (the last piece's last line).
int LineInPiece(const char* buf, int n, int pos, bool lastPiece, int* length, bool* unended);
// The characters of columns first..first+width-1 of a line (ASCII or two-character column form).
std::string LineFieldText(const DDS* dds, const char* line, int length, int first, int width);
// A signed decimal number with blanks around; false for anything else.
bool ParseFieldNumber(const std::string& text, int64_t* value);
