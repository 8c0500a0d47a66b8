// Showing an entry of the record: the move to a row, the question and instruction texts with
// substitutions, the response list, the input control of the value type and the stored value.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "datawindow/entry/entry_texts.h"
#include "datawindow/layout.h"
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
