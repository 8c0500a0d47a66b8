// What the view window computes: scroll steps, run files of a temporary view, clipboard texts.
#pragma once
#include <string>
#include <vector>

// Lines per vertical scroll step (a power of two) and the scroll maximum in steps: at most 10,000 steps.
void ViewScrollUnit(int lineCount, int* unit, int* maximum);

// The run files a temporary view's close action deletes (the view file itself not included).
std::vector<std::string> ViewRunFiles(const char* path, int closeAction);

// The command line of the outside editor or viewer: program and file each quoted.
std::string ViewOutsideCommand(const char* program, const char* path);

// A .csv text as spreadsheet text: commas outside double quotes become tabs.
std::wstring CsvToTabs(const wchar_t* text, int length);
// Spreadsheet text from a tables CSV: one line per record; TB gives "Table"; SZ, TF and IN an empty line.
std::wstring TablesSpreadsheetText(const wchar_t* text, int length);
// SPSS syntax that rebuilds each table of a tables CSV as a weighted crosstab.
std::wstring TablesSpssText(const wchar_t* text, int length);
