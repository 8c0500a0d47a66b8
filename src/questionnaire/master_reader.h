// Master-file reader: the control section and one entry at a time, through EntryLineIn.
#pragma once
#include <windows.h>
#include <cstdint>

#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"

// Forms of ReadInQuestion and ReadInResponse.
enum : int {
    QMODE_HEADER = 0,   // grid header
    QMODE_QUESTION = 1, // question or grid question
    QMODE_VARIABLE = 2,
    RFORM_GRID = 1,
    RFORM_QUESTION = 2,
    RFORM_VARIABLE = 4,
};

// Set while a master file the program has just written is loaded only to be checked: the warnings and
// notices about its lines are not shown then (the project's own load shows them).
extern int32_t bLoadNoticesOff;
int ReadControlSection(HWND hwnd, int source, HGLOBAL hglb, int32_t* position);
int EntryReadIn(HWND hwnd, int source, HGLOBAL hglb, int32_t* position, EDS* lpeds, const EDS* expected,
                int withResponses);
// EntryReadIn from the ZWF image with responses, for the index: the same results, messages and record
// (nResponsesAlloc included), without detail blocks (the record's handles are empty). image: the ZWF
// image as the caller has locked it.
int EntryIndexReadIn(HWND hwnd, const char* image, int32_t* position, EDS* lpeds);
int SkipToNextEntry(HWND hwnd, HGLOBAL hglb, int32_t* position, int kind);
int TableSetDimensions(HWND hwnd, EDS* lpeds, TDS* lptds);
int NextResponseLocation(int kind, int valueType, int32_t* column, int32_t* punch);
// Where the next response without a location of its own goes, as readers and writers of the
// responses of an entry carry it from one response to the next.
struct ResponsePlace {
    int32_t column;
    int32_t punch;
};
int AssignResponseKeys(HWND hwnd, EDS* lpeds);
int CheckRejectCategories(HWND hwnd, EDS* lpeds);

// Field readers.
int CopyFieldTrimmed(const char* text, char* field, int size);
int ParseBracketedName(const char* text, char* name, int nameSize, char* rest, int restSize);
int ParseLocationLine(const char* text, int32_t* location, int32_t* width, int32_t* repeat);
int ParseResponseLocation(HWND hwnd, const char* text, int kind, int32_t* column, int32_t* punch);
int ParseWholeNumber(const char* text, int32_t* out);
int ParseNumberAndText(const char* text, int32_t* number, char* field, int size);
// 1 when switch letter 11 asks for one long record.
int LongRecordLayout();
