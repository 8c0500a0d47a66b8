// Texts of stored values as the data window shows them: value texts for substitutions, response texts
// and codes, and the verbatim file's line (its question text substituted).
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "questionnaire/entry_store.h"
#include "records/session.h"
#include "records/value_text.h"
#include "records/verbatim_line.h"

enum : int {
    RESPONSE_TEXTS_SIZE = 5001, // output of CurrentResponseTexts
    VALUE_TEXT_SIZE = 5001,     // value texts of EntryValueText
};

// The text of an item's value: 0 made; 1 no value yet (output "?"); -1 no active record or a display-only
// item (output empty).
int EntryValueText(HWND hwnd, DDS* dds, int item, char* out, int size);
// Response n's text; 1 with the linked entry's name when the response takes its text from a text or
// verbatim entry, else 0 (empty when the entry cannot be read).
int ResponseCodeText(HWND hwnd, DDS* dds, int item, int code, char* out, int size);
// Keys or values of the current answer (out holds RESPONSE_TEXTS_SIZE); 1 when the entry has a value.
// With fromVerify the stored values of the verified record are read instead of the keyed ones.
int CurrentResponseTexts(HWND hwnd, DDS* dds, int fromVerify, char* out);
// The response number (from 1) whose text equals the text, letter case ignored; 0 when none.
int ResponseFindText(HWND hwnd, DDS* dds, int item, int skipFirst, const char* text);
// The verbatim file's Which (the values the question text names) and Entry (the coding link) of an item
// (DDS::pfnVerbatimQuestion); both left as they are when the entry cannot be read.
void VerbatimQuestion(HWND hwnd, DDS* dds, int item, char* which, int whichSize, char* entry, int entrySize);

// The session's RespAllText block, locked; null when there is none.
char* LockRespAllText(DDS* dds);
void UnlockRespAllText(DDS* dds);
// The item's element number within its grid, from the last letter of its name (a is 0).
int GridElement(const IDS& d);
// The question detail of the working entry record that holds the item (grid elements by their letter);
// the element's number within that detail in element (-1 for other entries).
int QuestionDetailOf(const EDS* work, const IDS& item, int* element);
// The key (or "---" marker) and the shown text of response i of the entry shown; false when it has no line.
bool ResponseLineTexts(DDS* dds, int response, std::string* key, std::string* text);
// Copies the text with "[name]" replaced by values; returns the output's length.
int TextSubstitute(HWND hwnd, DDS* dds, const char* text, int valuesOnly, char* out, int size);
