// The entry list window of the project window.
#include "questionnaire/entry_list.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "common/ads.h"
#include "common/messages.h"
#include "common/program.h"
#include "project_ids.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"

// Null while there is no list window. Most functions here test it first and then do nothing, so
// they can be called before creation and after EntryListDestroy.
HWND hwndEntryList = nullptr;

namespace {

HIMAGELIST himlEntries = nullptr;

void SetText(HWND list, int row, int column, const std::string& text) {
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, row, (LPARAM)&item);
}

bool IsCorvane() {
    return GetProgramKind() == 21;
}

// Column of a logical column number in this build kind (the last three are absent in kind 21).
int ColumnOf(int logical) {
    // In kind 21, column 6 gives -1 while 5 stays 5. This must agree with the columns that
    // EntryListCreate inserts.
    return IsCorvane() && logical >= 6 ? -1 : logical;
}

const char* TypeName(int valueType) {
    static const char* const names[] = {"Single", "Multi",    "Weight", "Integer", "Character",
                                        "Text",   "Verbatim", "Date",   "Time"};
    // Types count from 1 and the array from 0: 1 is "Single", 9 is "Time", and 0 or 10 gives "?".
    return valueType >= 1 && valueType <= 9 ? names[valueType - 1] : "?";
}

// Appends the tags in table order, each with a trailing blank so that more text can follow
// directly. The sample, quota, case and undefined tags are added by EntryRowTexts itself, as they
// depend on the kind of entry.
void AddOptionTags(std::string& out, const QDS& q) {
    static const struct {
        int option;
        const char* tag;
    } tags[] = {{OPT_D, "<suspend> "}, {OPT_X, "<exe> "},        {OPT_O, "<000> "},
                {OPT_F, "<beg> "},     {OPT_E, "<end> "},        {OPT_B, "<blank> "},
                {OPT_R, "<random> "},  {OPT_U, "<upper> "},      {OPT_L, "<lower> "},
                {OPT_V, "<range> "},   {OPT_P, "<pre-select> "}, {OPT_A, "<auto-select> "},
                {OPT_M, "<mov> "}};
    for (const auto& t : tags)
        if (q.nOption[t.option]) out += t.tag;
}

} // namespace

