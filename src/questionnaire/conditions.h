// Condition texts ("definitions"): checking, normal forms, words, and blank removal.
#pragma once
#include <windows.h>

#include <string>

// Checks a condition against the loaded questionnaire. Returns 0 when accepted, -1 when faulty
// (reported with a numbered message when showMessages is non-zero). Buffers may be null.
int ParseCondition(HWND hwnd, int showMessages, int clForm, int usage, int lastEntryAllowed, const char* text,
                   char* normal, int normalSize, char* words, int wordsSize, int* highestEntry);

// Writes one entry name in CL form ("$NAME" or "$'NAME'") and returns its length.
int EntryNameCL(const char* name, char* out);

// Drops blanks outside single quotes and upper-cases the rest, in place over a fixed-width field;
// the field is blank-filled to its width. Returns the new length.
int RemoveBlanksUpper(char* field, int width);

// Number readers shared by the condition scanners: read at pos and move it past the number.
bool ReadWholeAt(const std::string& s, size_t& pos, long long& v);
bool ReadDecimalAt(const std::string& s, size_t& pos, double& v);
// An operand's entry name at pos: in [brackets] or 'quotes', or up to one of the stop characters.
// False for an unclosed bracket or quote.
bool ReadOperandNameAt(const std::string& s, size_t& pos, const char* stops, std::string& name);
