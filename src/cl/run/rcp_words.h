// The RCP keyword parser: judges one word and records it in the RCP parameter record.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "cl/run/rcp.h"

// 0 recorded or handled, 1 faulty (reported).
int RCPWordCL(HWND owner, int step, CLPENTRY* clp, const char* word);
// Decimal whole number of an RCP value: blanks, one sign, digits; clamped to 32 bits.
int32_t RCPNumberCL(const char* text);
// Splits a list value at each ';' (empty names kept).
std::vector<std::string> SplitRCPListCL(const std::string& value);
// Lists where the script's control section gives the keyword ("<script> line N: <keyword>"); nothing
// when the run's own RCP text gave it.
void ListRcpPlaceCL(const char* keyword);
