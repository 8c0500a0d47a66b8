// Showing an entry of the record: the move to a row, the texts with substitutions, the response list, the
// input control of the value type and the stored value.
#include "datawindow/entry/show_entry.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/seeds.h"
#include "datawindow/outside_program.h"
#include "routing/conditions_eval.h"
#include "datawindow/entry/entry_texts.h"
#include "routing/entry_logic.h"
#include "datawindow/layout.h"
#include "datawindow/status_fields.h"
#include "datawindow/window_state.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "records/items.h"
#include "records/record_io.h"
#include "records/record_locks.h"

namespace {

// The number of history lines at which AddHistoryLine empties the list and starts again.
constexpr int HISTORY_LIMIT = 10001;
constexpr int SELECTION_LIMIT = 30000;

// Where a value is filled from. A preset is a starting value and does not replace one that is
// there; copied and fixed values are written again at each showing, and their entries are normally
// passed over.
enum : int32_t { FILL_NONE = 0, FILL_PRESET = 1, FILL_COPY = 2, FILL_FIXED = 3 };

bool CodeType(int type) {
    return type == VALUE_SINGLE || type == VALUE_MULTIPLE;
}

bool GridOrQuestion(int kind) {
    return kind == KIND_GRID || kind == KIND_QUESTION;
}

// Codes count from 1, so code 9 is bit 0 of byte 1. The code must be at least 1 and within the
// item's extent, which callers check first.
bool BitSet(const unsigned char* slot, int code) {
    return (slot[(code - 1) / 8] >> ((code - 1) % 8)) & 1;
}

// A control that was not created is skipped, so callers need no check of their own.
void SetText(HWND h, const char* text) {
    if (h != nullptr) SetWindowTextA(h, text);
}

void Show(HWND h, bool show) {
    if (h != nullptr) ShowWindow(h, show ? SW_SHOW : SW_HIDE);
}

void SetField(DataWindowState* w, int field, const char* text) {
    SetText(w->hwndStatus[field], text);
}

// Height in pixels of the text drawn word-wrapped in the width, in the control's font.
int MeasureText(HWND control, HFONT font, const char* text, int width) {
    // The drawing is only calculated, never done. The width is kept at 1 or more so that a narrow
    // window still gives a valid rectangle, and the old font is selected back before the device
    // context is released.
    if (control == nullptr) return 0;
    HDC dc = GetDC(control);
    HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    std::wstring wide;
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n > 1) {
        wide.resize(n - 1);
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    }
    RECT r{0, 0, width > 1 ? width : 1, 0};
    DrawTextW(dc, wide.c_str(), (int)wide.size(), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return r.bottom - r.top;
}

void HideKeypadAndPaging(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    if (w->bKeypadShown) KeypadLayout(hwnd, dds, 0);
    if (w->bPagingShown) PagingButtonsLayout(hwnd, dds, 0);
}

// The handle is set to null because other code tests it to see whether a picker exists.
void DestroyPicker(DataWindowState* w) {
    if (w->hwndPicker != nullptr) DestroyWindow(w->hwndPicker);
    w->hwndPicker = nullptr;
}

// The list is freed only when it holds items, and then reset, so calling this twice does no harm.
void FreeResponseOrder(HWND hwnd, DataWindowState* w) {
    if (w->RespOrder.pItems != nullptr) GetRandomList(hwnd, RANDOM_FREE, &w->RespOrder);
    w->RespOrder = RandomList{};
}

// Everything shown of an entry is removed when no record is active.
void ClearEntryDisplay(HWND hwnd, DDS* dds) {
    // The current values are reset along with the controls, so that no later step works with the
    // type, width or response order of an entry that is gone.
    DataWindowState* w = DataWindowOf(dds);
    RoutingState* rs = RoutingOf(dds);
    HideKeypadAndPaging(hwnd, dds);
    if (w->hwndNameList != nullptr) SendMessageA(w->hwndNameList, LB_SETCURSEL, (WPARAM)-1, 0);
    for (HWND h : {w->hwndRespEdit, w->hwndRespVerb, w->hwndQuestion, w->hwndMultiFlag, w->hwndPuncher})
        SetText(h, "");
    for (int f : {STATUS_ENTRY, STATUS_KIND, STATUS_ECHO})
        SetField(w, f, "");
    if (w->hwndRespList != nullptr) SendMessageA(w->hwndRespList, LB_RESETCONTENT, 0, 0);
    for (HWND h : {w->hwndRespList, w->hwndPuncher, w->hwndRespEdit, w->hwndRespVerb})
        Show(h, false);
    DestroyPicker(w);
    rs->nCurrentRow = 0;
    w->nCurrentLines = w->nCurrentKind = w->nCurrentType = w->nCurrentWidth = w->nCurrentDecimals = 0;
    w->bEmptyAllowed = 0;
    w->nDefaultCode = 0;
    FreeResponseOrder(hwnd, w);
    w->bRandomResponses = 0;
    w->nCaseRule = 0;
    rs->nPreviousItem = 0;
    w->bCopiedKeep = 0;
}

// Markers are keys beginning with three dashes, as ResponseMarker makes them. They stand in the
// key's place for a response that cannot be chosen.
bool IsMarker(const std::string& key) {
    return key.compare(0, 3, "---") == 0;
}

// The result is empty when the response has no line, which IsMarker does not take for a marker.
std::string ResponseKey(DDS* dds, int response) {
    std::string key;
    ResponseLineTexts(dds, response, &key, nullptr);
    return key;
}

// The next response of the random order that does not keep its place, or -1.
int NextFreeResponse(HWND hwnd, DataWindowState* w) {
    // Responses with a fixed place are drawn from the order too, but skipped. With the order 2, 3,
    // 0, 1 and response 3 fixed, successive calls give 2, 0 and 1. The number of tries is limited
    // so that a list of fixed responses cannot loop for ever.
    for (int tries = 0; tries < w->nResponses; ++tries) {
        int v = GetRandomList(hwnd, RANDOM_NEXT, &w->RespOrder);
        if (v < 0 || v >= w->nResponses) return -1;
        if (!w->bFixedPlace[v]) return v;
    }
    return -1;
}

// Seed parts of the entry's response order.
void ResponseOrderSeed(DDS* dds, DataWindowState* w, uint32_t* seed1, uint32_t* seed2) {
    const IDS& d = w->CurrentItem;
    // The linked row counts from 1, so 0 becomes -1 and means no link. A linked text value is read
    // as a hexadecimal number, 1F giving 31, and is used when it is at least 1 as a signed number.
    // Entries linked to the same text thus get the same seeds.
    int seedRow = d.nLinkedRow - 1;
    if (seedRow >= 0 && seedRow < dds->nStatusAsZDF && dds->StatusAsZDF != nullptr &&
        dds->lpValues != nullptr) {
        const IDS& s = dds->StatusAsZDF[seedRow];
        if (s.nValueType == VALUE_TEXT && s.nKind != KIND_FILTER) {
            uint32_t v = (uint32_t)strtoul((const char*)dds->lpValues + s.nValueOffset, nullptr, 16);
            if ((int32_t)v >= 1) {
                *seed1 = v;
                *seed2 = 0;
                return;
            }
        }
    }
    RoutingState* rs = RoutingOf(dds);
    // The record's own seed comes next, joined with a hash of the entry name so that entries of
    // one record are given different second seeds.
    if (rs->nRecordSeed != 0) {
        *seed1 = (uint32_t)rs->nRecordSeed;
        *seed2 = TextHash(w->szCurrentName);
        return;
    }
    // Without either, the serial number and a sum over the name are used, so the seeds are the
    // same at each showing. The sum doubles before the second of every three characters: ABC gives
    // 65, then 130 + 66 = 196, then 263.
    uint32_t fold = 0;
    for (int i = 0; w->szCurrentName[i] != 0; ++i) {
        if (i % 3 == 1) fold *= 2;
        fold += (uint32_t)(int32_t)(signed char)w->szCurrentName[i];
    }
    *seed1 = (uint32_t)(dds->key.nSerial & 0xFFFFFFFF);
    *seed2 = fold;
}

// Outside verify mode the first change of a record locks its region.
void RecordTouched(HWND hwnd, DDS* dds) {
    if (dds->bVerify || dds->nChanged != RECORD_UNCHANGED) return;
    // The mark is set only when the lock was obtained, so after a failure the next change tries to
    // lock again.
    if (LockDataRecord(hwnd, dds, &dds->key, 0) == 0) dds->nChanged = RECORD_TYPED;
}

// Copies the named item's value into the entry's (fill rules 1 and 2); false when the state stays.
bool CopyFromItem(HWND hwnd, DDS* dds, int item, const char* name) {
    // Both items need slots in lpValues. A code, text or number is taken over only between
    // matching types, except that an integer can also fill a multiple-code item. The response list
    // of the target must be built before, because that last case reads it.
    DataWindowState* w = DataWindowOf(dds);
    int source = FindListedItem(dds, name);
    if (source < 0) {
        MessageShowText(hwnd, 368, name, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    IDS& d = dds->pdsAll[item];
    const IDS& s = dds->pdsAll[source];
    unsigned char* to = dds->lpValues + d.nValueOffset;
    const unsigned char* from = dds->lpValues + s.nValueOffset;
    int t = d.nValueType, f = s.nValueType;
    // A filter holds a truth value and no answer, so its type is set to 0 and matches none of the
    // cases below.
    if (s.nKind == KIND_FILTER) f = 0;
    if (t == f && (t == VALUE_DISPLAY || t == VALUE_VERBATIM)) return false;
    if (t == VALUE_SINGLE && f == VALUE_SINGLE) {
        int32_t code;
        memcpy(&code, from, 4);
        // A code beyond the target's extent is not copied, and the target keeps its value. The
        // memcpy calls let values lie at any byte offset in the block.
        if (code >= 0 && code <= d.nExtent) memcpy(to, &code, 4);
    } else if (t == VALUE_MULTIPLE && f == VALUE_MULTIPLE) {
        // Only the codes both items have are copied. With extents of 12 and 8, codes 1 to 8 take
        // the source's setting and the others are not touched.
        int n = d.nExtent < s.nExtent ? d.nExtent : s.nExtent;
        for (int c = 1; c <= n; ++c) {
            unsigned char bit = (unsigned char)(1 << ((c - 1) % 8));
            if (BitSet(from, c))
                to[(c - 1) / 8] |= bit;
            else
                to[(c - 1) / 8] &= (unsigned char)~bit;
        }
    } else if (t == f && (t == VALUE_REAL || t == VALUE_INTEGER)) {
        memcpy(to, from, 8);
    } else if (t == f && (t == VALUE_DATE || t == VALUE_TIME)) {
        memcpy(to, from, 4);
    } else if (t == VALUE_TEXT && f == VALUE_TEXT) {
        // The whole slot is cleared first so that nothing of a longer old text remains. The
        // shorter of the two widths limits the copy, and the added 1 is for the terminator.
        memset(to, 0, d.nWidth + 1);
        int n = d.nWidth < s.nWidth ? d.nWidth : s.nWidth;
        lstrcpynA((char*)to, (const char*)from, n + 1);
    } else if (t == VALUE_MULTIPLE && f == VALUE_INTEGER) {
        int64_t v;
        memcpy(&v, from, 8);
        // The number says how many responses to choose: 3 sets the first three that can be chosen,
        // in the random order if there is one. A missing number counts as 0.
        int64_t want = v == MISSING_INT64 ? 0 : v;
        int set = 0;
        // The order is rewound so that the choice starts at its beginning. ShowResponseList
        // rewinds it again for the same reason.
        if (w->bRandomResponses) GetRandomList(hwnd, RANDOM_REWIND, &w->RespOrder);
        for (int i = 0; i < w->nResponses && set < want; ++i) {
            int r = i;
            if (w->bRandomResponses) {
                r = NextFreeResponse(hwnd, w);
                if (r < 0) break;
            }
            // A marked response or one beyond the extent is passed without counting, so the next
            // one takes its turn.
            if (IsMarker(ResponseKey(dds, r)) || r >= d.nExtent) continue;
            to[r / 8] |= (unsigned char)(1 << (r % 8));
            ++set;
        }
    } else {
        MessageShowText(hwnd, 608, name, MB_OK | MB_ICONEXCLAMATION);
    }
    return true;
}

// What ShowOneEntry needs from the question details after their memory is unlocked; the texts are
// copies for that reason.
struct EntrySettings {
    std::string question;
    std::string instruction;
    int fill = FILL_NONE;
    char fillName[NAME_SIZE] = "";
    bool program = false;
    char programLine[21] = "";
    char codeTo[NAME_SIZE] = "";
};

// Reads the entry's question details into the window's fields (steps of the question details).
void TakeQuestionDetails(DDS* dds, DataWindowState* w, const EDS& work, const QDS* q, EntrySettings* s) {
    const IDS& d = w->CurrentItem;
    std::string prefix = dds->bNameWithText ? std::string(w->szCurrentName) + ". " : std::string();
    // A grid may be split over several question details, each covering nElements elements. The
    // loop goes through them until the one holding this element is reached; other entries use the
    // first detail only.
    int element = d.nKind == KIND_GRID ? GridElement(d) : -1;
    int details = d.nKind == KIND_GRID ? (work.nQuestions > 0 ? work.nQuestions : 1) : 1;
    w->szPicturePath[0] = 0;
    for (int k = 0; k < details; ++k) {
        const QDS& detail = q[k];
        // Each pass overwrites the texts, fill rule and program line, so those of the detail where
        // the loop stops remain.
        s->question = prefix + detail.szText;
        s->instruction = detail.szInstruction;
        if (d.nValueType == VALUE_DISPLAY)
            lstrcpynA(w->szPicturePath, detail.szFile, sizeof w->szPicturePath);
        else
            w->szPicturePath[0] = 0;
        if (GridOrQuestion(d.nKind)) {
            if (detail.nOption[OPT_B]) w->bEmptyAllowed = 1;
            // The random order is switched on only for code types and only when bCapiLook is set;
            // otherwise the responses keep the order of the questionnaire.
            if (detail.nOption[OPT_R] && CodeType(detail.nType) && RoutingOf(dds)->bCapiLook)
                w->bRandomResponses = 1;
            bool ranged = detail.nType == VALUE_REAL || detail.nType == VALUE_INTEGER ||
                          detail.nType == VALUE_DATE || detail.nType == VALUE_TIME;
            // Limits apply to numbers, dates and times. At most three further values are allowed
            // in addition to the range, and nAllowedValues says how many of the three copied
            // fields count.
            if (detail.nOption[OPT_V] && ranged) {
                w->bRangeCheck = 1;
                w->llLowLimit = detail.nMinimum;
                w->llHighLimit = detail.nMaximum;
                w->nAllowedValues = detail.nFurtherCount < 3 ? detail.nFurtherCount : 3;
                for (int i = 0; i < 3; ++i)
                    w->llAllowedValue[i] = detail.nFurther[i];
            }
            if (detail.nType == VALUE_TEXT || detail.nType == VALUE_VERBATIM) {
                // When both options are set, the second test wins and the rule is lower case.
                if (detail.nOption[OPT_U]) w->nCaseRule = 1;
                if (detail.nOption[OPT_L]) w->nCaseRule = 2;
            }
        }
        s->fill = FILL_NONE;
        s->fillName[0] = 0;
        // The options are tested in this order, so a preset goes before a copy and a copy before a
        // fixed text.
        if (detail.nOption[OPT_P])
            s->fill = FILL_PRESET;
        else if (detail.nOption[OPT_A])
            s->fill = FILL_COPY;
        else if (detail.nOption[OPT_Y])
            s->fill = FILL_FIXED;
        // For a preset or a copy this is the name of the source item. For a fixed text it is the
        // text itself, which is therefore limited to the size of a name.
        if (s->fill != FILL_NONE) lstrcpynA(s->fillName, detail.szSelect, sizeof s->fillName);
        s->program = detail.nOption[OPT_X] != 0;
        lstrcpynA(s->programLine, detail.szProgram, sizeof s->programLine);
        lstrcpynA(s->codeTo, detail.szCodeTo, sizeof s->codeTo);
        if (element < 0) break;
        // The element number is counted down by each detail passed. With details of 3 and 4
        // elements, element 5 becomes 2 after the first and is found as the third element of the
        // second.
        if (element < detail.nElements) {
            if (detail.hglbGEDS != nullptr) {
                const char* texts = (const char*)GlobalLock(detail.hglbGEDS);
                if (texts != nullptr) {
                    s->question += " - ";
                    // Element texts lie one after another in slots of TEXT_SIZE bytes, so element
                    // 2 starts at 2 * TEXT_SIZE. The text is added to the question behind a dash.
                    s->question += texts + (size_t)element * TEXT_SIZE;
                    GlobalUnlock(detail.hglbGEDS);
                }
            }
            break;
        }
        element -= detail.nElements;
    }
}

// The kind-and-type field: kind letter, type letter, width and data location.
std::string KindTypeText(DDS* dds, DataWindowState* w) {
    // The letters are picked by number, and numbers out of range give a question mark. Kind 2 and
    // type 2 with a shown width of 12 and a location of 45 give "Q M 12 (45)". For a variable the
    // width is shown with code types only.
    const IDS& d = w->CurrentItem;
    const char* kinds = "?GQFV";
    std::string text(1, d.nKind >= 1 && d.nKind <= 4 ? kinds[d.nKind] : '?');
    if (d.nKind != KIND_FILTER) {
        static const char* const types[] = {" ? ", " S ", " M ", " W ", " I ",
                                            " C ", " T ", " V ", " Y ", " H "};
        int t = d.nValueType >= 1 && d.nValueType <= 9 ? d.nValueType : 0;
        text += types[t];
        bool width = t != VALUE_DISPLAY && t != VALUE_VERBATIM;
        if (d.nKind == KIND_VARIABLE) width = CodeType(t);
        if (width) text += std::to_string(w->nCurrentWidth);
    }
    // Each location takes two numbers in the table, the column first, hence the factor 2.
    if (d.nFirstLocation >= 0 && dds->Locations != nullptr && d.nFirstLocation < dds->nLocations)
        text += " (" + std::to_string(dds->Locations[2 * d.nFirstLocation]) + ")";
    return text;
}

// Places the question and instruction controls for their texts (needs the window's layout).
void PlaceQuestionControls(DDS* dds, DataWindowState* w, const char* question, const char* instruction) {
    // Without a panel width the layout has not been made yet, and the controls stay where they
    // are.
    if (w->hwndQuestion == nullptr || w->nPanelWidth <= 0) return;
    int margin = w->nFrameWidth2 + 4;
    int instructionHeight = 0;
    if (instruction[0] != 0 && w->hwndPuncher != nullptr) {
        RECT r;
        GetClientRect(w->hwndPuncher, &r);
        instructionHeight =
            MeasureText(w->hwndPuncher, w->hFont[DWFONT_RESPONSE], instruction, r.right - r.left - margin) +
            w->nFrameHeight2;
    }
    RECT q;
    GetWindowRect(w->hwndQuestion, &q);
    int width = q.right - q.left;
    int textHeight =
        MeasureText(w->hwndQuestion, w->hFont[DWFONT_QUESTION], question, width - margin) + w->nFrameHeight2;
    // The question gets the height its text needs, but at least the space the instruction leaves.
    // With 200 in all, 40 for the instruction and a gap of 6, a text of 100 gets 154, while one of
    // 180 gets 180 and moves the instruction down.
    int space = w->nQuestionHeight - instructionHeight - w->nGapY;
    int height = textHeight > space ? textHeight : space;
    POINT at{q.left, q.top};
    // The control's position is known in screen coordinates, but MoveWindow takes those of the
    // parent window.
    ScreenToClient(GetParent(w->hwndQuestion), &at);
    MoveWindow(w->hwndQuestion, at.x, at.y, width, height, TRUE);
    if (w->hwndPuncher != nullptr && instructionHeight > 0) {
        int left = w->nPanelLeft, full = w->nPanelWidth;
        // Without bUpDown the instruction starts to the right of one button. A panel at 10 that is
        // 500 wide, with a button of 40 and a gap of 5, gives a left edge of 55 and a width of
        // 455.
        if (!dds->bUpDown) {
            left += w->nButtonWidth + w->nGapX;
            full -= w->nButtonWidth + w->nGapX;
        }
        MoveWindow(w->hwndPuncher, left, at.y + height + w->nGapY, full, instructionHeight, TRUE);
    }
}

// The history of input gets the entry answered last when another entry is shown: one line per answer
// taken, so showing an entry again (after a refusal or an empty answer) adds no copy of it.
void AddHistoryLine(DataWindowState* w) {
    if (w->hwndHistory == nullptr || w->szLastAnsweredName[0] == 0) return;
    if (lstrcmpiA(w->szLastAnsweredName, w->szCurrentName) == 0) return;
    // A full list is emptied completely rather than shortened line by line.
    if (SendMessageA(w->hwndHistory, LB_GETCOUNT, 0, 0) >= HISTORY_LIMIT)
        SendMessageA(w->hwndHistory, LB_RESETCONTENT, 0, 0);
    std::string line = std::string(w->szLastAnsweredName) + " \t" + w->szLastAnsweredText;
    LRESULT row = SendMessageA(w->hwndHistory, LB_ADDSTRING, 0, (LPARAM)line.c_str());
    if (row >= 0) SendMessageA(w->hwndHistory, LB_SETCURSEL, row, 0);
    // Clearing the name marks the answer as written, so later showings add nothing until another
    // entry has been answered.
    w->szLastAnsweredName[0] = 0;
}

// The row and the entry's descriptor.
void TakeCurrentItem(DataWindowState* w, RoutingState* rs, const IDS& d) {
    // CurrentItem is a copy of the descriptor. Later changes to the item in pdsAll do not reach it
    // by themselves, which is why ShowTiming and ShowOneEntry write to it again.
    if (w->hwndNameList != nullptr) SendMessageA(w->hwndNameList, LB_SETCURSEL, rs->nCurrentRow, 0);
    w->CurrentItem = d;
    lstrcpynA(w->szCurrentName, d.szName, sizeof w->szCurrentName);
    w->nCurrentEntry = d.nEntry;
    w->nCurrentLines = d.nEntryText;
    w->nCurrentKind = d.nKind;
    w->nCurrentType = d.nValueType;
    // For code types the width is the number of codes the item can hold, not a number of
    // characters.
    w->nCurrentWidth = CodeType(d.nValueType) ? d.nExtent : d.nWidth;
    w->nCurrentDecimals = d.nDecimals;
}

// The seconds from the record's start to the entry's first showing, and to now when they differ.
void ShowTiming(HWND hwnd, DDS* dds, DataWindowState* w, IDS& d) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    int32_t seconds = ElapsedSeconds(hwnd, dds, &dds->stRecord, &now);
    // A negative nMinusOne means the entry has not been shown before, so only the first showing
    // sets it. An entry first shown after 12 seconds and again after 95 reads "12 secs (now 95)".
    if (d.nMinusOne < 0) d.nMinusOne = seconds;
    w->CurrentItem.nMinusOne = d.nMinusOne;
    std::string timing = std::to_string(d.nMinusOne) + " secs";
    if (dds->nOutcome == 0 && seconds != d.nMinusOne) timing += " (now " + std::to_string(seconds) + ")";
    SetField(w, STATUS_MODE, timing.c_str());
}

// The entry's lines; false when they cannot be read.
bool ReadEntryLines(HWND hwnd, const IDS& d, EDS* work) {
    // After success the caller owns the memory in work and must release it with EntryStorageFree.
    // After a failed read it is released here, so the caller just returns.
    EDS index{};
    if (EntryGetByNumber(d.nEntry, &index) < 0) return false;
    int32_t position = d.nEntryText;
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, work, &index, 1) == 0) return true;
    EntryStorageFree(hwnd, work);
    return false;
}