// Builds the column texts of one row. The size and type come from the index record e; the rest
// needs the detail blocks, which are read into a local record and freed again. t[0] stays empty
// because EntryListAddRow sets the name. If the read fails, the texts already set remain.
void EntryRowTexts(HWND hwnd, const EDS* e, std::string t[ENTRY_LIST_COLUMNS]) {
    for (int i = 0; i < ENTRY_LIST_COLUMNS; ++i)
        t[i].clear();
    int kind = e->nKind;
    int vt = e->nSubtype;
    bool qkind = kind == KIND_GRID || kind == KIND_QUESTION || kind == KIND_VARIABLE;
    // Size means the number of responses for types 1 and 2 and the width for the numeric,
    // character, date and time types. A single-code question with 5 responses shows 5; an integer
    // question of width 3 shows 3. Variables get no width, and types 6 and 7 get no size.
    if ((vt == 1 || vt == 2) && qkind)
        t[1] = std::to_string(e->nResponses);
    else if ((vt == 3 || vt == 4 || vt == 5 || vt == 8 || vt == 9) &&
             (kind == KIND_GRID || kind == KIND_QUESTION))
        t[1] = std::to_string(e->nWidth);
    if (qkind) {
        t[2] = TypeName(vt);
        if ((vt == 1 || vt == 2) && e->nWidth > 0) t[2] += " (new style)";
    } else if (kind == KIND_FILTER) {
        t[2] = e->nVariant == 1 ? "Hold" : "";
    } else if (kind == KIND_SET) {
        t[2] = e->nVariant == 0 ? "Begin" : e->nVariant == 1 ? "End" : "?";
    }
    // Everything a set shows comes from the index record, so its lines need not be read.
    if (kind == KIND_SET) return;

    EDS work{};
    // A copy, because EntryReadIn takes the address of the position and e must stay unchanged.
    int32_t position = e->nLineOffset;
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, &work, e, 0) != 0) {
        // Freed after a failed read as well, since work may already hold some blocks by then.
        EntryStorageFree(hwnd, &work);
        return;
    }
    // Which blocks exist depends on the kind of entry. A missing block leaves its pointer null,
    // and each use below tests for that.
    const QDS* q = work.hglbQDS ? static_cast<const QDS*>(GlobalLock(work.hglbQDS)) : nullptr;
    const GDS* g = work.hglbGDS ? static_cast<const GDS*>(GlobalLock(work.hglbGDS)) : nullptr;
    const FDS* f = work.hglbFDS ? static_cast<const FDS*>(GlobalLock(work.hglbFDS)) : nullptr;
    if (qkind && q != nullptr) {
        t[3] = q->szText;
        if (kind != KIND_VARIABLE) t[6] = q->szInstruction;
        char filters[2049] = "";
        FilterConditionText(hwnd, q->nConditions, q->cond, filters, sizeof filters);
        t[4] = filters;
    } else if (kind == KIND_FILTER && f != nullptr) {
        t[3] = f->szText;
    }
    // The start column stays empty for types 6 and 7, and for the whole project when the first two
    // switches are both blank.
    if ((kind == KIND_GRID || kind == KIND_QUESTION) && q != nullptr && vt != 6 && vt != 7 &&
        !(lpads->cSwitch[0] == ' ' && lpads->cSwitch[1] == ' '))
        t[7] = std::to_string(q->nLocation);
    if (kind == KIND_GRID && g != nullptr)
        t[5] = g->szText;
    else if (kind == KIND_FILTER && f != nullptr)
        t[5] = f->szDefinition;
    else if (kind == KIND_VARIABLE && (vt == 3 || vt == 4) && q != nullptr)
        t[5] = q->szDefinition;

    std::string other;
    if (kind == KIND_GRID && g != nullptr) {
        if (g->nOrientation == 2) other += "horizontal ";
        char buf[40];
        // The question count is shown when a grid has more than one; the element count is shown
        // for every grid. A horizontal grid with 3 questions and 10 elements starts with
        // "horizontal 3 questions 10 elements ".
        if (work.nQuestions > 1) {
            snprintf(buf, sizeof buf, "%i questions ", (int)work.nQuestions);
            other += buf;
        }
        snprintf(buf, sizeof buf, "%i elements ", (int)e->nElements);
        other += buf;
    }
    if ((kind == KIND_QUESTION || kind == KIND_VARIABLE) && q != nullptr) {
        if (q->nOption[OPT_S]) other += "<sample> ";
        if (q->nOption[OPT_Q]) other += "<quota> ";
    }
    if (kind == KIND_VARIABLE && q != nullptr) {
        if (q->nOption[OPT_I]) other += "<case> ";
        if (q->nOption[OPT_Z]) other += "<undefined> ";
    }
    if ((kind == KIND_GRID || kind == KIND_QUESTION) && q != nullptr) {
        AddOptionTags(other, *q);
        char letters[51] = "";
        // A grid has its print setting in its own block, so that one is used before the setting of
        // the question block.
        PrintSettingLetters(hwnd, kind == KIND_GRID && g != nullptr ? g->nPage : q->nPage, letters,
                            sizeof letters);
        if (letters[0] != 0) other += std::string("<print ") + letters + "> ";
        // A route to an entry is put in brackets and a route given as text is not, which keeps the
        // two apart in the column.
        if (q->nRoute == ROUTE_ENTRY)
            other += std::string("[") + q->szRoute + "] ";
        else if (q->nRoute == ROUTE_TEXT)
            other += std::string(q->szRoute) + " ";
        if (q->nAdd > 0) other += "<add> ";
    }
    t[8] = other;
    // The texts were copied into t above, so the blocks can be unlocked here. This must come
    // before EntryStorageFree, and q, g and f must not be used afterwards.
    if (q) GlobalUnlock(work.hglbQDS);
    if (g) GlobalUnlock(work.hglbGDS);
    if (f) GlobalUnlock(work.hglbFDS);
    EntryStorageFree(hwnd, &work);
}

