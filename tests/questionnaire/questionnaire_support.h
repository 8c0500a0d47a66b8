// Helpers of the questionnaire store tests: scratch folders, files, a clean store, dumps of entries.
#pragma once
#include <windows.h>

#include <string>

#include "support/scratch.h"

using QuestDir = ScratchDir;

std::string FixtureText(const char* name);

// Resets ADS and the store as a fresh program would have them (kind 31).
void FreshStore();
// Points the project at a master file (path, name, folder).
void UseProject(const std::string& path);
// Everything the format carries back of the loaded questionnaire: index, details, settings.
std::string DumpIndexAndDetails();
std::string DumpSettings();
