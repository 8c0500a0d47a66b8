// The entry list window: one row per entry of the loaded questionnaire and the closing row "{end}".
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "questionnaire/entry_store.h"

enum : int {
    ENTRY_LIST_COLUMNS = 9,
};

// One saved row of a list state.
struct ListSelectionItem {
    int32_t nRow;
    char szName[32];
};
static_assert(sizeof(ListSelectionItem) == 36, "ListSelectionItem is 36 bytes");

// A saved state of the list, owned by the caller.
struct ListSelection {
    int32_t nTop;
    int32_t nFocus;
    int32_t nSaved;
    ListSelectionItem* lpItems;
};

extern HWND hwndEntryList;

int EntryListCreate(HWND hwndParent);
int EntryListDestroy();
int EntryListAddColumn(HWND hwnd, int column, int width, int alignment, const char* header);
int EntryListAddRow(HWND hwnd, int row, const EDS* lpeds);
int EntryListRowTexts(HWND hwnd, int row, const EDS* lpeds);
int EntryListRefresh(HWND hwnd);
int GetListSelected(HWND hwnd, ListSelection* state);
int SetListSelected(HWND hwnd, const ListSelection* state);
int FreeListSelected(HWND hwnd, ListSelection* state);
int GetListTopIndex(HWND hwnd);
void SetListTopIndex(HWND hwnd, int row);
void SetListFocus(HWND hwnd, int row);
void SelectListItem(HWND hwnd, int row);
void DeselectListEnd();
int IsListItemSelected(HWND hwnd, int row);
int SelectListByFlag(HWND hwnd, int flag);

// The texts of columns 1 to 8 of an entry's row (index 0 unused), as the row shows them.
void EntryRowTexts(HWND hwnd, const EDS* lpeds, std::string texts[ENTRY_LIST_COLUMNS]);
// Number of selected rows counting entries only (the closing row left out).
int EntryListSelectedCount();