// Settings of the entry shown before are dropped.
void ResetEntrySettings(HWND hwnd, DDS* dds, DataWindowState* w, const IDS& d) {
    // This must run before ReadEntrySettings and BuildResponses, which mostly switch settings on
    // and would otherwise leave those of the previous entry in force.
    FreeResponseOrder(hwnd, w);
    w->bEmptyAllowed = 0;
    w->bRandomResponses = 0;
    w->nCaseRule = 0;
    w->bRangeCheck = 0;
    w->nDefaultCode = 0;
    // The missing value in both limits, along with bRangeCheck at 0, stands for no range.
    w->llLowLimit = w->llHighLimit = MISSING_INT64;
    w->nAllowedValues = 0;
    if (GridOrQuestion(d.nKind) && dds->bNoneOption) w->bEmptyAllowed = 1;
}

// Texts and settings of the question details.
void ReadEntrySettings(DDS* dds, DataWindowState* w, const IDS& d, const EDS& work, EntrySettings* s) {
    // The name prefix is set here as well as in TakeQuestionDetails because a filter, or an entry
    // without details, leaves before that call.
    if (dds->bNameWithText) s->question = std::string(w->szCurrentName) + ". ";
    w->szPicturePath[0] = 0;
    if (d.nKind == KIND_FILTER || work.hglbQDS == nullptr) return;
    const QDS* q = (const QDS*)GlobalLock(work.hglbQDS);
    if (q == nullptr) return;
    TakeQuestionDetails(dds, w, work, q, s);
    GlobalUnlock(work.hglbQDS);
}

