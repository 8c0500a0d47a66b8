// The per-record routing fields kept with the session record.
#pragma once
#include <cstdint>
#include <vector>

#include "records/session.h"

// The routing fields of the current record: the entry list rows, the movement through them and the
// record's seeds. RoutingOf gives the block kept with the session record.
struct RoutingState {
    int32_t nItemsListed;      // items below this are listed (names are looked up among them)
    int32_t nListRows;         // rows of the entry list, end row included
    std::vector<int32_t> rows; // item of each entry-list row; 32001 for the end row
    int32_t nCurrentRow;       // row shown now
    int32_t nTargetRow;
    int32_t nMoveKind; // MOVE_...
    int32_t nPreviousItem;
    int32_t nPendingQuotaItem; // -1 none
    int32_t nIneligibleItem;   // -1 none
    int32_t nResumeRow;
    int32_t bRemainder;
    int32_t bRepaintList;
    int32_t nRecordSeed;
    int32_t nOrderSeed;
    int32_t nListMode;
    int32_t bListExists;
    int32_t bCapiLook;
    int32_t bShowDisplay; // display-only entries listed
    char szLogicText[2049];
    void (*pfnRowsChanged)(DDS* dds); // set by the window that shows the rows, called after each fill
    // Set by the data window: a text with its "[name]" references replaced by values (the hold-input box).
    int (*pfnTextSubstitute)(HWND hwnd, DDS* dds, const char* text, int valuesOnly, char* out, int size);
};

enum : int32_t {
    MOVE_NONE = 0,
    MOVE_BACK = 1,
    MOVE_FORWARD = 2,
    MOVE_RESHOW = 3,
    MOVE_END = 4,
    MOVE_EMPTY = 5,
    MOVE_SERIAL_LIST = 6,
};

enum : int32_t { END_ROW_DATA = 32001 };

RoutingState* RoutingOf(DDS* dds);
void RoutingForget(DDS* dds);