// alignment is 0 for left, 1 for centre and 2 for right. The column goes into hwndEntryList, which
// must exist already; hwnd is the owner of the message box.
int EntryListAddColumn(HWND hwnd, int column, int width, int alignment, const char* header) {
    LVCOLUMNA c = {};
    c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    c.fmt = alignment == 2 ? LVCFMT_RIGHT : alignment == 1 ? LVCFMT_CENTER : LVCFMT_LEFT;
    c.cx = width;
    c.pszText = const_cast<char*>(header);
    c.iSubItem = column;
    if (SendMessageA(hwndEntryList, LVM_INSERTCOLUMNA, column, (LPARAM)&c) == -1) {
        MessageShowText(hwnd, 102, "EntryListAddColumn", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return 0;
}

int EntryListCreate(HWND parent) {
    // The window is created with no width or height, so nothing can be seen of it until it has
    // been given a size.
    hwndEntryList = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "List entries",
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0,
                                    0, 0, parent, nullptr,
                                    shell.hInstShell ? shell.hInstShell : GetModuleHandleA(nullptr), nullptr);
    if (hwndEntryList == nullptr) {
        MessageShowText(parent, 102, "hwndEntryList", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    bool corvane = IsCorvane();
    EntryListAddColumn(parent, 0, 120, 0, "Name");
    EntryListAddColumn(parent, 1, 35, 2, "Size");
    EntryListAddColumn(parent, 2, 60, 0, "Type");
    EntryListAddColumn(parent, 3, corvane ? 450 : 300, 0, "Text");
    EntryListAddColumn(parent, 4, 80, 0, "Filters");
    EntryListAddColumn(parent, 5, 70, 0, "Definition");
    // The last three columns are left out in kind 21, where the text column is wider instead.
    // ColumnOf relies on the same split at column 6.
    if (!corvane) {
        EntryListAddColumn(parent, 6, 70, 0, "Instructions");
        EntryListAddColumn(parent, 7, 40, 2, "Start");
        EntryListAddColumn(parent, 8, 50, 0, "Other");
    }
    if (himlEntries == nullptr) {
        himlEntries = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 6, 0);
        HINSTANCE inst = GetModuleHandleA(nullptr);
        // The order gives the image numbers. EntryListAddRow uses 0 for the closing row and nKind
        // for the others, so this sequence must match the numbers of the kinds.
        for (int id : {IDI_ENTRY_END, IDI_ENTRY_GRID, IDI_ENTRY_QUESTION, IDI_ENTRY_FILTER,
                       IDI_ENTRY_VARIABLE, IDI_ENTRY_SET}) {
            HICON icon = (HICON)LoadImageA(inst, MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0);
            ImageList_AddIcon(himlEntries, icon);
            // The image list keeps its own copy of the picture, so the loaded icon can be released
            // at once.
            if (icon) DestroyIcon(icon);
        }
    }
    SendMessageA(hwndEntryList, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)himlEntries);
    return 0;
}

int EntryListDestroy() {
    if (hwndEntryList != nullptr) DestroyWindow(hwndEntryList);
    // Clearing the handle tells the other functions that there is no list, and makes a second call
    // do nothing.
    hwndEntryList = nullptr;
    return 0;
}

// Fills the columns after the name in a row that must already exist. Texts whose column is absent
// in this kind of program are dropped.
int EntryListRowTexts(HWND hwnd, int row, const EDS* lpeds) {
    std::string t[ENTRY_LIST_COLUMNS];
    EntryRowTexts(hwnd, lpeds, t);
    for (int c = 1; c < ENTRY_LIST_COLUMNS; ++c) {
        int column = ColumnOf(c);
        if (column >= 0) SetText(hwndEntryList, row, column, t[c]);
    }
    return 0;
}

// A null lpeds adds the closing row "{end}", which has image 0 and no further texts. The item is
// inserted before its other columns are filled, because those can be set just for an existing row.
int EntryListAddRow(HWND hwnd, int row, const EDS* lpeds) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = row;
    item.pszText = const_cast<char*>(lpeds ? lpeds->szName : "{end}");
    // A kind with no image of its own (CL syntax, tables) shows none.
    item.iImage = lpeds ? lpeds->nKind : 0;
    item.lParam = row;
    SendMessageA(hwndEntryList, LVM_INSERTITEMA, 0, (LPARAM)&item);
    if (lpeds) EntryListRowTexts(hwnd, row, lpeds);
    return 0;
}

// Rebuilds the list so that row n shows entry n and row nEntries is the closing row. Other
// functions here rely on that numbering when they use nEntries as a row.
int EntryListRefresh(HWND hwnd) {
    if (hwndEntryList == nullptr) return 0;
    ListSelection state{};
    // Must come before the rows are deleted, since the selection and its names are read from the
    // list itself.
    GetListSelected(hwnd, &state);
    SendMessageA(hwndEntryList, WM_SETREDRAW, FALSE, 0);
    SendMessageA(hwndEntryList, LVM_DELETEALLITEMS, 0, 0);
    for (int n = 0; n < nEntries; ++n) {
        EDS e{};
        EntryGetByNumber(n, &e);
        EntryListAddRow(hwnd, n, &e);
    }
    EntryListAddRow(hwnd, nEntries, nullptr);
    // Redrawing was off during the fill so that the rows do not appear one after another. It is on
    // again before the selection and the scroll position are restored.
    SendMessageA(hwndEntryList, WM_SETREDRAW, TRUE, 0);
    SetListSelected(hwnd, &state);
    FreeListSelected(hwnd, &state);
    return 0;
}