// A filter shows its description.
void AddFilterText(const EDS& work, EntrySettings* s) {
    if (work.hglbFDS == nullptr) return;
    const FDS* f = (const FDS*)GlobalLock(work.hglbFDS);
    if (f == nullptr) return;
    // The description is appended, so a name prefix set before stays in front of it.
    s->question += f->szText;
    GlobalUnlock(work.hglbFDS);
}

// The response list and its random order.
void BuildResponses(HWND hwnd, DDS* dds, DataWindowState* w, const IDS& d, EDS* work) {
    // Both counts start at 0 for every kind of entry, since only code types go on to build a list.
    w->nResponses = 0;
    w->nShownResponses = 0;
    if (d.nKind != KIND_FILTER && CodeType(d.nValueType)) ResponseListBuild(hwnd, dds, work);
    if (!w->bRandomResponses || w->nResponses <= 0) return;
    // The random order covers the responses actually built, so it can be made only after the list.
    // If it cannot be created the responses are shown in their normal order.
    w->RespOrder.nItems = w->nResponses;
    w->RespOrder.nPermute = 1;
    ResponseOrderSeed(dds, w, &w->RespOrder.nSeed1, &w->RespOrder.nSeed2);
    if (GetRandomList(hwnd, RANDOM_CREATE, &w->RespOrder) != 0) {
        w->RespOrder = RandomList{};
        w->bRandomResponses = 0;
    }
}

