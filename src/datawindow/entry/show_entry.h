// Showing an entry of the record: the move to a row, the question and instruction texts with
// substitutions, the response list, the input control of the value type and the stored value.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "questionnaire/entry_store.h"
#include "records/session.h"

enum : int32_t {
    RESP_ALL_TEXT_SIZE = 500000, // bytes of RespAllText
    SHOWN_TEXT_SIZE = 701,       // question, instruction and response texts after substitution
};

// 0 an entry is shown; 1 the end of the questionnaire (end row current); -1 no active record (display
// cleared) or the entry cannot be read. The caller sets nMoveKind first.
int ShowEntry(HWND hwnd, DDS* dds, int row);
// Fills RespAllText and the per-response arrays for the code entry in the working entry record.
int ResponseListBuild(HWND hwnd, DDS* dds, EDS* work);
// Shows the input control of the entry's value type; code entries get their response rows.
void ShowResponseControls(HWND hwnd, DDS* dds, int keepSelection);
// Puts the stored value of the entry shown into the controls.
void ShowEntryValue(HWND hwnd, DDS* dds);
// Copies the text with "[name]" replaced by values; returns the output's length.
int TextSubstitute(HWND hwnd, DDS* dds, const char* text, int valuesOnly, char* out, int size);
// Pixel width of an n-character status field.
int FieldPixelWidth(DDS* dds, int n);

// The key (or "---" marker) and the shown text of response i of the entry shown; false when it has no line.
bool ResponseLineTexts(DDS* dds, int response, std::string* key, std::string* text);
// The question detail of the working entry record that holds the item (grid elements by their letter);
// the element's number within that detail in element (-1 for other entries).
int QuestionDetailOf(const EDS* work, const IDS& item, int* element);