// Saves the top row, the focus and the selected rows, and returns how many rows were saved. The
// caller owns lpItems and must pass the state to FreeListSelected. The state is cleared first
// without freeing, so a state that still holds items must not be passed in again.
int GetListSelected(HWND hwnd, ListSelection* state) {
    memset(state, 0, sizeof *state);
    if (hwndEntryList == nullptr) return 0;
    state->nTop = GetListTopIndex(hwnd);
    state->nFocus = (int)SendMessageA(hwndEntryList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED);
    int count = (int)SendMessageA(hwndEntryList, LVM_GETSELECTEDCOUNT, 0, 0);
    if (count <= 0) return 0;
    state->lpItems = static_cast<ListSelectionItem*>(calloc(count, sizeof(ListSelectionItem)));
    if (state->lpItems == nullptr) {
        MessageShowText(hwnd, 102, "GetListSelected", MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    int saved = 0;
    int row = -1;
    // The search starts at -1 and continues after the row found last. The test against count keeps
    // it within the allocated items.
    while (saved < count &&
           (row = (int)SendMessageA(hwndEntryList, LVM_GETNEXTITEM, row, LVNI_SELECTED)) >= 0) {
        ListSelectionItem& item = state->lpItems[saved++];
        item.nRow = row;
        // The name the row shows: after an insertion or a deletion in the index the rows still show
        // the entries they were filled from. The closing row keeps an empty name.
        if (row < (int)SendMessageA(hwndEntryList, LVM_GETITEMCOUNT, 0, 0) - 1) {
            LVITEMA lv = {};
            lv.pszText = item.szName;
            lv.cchTextMax = sizeof item.szName;
            SendMessageA(hwndEntryList, LVM_GETITEMTEXTA, row, (LPARAM)&lv);
        }
    }
    state->nSaved = saved;
    return saved;
}

// Selects the saved entries by name, because their numbers may have changed: if one entry was
// inserted before "Q5" in row 4, row 5 gets selected. Names no longer in the index are skipped.
// Rows already selected stay so. The top row and focus are restored by row number.
int SetListSelected(HWND hwnd, const ListSelection* state) {
    if (hwndEntryList == nullptr) return 0;
    for (int i = 0; i < state->nSaved; ++i) {
        const ListSelectionItem& item = state->lpItems[i];
        // An empty name marks the closing row, which is not selected again.
        if (item.szName[0] == 0) continue;
        int n = EntryFindByName(item.szName, nullptr);
        if (n < 0 || n >= nEntries) continue;
        LVITEMA lv = {};
        lv.stateMask = LVIS_SELECTED;
        lv.state = LVIS_SELECTED;
        SendMessageA(hwndEntryList, LVM_SETITEMSTATE, n, (LPARAM)&lv);
    }
    SetListTopIndex(hwnd, state->nTop);
    SetListFocus(hwnd, state->nFocus);
    return 0;
}

int FreeListSelected(HWND, ListSelection* state) {
    if (state->lpItems != nullptr) free(state->lpItems);
    // Clearing the pointer along with the counts makes a second call on the same state harmless.
    memset(state, 0, sizeof *state);
    return 0;
}

int GetListTopIndex(HWND) {
    return hwndEntryList ? (int)SendMessageA(hwndEntryList, LVM_GETTOPINDEX, 0, 0) : 0;
}

void SetListTopIndex(HWND, int row) {
    if (hwndEntryList == nullptr) return;
    // A negative row asks for a position six rows above the focus: a focus on 10 gives 4. A focus
    // on 3 gives -3, and no focus gives -7; both become 0 below.
    if (row < 0) row = (int)SendMessageA(hwndEntryList, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED) - 6;
    if (row < 0) row = 0;
    int perPage = (int)SendMessageA(hwndEntryList, LVM_GETCOUNTPERPAGE, 0, 0);
    int last = row + perPage - 1;
    if (last < nEntries) last = nEntries;
    SendMessageA(hwndEntryList, LVM_ENSUREVISIBLE, last, FALSE);
    // This call has to be second. When the call above has scrolled beyond row, the list moves back
    // up just far enough to show it, which leaves row at the top.
    SendMessageA(hwndEntryList, LVM_ENSUREVISIBLE, row, FALSE);
}

// Moves the focus without touching the selection. A negative row puts it on the closing row.
void SetListFocus(HWND, int row) {
    if (hwndEntryList == nullptr) return;
    LVITEMA lv = {};
    lv.stateMask = LVIS_FOCUSED;
    int focused = -1;
    // With stateMask set and state still 0, this takes the focus away from the rows that have it
    // before the new one gets it.
    while ((focused = (int)SendMessageA(hwndEntryList, LVM_GETNEXTITEM, focused, LVNI_FOCUSED)) >= 0)
        SendMessageA(hwndEntryList, LVM_SETITEMSTATE, focused, (LPARAM)&lv);
    lv.state = LVIS_FOCUSED;
    SendMessageA(hwndEntryList, LVM_SETITEMSTATE, row < 0 ? nEntries : row, (LPARAM)&lv);
}

void SelectListItem(HWND, int row) {
    if (hwndEntryList == nullptr) return;
    LVITEMA lv = {};
    lv.stateMask = LVIS_SELECTED;
    // Item -1 addresses all rows, so the old selection is cleared in one call. A negative row
    // stops after that, which SelectListByFlag uses to start empty.
    SendMessageA(hwndEntryList, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&lv);
    if (row < 0) return;
    lv.state = LVIS_SELECTED;
    SendMessageA(hwndEntryList, LVM_SETITEMSTATE, row, (LPARAM)&lv);
}

// Takes the closing row out of the selection, as it stands for no entry.
void DeselectListEnd() {
    if (hwndEntryList == nullptr) return;
    LVITEMA lv = {};
    lv.stateMask = LVIS_SELECTED;
    SendMessageA(hwndEntryList, LVM_SETITEMSTATE, nEntries, (LPARAM)&lv);
}

int IsListItemSelected(HWND, int row) {
    if (hwndEntryList == nullptr) return 0;
    return (SendMessageA(hwndEntryList, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) ? 1 : 0;
}

int EntryListSelectedCount() {
    if (hwndEntryList == nullptr) return 0;
    int count = (int)SendMessageA(hwndEntryList, LVM_GETSELECTEDCOUNT, 0, 0);
    // The closing row is not an entry: three selected rows that include it count as 2.
    if (IsListItemSelected(nullptr, nEntries)) --count;
    return count;
}

// Replaces the selection by the single-code questions and variables that have an option set: OPT_S
// for flag 1, OPT_Q for other values. Returns how many were selected. The first one gets the focus
// and the top position, or row 0 when there is none.
int SelectListByFlag(HWND hwnd, int flag) {
    SelectListItem(hwnd, -1);
    int count = 0;
    int first = -1;
    for (int n = 0; n < nEntries; ++n) {
        EDS e{};
        if (EntryGetByNumber(n, &e) < 0) continue;
        if (!((e.nKind == KIND_QUESTION || e.nKind == KIND_VARIABLE) && e.nSubtype == VTYPE_SINGLE)) continue;
        EDS work{};
        int32_t position = e.nLineOffset;
        bool set = false;
        // The options are in the question block and not in the index record, so the lines of each
        // candidate have to be read.
        if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, &work, &e, 0) == 0 && work.hglbQDS != nullptr) {
            const QDS* q = static_cast<const QDS*>(GlobalLock(work.hglbQDS));
            if (q != nullptr) {
                set = flag == 1 ? q->nOption[OPT_S] != 0 : q->nOption[OPT_Q] != 0;
                GlobalUnlock(work.hglbQDS);
            }
        }
        // work belongs to this pass of the loop, so it is freed before the continue below, whether
        // or not the read succeeded.
        EntryStorageFree(hwnd, &work);
        if (!set) continue;
        LVITEMA lv = {};
        lv.stateMask = lv.state = LVIS_SELECTED;
        SendMessageA(hwndEntryList, LVM_SETITEMSTATE, n, (LPARAM)&lv);
        if (first < 0) first = n;
        ++count;
    }
    SetListFocus(hwnd, first < 0 ? 0 : first);
    SetListTopIndex(hwnd, first < 0 ? 0 : first);
    return count;
}