// Values filled from another entry or a fixed text.
void FillEntry(HWND hwnd, DDS* dds, int item, const EntrySettings& s) {
    IDS& d = dds->pdsAll[item];
    // A preset is left out when the entry already has a value, that is from state 2 on, so an
    // answer given earlier is not overwritten when the entry is shown again.
    bool apply = s.fill != FILL_NONE && !(s.fill == FILL_PRESET && d.nState >= 2);
    if (apply && (s.fill == FILL_PRESET || s.fill == FILL_COPY)) {
        if (!CopyFromItem(hwnd, dds, item, s.fillName)) return;
    } else if (apply && s.fill == FILL_FIXED && d.nValueType == VALUE_TEXT && d.nKind != KIND_FILTER) {
        unsigned char* slot = dds->lpValues + d.nValueOffset;
        memset(slot, 0, d.nWidth + 1);
        lstrcpynA((char*)slot, s.fillName, d.nWidth + 1);
    } else {
        return;
    }
    // The entry list needs repainting only when the state really changes. ShowEntry does it once
    // at the end, after any entries passed over have been filled as well.
    if (d.nState != 3) RoutingOf(dds)->bRepaintList = 1;
    d.nState = 3;
}

// Copied and fixed entries are passed over unless moving back or staying.
bool PassedOverForward(const EntrySettings& s, const RoutingState* rs) {
    return (s.fill == FILL_COPY || s.fill == FILL_FIXED) &&
           (rs->nMoveKind == MOVE_NONE || rs->nMoveKind == MOVE_FORWARD || rs->nMoveKind == MOVE_END ||
            rs->nMoveKind == MOVE_EMPTY);
}

// The entry is not shown: the row next to it in the direction of the move is the target. 1.
int PassOver(HWND hwnd, RoutingState* rs, EDS* work, int step) {
    // The step may lead to row -1 or past the last row; the loop in ShowEntry brings the target
    // back into range.
    EntryStorageFree(hwnd, work);
    rs->nTargetRow = rs->nCurrentRow + step;
    return 1;
}

// Instruction and question texts.
void ShowTexts(HWND hwnd, DDS* dds, DataWindowState* w, const EntrySettings& s) {
    // Both texts have their names replaced before the controls are placed, because the heights
    // depend on the final texts. An empty instruction hides its control.
    char instruction[SHOWN_TEXT_SIZE], question[SHOWN_TEXT_SIZE];
    TextSubstitute(hwnd, dds, s.instruction.c_str(), 0, instruction, sizeof instruction);
    TextSubstitute(hwnd, dds, s.question.c_str(), 0, question, sizeof question);
    SetText(w->hwndPuncher, instruction);
    SetText(w->hwndQuestion, question);
    PlaceQuestionControls(dds, w, question, instruction);
    Show(w->hwndPuncher, instruction[0] != 0);
}

void ShowLabels(DDS* dds, DataWindowState* w, const IDS& d) {
    bool multi = d.nKind != KIND_FILTER && d.nValueType == VALUE_MULTIPLE;
    SetText(w->hwndMultiFlag, multi ? "Multi" : "");
    SetField(w, STATUS_ENTRY, w->szCurrentName);
    SetField(w, STATUS_KIND, KindTypeText(dds, w).c_str());
    SetField(w, STATUS_ECHO, "");
}

// Shows the entry of the current row: 0 shown, 1 passed over (target row set), -1 not readable.
int ShowOneEntry(HWND hwnd, DDS* dds) {
    // The steps depend on each other: the old settings are dropped before the new ones are read,
    // and the responses are built before the value is filled. Every way out after the lines have
    // been read must release work.
    DataWindowState* w = DataWindowOf(dds);
    RoutingState* rs = RoutingOf(dds);
    int item = w->nCurrentItem;
    IDS& d = dds->pdsAll[item];
    TakeCurrentItem(w, rs, d);
    ShowTiming(hwnd, dds, w, d);
    EDS work{};
    if (!ReadEntryLines(hwnd, d, &work)) return -1;
    ResetEntrySettings(hwnd, dds, w, d);
    EntrySettings s;
    ReadEntrySettings(dds, w, d, work, &s);

    // A display entry's outside program runs as it is shown.
    if (d.nValueType == VALUE_DISPLAY && d.nKind != KIND_FILTER && s.program)
        ProcessRecord(hwnd, dds, s.programLine);
    // A copied entry is passed over backwards when moving back.
    if (s.fill == FILL_COPY && rs->nMoveKind == MOVE_BACK) return PassOver(hwnd, rs, &work, -1);
    // The description comes before the substitution in ShowTexts, so names in brackets inside it
    // are replaced too.
    if (d.nKind == KIND_FILTER) AddFilterText(work, &s);
    // CopyFromItem uses the response list and its random order when a number is turned into codes,
    // so the list must exist before FillEntry runs.
    BuildResponses(hwnd, dds, w, d, &work);
    FillEntry(hwnd, dds, item, s);
    // CurrentItem was copied before the fill, so the new state is carried over.
    w->CurrentItem.nState = d.nState;
    if (PassedOverForward(s, rs)) return PassOver(hwnd, rs, &work, 1);

    // Only an entry that is really shown gets this far, so those passed over do not trigger a
    // history line.
    AddHistoryLine(w);
    ShowTexts(hwnd, dds, w, s);
    ShowLabels(dds, w, d);
    // The input control.
    if (d.nKind == KIND_FILTER) w->nCurrentType = 0;
    ShowResponseControls(hwnd, dds, 0);
    EntryStorageFree(hwnd, &work);

    // An entry with nothing to choose may stay empty.
    if (GridOrQuestion(d.nKind) && CodeType(w->nCurrentType) && w->nShownResponses == 0) w->bEmptyAllowed = 1;
    Show(w->hwndEmpty, w->bEmptyAllowed && dds->bUpDown);
    return 0;
}

