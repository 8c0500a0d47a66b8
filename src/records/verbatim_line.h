// One line of the verbatim file: the record's verbatim answer with its serial, time, user and question.
#pragma once
#include <windows.h>

#include "records/session.h"

enum : int {
    VERBATIM_LINE_SIZE = 24001, // one line of the verbatim file, the text quoted and in UTF-8 at worst
    VERBATIM_WHICH_SIZE = 401,  // the Which field: the values the question text names
};

// One line of the verbatim file for the item; its length, or 0 with an empty output when it has no text.
// Which and Entry come from DDS::pfnVerbatimQuestion; without it Which is empty and Entry the item.
int VerbatimLineBuild(HWND hwnd, DDS* dds, int item, const char* serial, const char* date, const char* time,
                      char* out, int size);
