// The RCP keyword parser: judges one word and records it in the RCP parameter record.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "cl/run/rcp.h"

// 0 recorded or handled, 1 faulty (reported).
int RCPWordCL(HWND owner, int step, CLPENTRY* clp, const char* word);
// An RCP word of UTF-16 text (from a UTF-8 script or a command line) in the locale's form: the file
// names of C(A) to C(D), PUNCH, OUTPUT and an EXPORT DTV= in the form the file functions take
// (RunNameFromWide; each ';' piece, a <list file> and an (ADD), (NEW) or (FIXEDLEN) ending kept).
std::string RCPWordFromWideCL(const char* folder, const wchar_t* word);
std::string RCPWordFromUTF8CL(const char* folder, const char* word);
// Decimal whole number of an RCP value: blanks, one sign, digits; clamped to 32 bits.
int32_t RCPNumberCL(const char* text);
// Splits a list value at each ';' (empty names kept).
std::vector<std::string> SplitRCPListCL(const std::string& value);
// Lists where the script's control section gives the keyword ("<script> line N: <keyword>"); nothing
// when the run's own RCP text gave it.
void ListRcpPlaceCL(const char* keyword);