// The item of an entry-list row.
int RowItem(RoutingState* rs, int row) {
    // Rows outside the list give the same result as the end row, so callers need no range check.
    if (row < 0 || row >= (int)rs->rows.size()) return END_ROW_DATA;
    return rs->rows[row];
}

void RepaintList(DataWindowState* w, RoutingState* rs) {
    if (rs->bRepaintList && w->hwndNameList != nullptr) InvalidateRect(w->hwndNameList, nullptr, TRUE);
}

} // namespace

int ShowEntry(HWND hwnd, DDS* dds, int row) {
    // The result is 0 when an entry is shown, 1 on the end row and -1 when there is no active
    // record or the entry cannot be read. The row asked for is only a start: logic and passed-over
    // entries can move the target several times before one is shown.
    DataWindowState* w = DataWindowOf(dds);
    RoutingState* rs = RoutingOf(dds);
    ++w->nBusy;
    w->szTypedKeys[0] = 0;
    w->wszTypedKeys[0] = 0;
    w->nTypedKeys = 0;
    w->nSlashState = 0;
    w->nPlusMinus = 0;
    w->nLongestKey = 0;
    rs->bRepaintList = 0;
    if (!w->bRecordActive || rs->nListRows <= 0 || dds->pdsAll == nullptr) {
        ClearEntryDisplay(hwnd, dds);
        --w->nBusy;
        return -1;
    }
    int endRow = rs->nListRows - 1;
    rs->nTargetRow = row < 0 ? 0 : row;
    // Showing the end row again would show no entry, so the last entry before it is taken, as in a
    // move back.
    if (rs->nMoveKind == MOVE_RESHOW && rs->nTargetRow >= endRow) {
        rs->nMoveKind = MOVE_BACK;
        rs->nTargetRow = endRow - 1;
    }
    bool ended = false;
    for (;;) {
        // A move back that passes the first row turns into a move forward from row 0. Otherwise a
        // copied entry in row 0 would be passed over backwards again and again.
        if (rs->nTargetRow < 0) {
            rs->nTargetRow = 0;
            if (rs->nMoveKind == MOVE_BACK) rs->nMoveKind = MOVE_FORWARD;
        }
        if (rs->nTargetRow >= rs->nListRows) rs->nTargetRow = endRow;
        rs->nCurrentRow = rs->nTargetRow;
        w->nCurrentItem = RowItem(rs, rs->nCurrentRow);
        int listed = rs->nItemsListed < dds->nPdsAll ? rs->nItemsListed : dds->nPdsAll;
        // The end is reached only when the logic has already run up to the last listed item. If it
        // has not, the turn continues, since the logic may still send the move elsewhere.
        if (ended || (w->nCurrentItem >= listed && rs->nPreviousItem >= listed - 1)) {
            rs->nCurrentRow = endRow;
            if (w->hwndNameList != nullptr) SendMessageA(w->hwndNameList, LB_SETCURSEL, endRow, 0);
            // On the end row the current item is the last listed one, while nCurrentRow is the end
            // row. Code that needs the entry shown must therefore test the row too.
            w->nCurrentItem = listed - 1;
            RepaintList(w, rs);
            HideKeypadAndPaging(hwnd, dds);
            // Nothing is answered on the end row: the input control gives up the focus, as it does
            // for a display entry.
            HWND focus = hwnd != nullptr ? GetFocus() : nullptr;
            if (focus != nullptr && IsChild(hwnd, focus)) SetFocus(hwnd);
            --w->nBusy;
            return 1;
        }
        // After a move back the logic runs again from the entry reached, because the answers that
        // follow depend on it.
        if (w->nCurrentItem < rs->nPreviousItem) rs->nPreviousItem = w->nCurrentItem;
        int last = w->nCurrentItem < listed - 1 ? w->nCurrentItem : listed - 1;
        // A result of 1 or more means the logic has set another target row, so the loop starts
        // over with it. A negative target is taken as the first row, moving forward.
        if (RunEntryLogic(hwnd, dds, rs->nPreviousItem, last, 1) >= 1) {
            if (rs->nTargetRow < 0) {
                rs->nMoveKind = MOVE_FORWARD;
                rs->nTargetRow = 0;
            }
            continue;
        }
        // The logic has now run through the last item without a jump. The flag makes the next turn
        // finish on the end row without running it a second time.
        if (w->nCurrentItem >= listed || rs->nCurrentRow == endRow) {
            ended = true;
            rs->nTargetRow = endRow;
            continue;
        }
        int shown = ShowOneEntry(hwnd, dds);
        if (shown < 0) {
            --w->nBusy;
            return -1;
        }
        // A result of 1 means the entry was passed over and the target row is already set to its
        // neighbour, so the loop goes on.
        if (shown == 0) break;
    }
    // The logic of the next move starts from this item, so it is recorded only once the entry has
    // been shown.
    rs->nPreviousItem = w->nCurrentItem;
    RepaintList(w, rs);
    --w->nBusy;
    return 0;
}

