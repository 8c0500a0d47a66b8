// Files that an interrupted master-file save or import leaves beside the master file.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The leftovers of the master file's folder: the save's zdfXXXX.tmp files, the import's <master>.new and
// the Ci3 import's <name>.tmp and <name>.asc.new. Full paths.
std::vector<std::string> MasterLeftovers(const char* masterPath);
// Removes them (a file that another copy of the program still has open stays) and names what was removed
// in one message. The count removed.
int MasterLeftoversRemove(HWND hwnd, const char* masterPath);
