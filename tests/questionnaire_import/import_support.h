// Helpers of the import tests: scratch folders, files, and loading a new master file through the store.
#pragma once
#include <windows.h>

#include <string>

#include "support/scratch.h"

using ImportDir = ScratchDir;

std::string Fixture(const char* name);
// Files of a folder (no sub-folders), sorted, comma separated.
std::string FolderList(const std::string& folder);

struct LoadResult {
    int load = -1; // MasterFileLoad result
    int check = 3; // ScanEntryReferences level
    int entries = 0;
    std::string summary; // one "NAME kind/responses" per entry
    std::string boxes;   // texts of any boxes the load or check showed
};
// Loads the master file through the store as a fresh program would, and runs the silent check.
LoadResult LoadAndCheck(const std::string& masterPath);

// The data file read through the layout of the loaded master file: one line per data record, each entry
// "NAME=answer" as its location, width, repeat, type and response texts give it (a code with its text,
// the codes of a multiple, a number, a text), joined by " | ".
std::string ReadThroughLayout(const std::string& masterPath, const std::string& dataPath);