namespace {

// A response link: the response is blocked unless the linked item has (or has not) the same code.
struct Link {
    // The index of the linked item in pdsAll.
    int item;
    // True when the linked item must have the code, false when it must not have it; the second
    // letter F of the condition makes it false.
    bool wantChosen;
};

// The "R" conditions of the question detail that holds the item, at most 10, on items listed so far.
std::vector<Link> ResponseLinks(DDS* dds, EDS* work, const IDS& d) {
    std::vector<Link> links;
    if (work->hglbQDS == nullptr) return links;
    RoutingState* rs = RoutingOf(dds);
    int element = -1;
    int k = QuestionDetailOf(work, d, &element);
    const QDS* q = (const QDS*)GlobalLock(work->hglbQDS);
    if (q == nullptr) return links;
    // Three limits end the loop: the detail's own count, the size of the condition array and ten
    // links.
    for (int c = 0; c < q[k].nConditions && c < MAX_CONDITIONS && links.size() < 10; ++c) {
        const FilterCondition& fc = q[k].cond[c];
        if (fc.szCode[0] != 'R') continue;
        int entry = EntryFindByName(fc.szName, nullptr);
        if (entry < 0) continue;
        // Items after the listed ones are not considered, since the routing has not reached them
        // yet.
        int listed = rs->nItemsListed < dds->nPdsAll ? rs->nItemsListed : dds->nPdsAll;
        for (int i = 0; i < listed; ++i) {
            const IDS& l = dds->pdsAll[i];
            if (l.nEntry != entry) continue;
            // The first item of the named entry decides. If it has no value slot no link is made,
            // and later items of the same entry are not tried.
            if (ItemSlotSize(l.nKind, l.nValueType, l.nWidth, l.nExtent) > 0)
                links.push_back({i, fc.szCode[1] != 'F'});
            break;
        }
    }
    GlobalUnlock(work->hglbQDS);
    return links;
}

// Whether a link blocks the code.
bool LinkBlocks(DDS* dds, const std::vector<Link>& links, int code) {
    // Every link must agree, so one that does not is enough to block. If a linked item has codes 1
    // and 3 and must have the code, response 3 stays open and response 2 is blocked. Links to
    // items without codes are ignored.
    for (const Link& link : links) {
        const IDS& l = dds->pdsAll[link.item];
        const unsigned char* v = dds->lpValues + l.nValueOffset;
        bool chosen = false;
        if (l.nValueType == VALUE_SINGLE) {
            int32_t c;
            memcpy(&c, v, 4);
            chosen = c == code;
        } else if (l.nValueType == VALUE_MULTIPLE) {
            // A code beyond the linked item's extent counts as not chosen, and its bit is not
            // read.
            chosen = code <= l.nExtent && BitSet(v, code);
        } else {
            continue;
        }
        if (chosen != link.wantChosen) return true;
    }
    return false;
}

// The marker shown in place of a response's key when it cannot be chosen now; nullptr for none.
const char* ResponseMarker(HWND hwnd, DDS* dds, const RDS& p, int code, const std::vector<Link>& links) {
    // The first test that applies decides the marker, so the order matters when several flags are
    // set. The S flag counts only during input or a test.
    bool keying = dds->bInput || dds->bTest;
    if (p.nFlag[RF_S] && keying) return "---s";
    if (p.nFlag[RF_R]) return "---r";
    if (lpads->cSwitch[5] == 'U' && strncmp(p.szText, "<?>", 3) == 0) return "---";
    if (p.nFlag[RF_U]) return "---u";
    if (p.nFlag[RF_P]) return "---p";
    // A condition that evaluates to 0 blocks the response; any other result leaves it open.
    if (p.szFilter[0] != 0) {
        char condition[DEF_SIZE];
        lstrcpynA(condition, p.szFilter, sizeof condition);
        if (EvaluateCondition(hwnd, dds, condition, 0) == 0) return "---b";
    }
    if (!p.nFlag[RF_I] && LinkBlocks(dds, links, code)) return "---b";
    return nullptr;
}

// A chosen response that may no longer be chosen leaves the value; true when it did.
bool DropChosen(const IDS& d, unsigned char* slot, int i) {
    // The index i counts from 0 and the code from 1. A single code is set to 0, which matches no
    // response; for multiple codes only the one bit is cleared.
    int code = i + 1;
    if (d.nValueType == VALUE_SINGLE) {
        int32_t c;
        memcpy(&c, slot, 4);
        if (c != code) return false;
        c = 0;
        memcpy(slot, &c, 4);
        return true;
    }
    if (code > d.nExtent || !BitSet(slot, code)) return false;
    slot[i / 8] &= (unsigned char)~(1 << (i % 8));
    return true;
}

// The key shown: the marker, the code of a variable's response, or the response's key.
std::string ShownKey(DataWindowState* w, const IDS& d, const RDS& p, int code, const char* marker) {
    // Only real keys raise nLongestKey. Markers and the codes of variables cannot be typed, and
    // counting them would make CodeKey wait for keys that never complete a match.
    if (marker != nullptr) return marker;
    if (d.nKind == KIND_VARIABLE) return std::to_string(code);
    std::string key = p.szKey;
    if ((int)key.size() > w->nLongestKey) w->nLongestKey = (int)key.size();
    return key;
}

// The text as shown, with the data location when asked for.
std::string ShownText(HWND hwnd, DDS* dds, const IDS& d, const RDS& p, int i) {
    char text[SHOWN_TEXT_SIZE];
    TextSubstitute(hwnd, dds, p.szText, 0, text, sizeof text);
    std::string shown = text;
    // The location is added only when the switch asks for it, the item has no width of its own and
    // response i has a place in the table.
    if (lpads->cSwitch[12] != 'R' || d.nWidth != 0 || d.nFirstLocation < 0 || dds->Locations == nullptr ||
        d.nFirstLocation + i >= dds->nLocations)
        return shown;
    // Each response has its own pair of column and row. The row picks a letter or digit from a
    // string of twelve, so column 45 with row 3 gives "(45/1) " in front of the text.
    int32_t column = dds->Locations[2 * (d.nFirstLocation + i)];
    int32_t row = dds->Locations[2 * (d.nFirstLocation + i) + 1];
    if (column <= 0 || row < 0 || row > 11) return shown;
    char prefix[40];
    snprintf(prefix, sizeof prefix, "(%ld/%c) ", (long)column, "VX0123456789"[row]);
    return prefix + shown;
}

} // namespace

int ResponseListBuild(HWND hwnd, DDS* dds, EDS* work) {
    // The work entry must hold the lines of the current item. For each response this finds the
    // marker, corrects the stored value, sets the flags and writes one line; the list box itself
    // is filled later by ShowResponseList.
    DataWindowState* w = DataWindowOf(dds);
    int item = w->nCurrentItem;
    IDS& d = dds->pdsAll[item];
    // Grid rows are keyed like questions.
    if (d.nKind == KIND_GRID) AssignResponseKeys(hwnd, work);
    int count = work->nResponses > 0 ? work->nResponses : 0;
    // The arrays are sized before the early returns, so they match the entry even when no line
    // gets built.
    w->nRespLine.assign(count, 0);
    w->bExclusive.assign(count, 0);
    w->bFixedPlace.assign(count, 0);
    w->nResponses = 0;
    w->nDefaultCode = 0;
    if (count == 0 || work->hglbRDS == nullptr) return 0;
    std::vector<Link> links = ResponseLinks(dds, work, d);

    const RDS* r = (const RDS*)GlobalLock(work->hglbRDS);
    char* all = LockRespAllText(dds);
    // Only what was actually locked is unlocked, and the list stays empty.
    if (r == nullptr || all == nullptr) {
        if (r != nullptr) GlobalUnlock(work->hglbRDS);
        if (all != nullptr) UnlockRespAllText(dds);
        return 0;
    }
    unsigned char* slot = dds->lpValues + d.nValueOffset;
    bool removed = false;
    int offset = 0;
    int built = 0;
    for (int i = 0; i < count; ++i) {
        const RDS& p = r[i];
        int code = i + 1;
        const char* marker = ResponseMarker(hwnd, dds, p, code, links);
        // The value is corrected only when the entry has one, from state 2 on. A response that
        // became blocked after it was chosen is thus removed as the list is built.
        if (marker != nullptr && GridOrQuestion(d.nKind) && d.nState >= 2 && DropChosen(d, slot, i))
            removed = true;
        // Exclusive, none and fixed-place responses.
        w->bExclusive[i] = p.nFlag[RF_K] || p.nFlag[RF_D];
        if (p.nFlag[RF_D]) w->nDefaultCode = code;
        w->bFixedPlace[i] = p.nFlag[RF_F];
        std::string key = ShownKey(w, d, p, code, marker);
        std::string shown = ShownText(hwnd, dds, d, p, i);
        // The line goes into RespAllText while there is room.
        int length = (int)key.size() + 1 + (int)shown.size() + 1;
        // When a line does not fit, building stops rather than cutting it. That response and those
        // after it are not part of nResponses.
        if (offset + length > RESP_ALL_TEXT_SIZE) break;
        w->nRespLine[i] = offset;
        memcpy(all + offset, key.c_str(), key.size() + 1);
        memcpy(all + offset + key.size() + 1, shown.c_str(), shown.size() + 1);
        offset += length;
        built = i + 1;
    }
    UnlockRespAllText(dds);
    GlobalUnlock(work->hglbRDS);
    // The rows built are the responses shown.
    w->nResponses = built;
    // The lock and the message come once after the loop, with the memory unlocked, however many
    // responses were removed.
    if (removed) {
        RecordTouched(hwnd, dds);
        MessageShowText(hwnd, 472, d.szName, MB_OK | MB_ICONEXCLAMATION);
    }
    return 0;
}

namespace {

// The responses selected in the list, to be selected again once it is rebuilt.
std::vector<int> SelectedResponses(DataWindowState* w, HWND list) {
    // Responses are kept instead of rows because the rebuilt list may have other rows. An error
    // from the list is negative, and the loop then does not run.
    std::vector<int> kept;
    std::vector<int> rows(SELECTION_LIMIT);
    int n = (int)SendMessageA(list, LB_GETSELITEMS, SELECTION_LIMIT, (LPARAM)rows.data());
    for (int k = 0; k < n; ++k)
        if (rows[k] >= 0 && rows[k] < (int)w->nListResponse.size()) kept.push_back(w->nListResponse[rows[k]]);
    return kept;
}

// The response list: the responses shown, in their order, each row as high as its text.
void ShowResponseList(HWND hwnd, DDS* dds, const std::vector<int>& kept) {
    DataWindowState* w = DataWindowOf(dds);
    HWND list = w->hwndRespList;
    if (w->bRandomResponses) GetRandomList(hwnd, RANDOM_REWIND, &w->RespOrder);
    RECT client{};
    if (list != nullptr) GetClientRect(list, &client);
    // The text is measured in the width left beside the key column, so that row heights match the
    // wrapping.
    int textWidth = client.right - client.left - w->nKeyColumn;
    int total = 0;
    bool hasStrings = list != nullptr && (GetWindowLongA(list, GWL_STYLE) & LBS_HASSTRINGS) != 0;
    for (int i = 0; i < w->nResponses; ++i) {
        int response = i;
        // Responses with a fixed place stay where they are and the others take the next of the
        // random order. With five responses, response 4 fixed and the order 2, 4, 0, 3, 1, the
        // list shows 2, 0, 3, 1, 4.
        if (w->bRandomResponses && !w->bFixedPlace[i]) {
            response = NextFreeResponse(hwnd, w);
            if (response < 0) response = i;
        }
        std::string key, text;
        if (!ResponseLineTexts(dds, response, &key, &text)) continue;
        // A response marked "---r" is left out even when invalid ones are shown; the other markers
        // hide theirs unless bShowInvalid is set.
        if (key == "---r") continue;
        if (IsMarker(key) && !dds->bShowInvalid) continue;
        int row = w->nShownResponses;
        // An empty text is measured as "9" so that its row still gets the height of one line.
        int height =
            MeasureText(list, w->hFont[DWFONT_RESPONSE], text.empty() ? "9" : text.c_str(), textWidth);
        // Response and height are recorded before the row is added, so that a message handled
        // during LB_ADDSTRING finds them. Both vectors must keep one element per list row.
        w->nListResponse.push_back(response);
        w->rowHeights.push_back(height);
        total += height;
        if (list != nullptr) {
            // A list without LBS_HASSTRINGS stores the value passed as item data and not a text,
            // so it gets the row number. The item data is then set to the row in either case.
            LRESULT added = SendMessageA(list, LB_ADDSTRING, 0,
                                         hasStrings ? (LPARAM)(key + "\t" + text).c_str() : (LPARAM)row);
            if (added >= 0) SendMessageA(list, LB_SETITEMDATA, added, (LPARAM)row);
        }
        ++w->nShownResponses;
    }
    if (list != nullptr && total > client.bottom - client.top) w->bListOverflow = 1;
    // A kept response that is no longer in the list finds no row and is dropped from the
    // selection.
    for (int response : kept)
        for (int row = 0; row < w->nShownResponses; ++row)
            if (w->nListResponse[row] == response) SendMessageA(list, LB_SETSEL, TRUE, row);
    Show(list, true);
    Show(w->hwndRespEdit, false);
    Show(w->hwndRespVerb, false);
    if (w->bKeypadShown) KeypadLayout(hwnd, dds, 0);
    PagingButtonsLayout(hwnd, dds, 1);
}

// An edit control takes the entry's case rule (1 upper, 2 lower) and its length.
void SetEditRules(HWND edit, int caseRule, int limit) {
    if (edit == nullptr) return;
    // Both case bits are removed first, or the rule of the previous entry would remain in the
    // control. These two styles can be changed after an edit control is created.
    LONG style = GetWindowLongA(edit, GWL_STYLE) & ~(ES_UPPERCASE | ES_LOWERCASE);
    if (caseRule == 1) style |= ES_UPPERCASE;
    if (caseRule == 2) style |= ES_LOWERCASE;
    SetWindowLongA(edit, GWL_STYLE, style);
    SendMessageA(edit, EM_SETLIMITTEXT, limit, 0);
}

// Numbers and texts: the edit control, with the keypad for the numbers of questions.
void ShowValueEdit(HWND hwnd, DDS* dds, int type) {
    DataWindowState* w = DataWindowOf(dds);
    // The limit is at least 1 because EM_SETLIMITTEXT takes 0 as the largest possible length, not
    // as none.
    SetEditRules(w->hwndRespEdit, w->nCaseRule, w->nCurrentWidth > 0 ? w->nCurrentWidth : 1);
    Show(w->hwndRespEdit, true);
    Show(w->hwndRespList, false);
    Show(w->hwndRespVerb, false);
    // Variables are excluded from the keypad because they take no input, and a keypad left from
    // the entry before is removed.
    if ((type == VALUE_REAL || type == VALUE_INTEGER) && w->nCurrentKind != KIND_VARIABLE)
        KeypadLayout(hwnd, dds, 1);
    else if (w->bKeypadShown)
        KeypadLayout(hwnd, dds, 0);
}

void ShowVerbatimEdit(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    // One character of the buffer is kept for the terminator.
    SetEditRules(w->hwndRespVerb, w->nCaseRule, VERBATIM_TEXT_SIZE - 1);
    Show(w->hwndRespVerb, true);
    Show(w->hwndRespList, false);
    Show(w->hwndRespEdit, false);
    if (w->bKeypadShown) KeypadLayout(hwnd, dds, 0);
}

// Filters and display entries take no input.
void HideResponseInput(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    for (HWND h : {w->hwndRespList, w->hwndRespEdit, w->hwndRespVerb})
        Show(h, false);
    HideKeypadAndPaging(hwnd, dds);
}

// Dates and times: a date and time picker set to now, shown empty.
void ShowDatePicker(HWND hwnd, DDS* dds, int type) {
    DataWindowState* w = DataWindowOf(dds);
    HideResponseInput(hwnd, dds);
    // The picker's window class must be registered before a window of it can be created.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);
    int width = w->nResponseWidth > 0 && w->nResponseWidth < 300 ? w->nResponseWidth : 300;
    // DTS_SHOWNONE gives the picker its empty state, which GDT_NONE below needs. The window is
    // created hidden and shown only after its value is set.
    DWORD style = WS_CHILD | DTS_SHOWNONE | (type == VALUE_DATE ? DTS_LONGDATEFORMAT : DTS_TIMEFORMAT);
    w->hwndPicker =
        CreateWindowExA(0, "SysDateTimePick32", w->szCurrentName, style, w->nPanelLeft, w->nResponseTop,
                        width, 30, hwnd, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (w->hwndPicker == nullptr) return;
    if (w->hFont[DWFONT_CAPTION] != nullptr)
        SendMessageA(w->hwndPicker, WM_SETFONT, (WPARAM)w->hFont[DWFONT_CAPTION], FALSE);
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The time is set first and the picker emptied after it, so that it holds the current time
    // when the user switches it on.
    SendMessageA(w->hwndPicker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&now);
    SendMessageA(w->hwndPicker, DTM_SETSYSTEMTIME, GDT_NONE, (LPARAM)&now);
    ShowWindow(w->hwndPicker, SW_SHOW);
}

} // namespace

void ShowResponseControls(HWND hwnd, DDS* dds, int keepSelection) {
    DataWindowState* w = DataWindowOf(dds);
    // The picker is made anew for each date or time entry, so the old one goes first, even when no
    // record is active.
    DestroyPicker(w);
    if (!w->bRecordActive) return;
    int type = w->nCurrentType;
    HWND list = w->hwndRespList;
    std::vector<int> kept;
    // The selection must be read before the list is reset and nListResponse is cleared, because
    // rows are translated through it.
    if (keepSelection && CodeType(type) && list != nullptr) kept = SelectedResponses(w, list);
    ++w->nBusy;
    if (list != nullptr) SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // The counts, nListResponse and rowHeights describe the list's rows and are cleared with it;
    // ShowResponseList fills them again from row 0.
    w->nShownResponses = 0;
    w->bListOverflow = 0;
    w->nListResponse.clear();
    w->rowHeights.clear();
    switch (type) {
    case VALUE_SINGLE:
    case VALUE_MULTIPLE:
        ShowResponseList(hwnd, dds, kept);
        break;
    case VALUE_REAL:
    case VALUE_INTEGER:
    case VALUE_TEXT:
        ShowValueEdit(hwnd, dds, type);
        break;
    case VALUE_VERBATIM:
        ShowVerbatimEdit(hwnd, dds);
        break;
    case VALUE_DATE:
    case VALUE_TIME:
        ShowDatePicker(hwnd, dds, type);
        break;
    default: // 0 (a filter) and display entries
        HideResponseInput(hwnd, dds);
        break;
    }
    // ShowResponseList places the paging buttons for code types, so they are removed here for the
    // others.
    if (!CodeType(type) && w->bPagingShown) PagingButtonsLayout(hwnd, dds, 0);
    --w->nBusy;
}

namespace {

// The value of the entry shown: what its steps share.
struct ValueShow {
    HWND hwnd;
    DDS* dds;
    DataWindowState* w;
    RoutingState* rs;
    int item;
    const IDS& d;
    const unsigned char* slot;
    int type;
    bool variable;
    HWND list, edit, echo;

    // Members are initialised in the order of their declaration, so w and d must stay declared
    // before slot, type and the handles that use them. The item must be valid and lpValues
    // present, as d and slot point straight into the record.
    ValueShow(HWND h, DDS* s, int i)
        : hwnd(h), dds(s), w(DataWindowOf(s)), rs(RoutingOf(s)), item(i), d(s->pdsAll[i]),
          slot(s->lpValues + d.nValueOffset), type(w->nCurrentType), variable(d.nKind == KIND_VARIABLE),
          list(w->hwndRespList), edit(w->hwndRespEdit), echo(w->hwndStatus[STATUS_ECHO]) {}
};

void ShowSingleValue(ValueShow& v) {
    int32_t code;
    memcpy(&code, v.slot, 4);
    // The old selection is removed first because the list allows several rows at once. A code of
    // 0, or one whose response is not shown, leaves nothing selected.
    if (v.list != nullptr) SendMessageA(v.list, LB_SETSEL, FALSE, -1);
    for (int row = 0; row < v.w->nShownResponses; ++row) {
        // nListResponse counts from 0 and codes from 1, so code 3 selects the row that holds
        // response 2.
        if (v.w->nListResponse[row] + 1 != code) continue;
        SendMessageA(v.list, LB_SETSEL, TRUE, row);
        SendMessageA(v.list, LB_SETCARETINDEX, row, FALSE);
    }
}

void ShowMultipleValue(ValueShow& v) {
    if (v.list != nullptr) SendMessageA(v.list, LB_SETSEL, FALSE, -1);
    bool caret = false;
    for (int row = 0; row < v.w->nShownResponses; ++row) {
        int code = v.w->nListResponse[row] + 1;
        if (code > v.d.nExtent || !BitSet(v.slot, code)) continue;
        SendMessageA(v.list, LB_SETSEL, TRUE, row);
        // The caret goes to the first chosen row only, so the later ones do not move it.
        if (!caret) SendMessageA(v.list, LB_SETCARETINDEX, row, FALSE);
        caret = true;
    }
}

void ShowRealValue(ValueShow& v) {
    double value;
    memcpy(&value, v.slot, 8);
    // A missing number is shown as U. For a variable the number is not fitted to decimals and
    // width, and the echo shows the logic text instead of the value.
    char text[64] = "U";
    if (value != MISSING_DOUBLE) {
        DoubleToText(value, text);
        if (!v.variable) CheckNumberText(v.hwnd, v.dds, text, v.w->nCurrentDecimals, v.w->nCurrentWidth);
    }
    SetText(v.edit, text);
    SetText(v.echo, v.variable ? v.rs->szLogicText : text);
}

void ShowIntegerValue(ValueShow& v) {
    int64_t value;
    memcpy(&value, v.slot, 8);
    std::string text = value == MISSING_INT64 ? "U" : std::to_string((long long)value);
    SetText(v.edit, text.c_str());
    SetText(v.echo, v.variable ? v.rs->szLogicText : text.c_str());
}

void ShowTextValue(ValueShow& v) {
    // The length is limited to the slot, so a text without a terminator is not read beyond it.
    std::string text((const char*)v.slot, strnlen((const char*)v.slot, v.d.nWidth + 1));
    SetText(v.edit, text.c_str());
    SetText(v.echo, text.c_str());
}

void ShowVerbatimValue(ValueShow& v) {
    // The buffer is static to keep this large array off the stack; each call overwrites it.
    static wchar_t text[VERBATIM_TEXT_SIZE];
    GetVerbatimTextWide(v.hwnd, v.dds, v.item, text);
    if (v.w->hwndRespVerb != nullptr) SetWindowTextW(v.w->hwndRespVerb, text);
    ShowEchoText(v.dds, text);
}

// An empty picker for no value.
void PickerEmpty(DataWindowState* w) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (w->hwndPicker != nullptr) SendMessageA(w->hwndPicker, DTM_SETSYSTEMTIME, GDT_NONE, (LPARAM)&now);
}

void ShowDateTimeValue(ValueShow& v) {
    int32_t value;
    memcpy(&value, v.slot, 4);
    // The smallest 32-bit number stands for no date or time.
    if (value == INT32_MIN) {
        PickerEmpty(v.w);
        SetText(v.echo, "");
        return;
    }
    SYSTEMTIME st;
    // Starting from the current time gives every field of st a valid value, whichever of them
    // DateTimeText sets.
    GetLocalTime(&st);
    char text[128] = "";
    DateTimeText(v.hwnd, v.dds, v.type == VALUE_DATE ? 1 : 2, value, text, sizeof text, &st);
    if (v.w->hwndPicker != nullptr) SendMessageA(v.w->hwndPicker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&st);
    SetText(v.echo, text);
}

// The step that shows a stored value of each value type.
struct ValueShowStep {
    int type;
    void (*show)(ValueShow& v);
};

// Dates and times share a step, which tells them apart by the type. Display entries are not in the
// table, and a type not listed shows nothing.
const ValueShowStep kValueShowSteps[] = {
    {VALUE_SINGLE, ShowSingleValue}, {VALUE_MULTIPLE, ShowMultipleValue},
    {VALUE_REAL, ShowRealValue},     {VALUE_INTEGER, ShowIntegerValue},
    {VALUE_TEXT, ShowTextValue},     {VALUE_VERBATIM, ShowVerbatimValue},
    {VALUE_DATE, ShowDateTimeValue}, {VALUE_TIME, ShowDateTimeValue},
};

void ShowStoredValue(ValueShow& v) {
    for (const ValueShowStep& step : kValueShowSteps)
        if (step.type == v.type) return step.show(v);
}

// A filter shows whether it holds, and its logic.
void ShowFilterValue(ValueShow& v) {
    // The first byte of the slot holds the result. The padding makes both words equally long, so
    // the logic text begins at the same place.
    std::string text = v.slot[0] ? "TRUE    " : "FALSE   ";
    text += v.rs->szLogicText;
    SetText(v.echo, text.c_str());
}

// No value yet: the controls are cleared.
void ShowNoValue(ValueShow& v) {
    if (v.list != nullptr) SendMessageA(v.list, LB_SETSEL, FALSE, -1);
    // The edit control of a variable is left alone, while the echo is cleared for every kind.
    if (!v.variable) SetText(v.edit, "");
    SetText(v.w->hwndRespVerb, "");
    SetText(v.echo, "");
    if (v.w->hwndPicker != nullptr && (v.type == VALUE_DATE || v.type == VALUE_TIME)) PickerEmpty(v.w);
}

} // namespace

void ShowEntryValue(HWND hwnd, DDS* dds) {
    // The end row, a missing value block and display entries are turned away first, since
    // ValueShow reads the item and its slot without a check.
    DataWindowState* w = DataWindowOf(dds);
    RoutingState* rs = RoutingOf(dds);
    if (!w->bRecordActive || rs->nCurrentRow < 0 || rs->nCurrentRow >= rs->nListRows - 1) return;
    int item = w->nCurrentItem;
    if (item < 0 || item >= dds->nPdsAll || dds->lpValues == nullptr) return;
    if (w->nCurrentType == VALUE_DISPLAY) return;
    ++w->nBusy;
    const IDS& d = dds->pdsAll[item];
    ValueShow v(hwnd, dds, item);
    // A filter is tested before the state because it shows its result in any state. In verify mode
    // the stored value is shown even when the state says there is none.
    if (d.nKind == KIND_FILTER)
        ShowFilterValue(v);
    else if (d.nState >= 2 || dds->bVerify)
        ShowStoredValue(v);
    else
        ShowNoValue(v);
    // The echo of a code answer is made from the selection, so it follows the step that selects
    // the rows.
    if (d.nKind != KIND_FILTER && CodeType(v.type)) ResponseEchoShow(hwnd, dds);
    // With the focus on the window, the next key does not go straight into an edit control. It can
    // come in as a first key, which NumberKey and VerbatimKey use to start a new value.
    if (hwnd != nullptr) SetFocus(hwnd);
    --w->nBusy;
}
