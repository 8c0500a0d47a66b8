// Listings of the open data file (serial positions, missing serials, record contents in words) and the
// list filter that builds the serial list from a condition.
#include "datawindow/data_listings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "questionnaire/conditions.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "routing/conditions_eval.h"
#include "routing/entry_logic.h"
#include "routing/entry_order.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/project.h"
#include "questionnaire/reports.h"
#include "records/value_text.h"
#include "datawindow/record_reset.h"
#include "records/record_clear.h"
#include "records/record_io.h"
#include "records/serial_index.h"
#include "records_lists_ids.h"
#include "datawindow/absent_modules.h"
#include "common/output_view.h"
#include "common/program.h"
#include "shell_ids.h"

namespace {

// A view file written in blocks; a short write stops it.
class Listing {
  public:
    // CreateViewFile supplies both the handle and path_. Callers must test Opened() before they
    // write.
    explicit Listing(HWND hwnd) { file_ = CreateViewFile(hwnd, lpads->szStartDir, 1, path_); }
    // Closes the file on early returns as well; after an explicit Close this does nothing, because
    // the handle has been reset.
    ~Listing() { Close(); }
    bool Opened() const { return file_ != INVALID_HANDLE_VALUE; }
    bool Failed() const { return failed_; }
    const char* Path() const { return path_; }
    // Text collects in memory and goes out once at least 65536 bytes are waiting. After a failed
    // write further text is dropped, so callers can go on writing and ask Failed() at the end.
    void Put(const std::string& text) {
        if (failed_) return;
        pending_ += text;
        if (pending_.size() >= 65536) Flush();
    }
    void Line(const std::string& text) { Put(text + "\r\n"); }
    bool Flush() {
        if (failed_ || pending_.empty() || !Opened()) return !failed_;
        DWORD written = 0;
        // WriteFile can succeed and still write fewer bytes than asked, so the count is compared
        // too.
        if (!WriteFile(file_, pending_.data(), (DWORD)pending_.size(), &written, nullptr) ||
            written != pending_.size())
            failed_ = true;
        pending_.clear();
        return !failed_;
    }
    // The last block is written here, so Failed() is conclusive only after Close.
    void Close() {
        if (!Opened()) return;
        Flush();
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    char path_[261] = "";
    std::string pending_;
    // Once set this is never cleared: a listing with a gap stays failed even if a later write
    // would succeed.
    bool failed_ = false;
};

void ShowListing(HWND hwnd, const char* path) {
    ViewOutputFile(hwnd, lpads->hInstance, 0, ProgramViewPlaces(lpads), path, 0);
}

// The two serial listings: a listing not written completely is reported and deleted.
void FinishSerialListing(HWND hwnd, Listing& out) {
    // Closing first brings out a failure of the last block and releases the handle before the file
    // is deleted or shown.
    out.Close();
    if (out.Failed()) {
        MessageShowText(hwnd, 114, out.Path(), MB_OK | MB_ICONEXCLAMATION);
        DeleteFileA(out.Path());
        return;
    }
    ShowListing(hwnd, out.Path());
}

// Every argument is passed as long long: the format must use %lld for each.
std::string Format(const char* format, long long a, long long b = 0, long long c = 0) {
    char text[200];
    snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Keeps the serial index locked for the life of the object. p is null when there is no index or
// the lock fails, so it needs testing. h must stay declared before p, because p is initialised
// from it. Locks are counted, so nested objects on the same handle do not disturb each other.
struct IndexRows {
    HGLOBAL h;
    SerialItem* p;
    explicit IndexRows(DDS* dds)
        : h(dds->hglbSerialMain), p(h != nullptr ? (SerialItem*)GlobalLock(h) : nullptr) {}
    ~IndexRows() {
        if (p != nullptr) GlobalUnlock(h);
    }
};

// System entries that the contents listing shows outside view and update mode.
bool SystemEntryListed(const char* name) {
    static const char* const kShown[] = {"ZZZSTR", "ZZZSTD", "ZZZLQN", "ZZZUNF", "ZZZUSA", "ZZZADT",
                                         "ZZZATM", "ZZZDEL", "ZZZPRI", "ZZZCOM", "ZZZDET"};
    // These two are prefixes and admit whole families of names; the names in the table must match
    // in full. Case is ignored in both tests.
    if (_strnicmp(name, "ZZZSR", 5) == 0 || _strnicmp(name, "ZZZLR", 5) == 0) return true;
    for (const char* shown : kShown)
        if (_stricmp(name, shown) == 0) return true;
    return false;
}

bool EncryptKeyItem(DDS* dds, int i) {
    // Recognised by row or by the first 11 characters of the name, so a name that goes on after
    // Encrypt_Key is hidden as well.
    return i == dds->nEncryptRow || _strnicmp(dds->pdsAll[i].szName, "Encrypt_Key", 11) == 0;
}

// The item's lines in words: name padded to 9, then the value; further lines start with 9 blanks.
void ItemLines(HWND hwnd, DDS* dds, int i, Listing& out) {
    const IDS& d = dds->pdsAll[i];
    const unsigned char* slot = dds->lpValues + d.nValueOffset;
    char name[64];
    snprintf(name, sizeof name, "%-9s", d.szName);
    std::string head = name;
    if (EncryptKeyItem(dds, i)) {
        // The key is never shown, as in the data window's lists.
        out.Line(head + "NOT SHOWN");
        return;
    }
    char text[5001] = "";
    EDS entry{};
    switch (d.nValueType) {
    case VALUE_SINGLE: {
        int32_t code;
        // Copied rather than read through a cast pointer, so the slot needs no particular
        // alignment.
        memcpy(&code, slot, 4);
        EntryGetByNumber(d.nEntry, &entry);
        GetResponseText(hwnd, &entry, code, 1, text, sizeof text);
        out.Line(head + text);
        break;
    }
    case VALUE_MULTIPLE: {
        EntryGetByNumber(d.nEntry, &entry);
        bool first = true;
        for (int r = 0; r < d.nExtent; ++r) {
            // One bit per response, lowest bit first: r = 10 is bit 2 of byte 1 and stands for
            // response 11.
            if (!((slot[r / 8] >> (r % 8)) & 1)) continue;
            GetResponseText(hwnd, &entry, r + 1, 1, text, sizeof text);
            out.Line((first ? head : std::string(9, ' ')) + text);
            first = false;
        }
        // With no bit set the name still gets a line of its own.
        if (first) out.Line(head);
        break;
    }
    case VALUE_REAL: {
        double v;
        memcpy(&v, slot, 8);
        // A missing value is written as U, not as the number that marks it in the slot.
        if (v == MISSING_DOUBLE)
            strcpy(text, "U");
        else
            DoubleToText(v, text);
        out.Line(head + text);
        break;
    }
    case VALUE_INTEGER: {
        int64_t v;
        memcpy(&v, slot, 8);
        out.Line(head + (v == MISSING_INT64 ? std::string("U") : std::to_string((long long)v)));
        break;
    }
    case VALUE_TEXT:
        // The slot is read in place as a zero-terminated string.
        out.Line(head + (const char*)slot);
        break;
    case VALUE_VERBATIM:
        GetVerbatimText(hwnd, dds, i, text);
        out.Line(head + text);
        break;
    case VALUE_DATE:
    case VALUE_TIME: {
        int32_t v;
        memcpy(&v, slot, 4);
        if (v == MISSING_LONG)
            strcpy(text, "U");
        else
            DateTimeText(hwnd, dds, d.nValueType == VALUE_DATE ? 1 : 2, v, text, sizeof text, nullptr);
        out.Line(head + text);
        break;
    }
    default:
        break;
    }
}

// Writes the record whose values are loaded now, so a caller that wants another row must get it
// through ReadRow first.
void RecordLines(HWND hwnd, DDS* dds, Listing& out) {
    out.Line("");
    out.Line(Format("Serial number %lld", (long long)dds->key.nSerial));
    // View and update mode list every ZZZ entry that has a value; otherwise only those named by
    // SystemEntryListed appear.
    bool system = dds->bView || dds->bUpdate;
    int listed = 0;
    for (int i = 0; i < dds->nPdsAll; ++i) {
        const IDS& d = dds->pdsAll[i];
        if (d.nKind != 1 && d.nKind != 2) continue;
        if (d.nValueType < VALUE_SINGLE || d.nValueType > VALUE_TIME || d.nValueType == VALUE_DISPLAY)
            continue;
        // This depends on the state the entry logic has set, not just on the value: an item in a
        // state below 3 is left out even if its slot is filled.
        if (d.nState < 3 || EntryValueMissing(hwnd, dds, i)) continue;
        if (!system && _strnicmp(d.szName, "ZZZ", 3) == 0 && !SystemEntryListed(d.szName)) continue;
        ItemLines(hwnd, dds, i, out);
        ++listed;
    }
    if (listed == 0) out.Line("{no data for this serial}");
}

// Takes an index row off the serial list.
void TakeOffList(DDS* dds, int row) {
    IndexRows rows(dds);
    // The count drops only when the flag really changes, so a second call for the same row cannot
    // lower it twice.
    if (rows.p != nullptr && rows.p[row].bOnList) {
        rows.p[row].bOnList = 0;
        dds->nListCount--;
    }
}

// Makes the row the current record and reads it through the entry logic; false after a message.
bool ReadRow(HWND hwnd, DDS* dds, int row) {
    // The row is made current before reading, because ReadRecord works on the current record. On
    // failure it stays current although its values were not loaded.
    SerialIndexSelect(hwnd, dds, row);
    dds->nSerialRow = row;
    if (ReadRecord(hwnd, dds, SERIAL_FILE_MAIN) != 0) {
        // ReadRecord has named the serial (message 442).
        TakeOffList(dds, row);
        return false;
    }
    // A failed logic pass also gives false, but leaves the row on the list.
    return RecordLogicPass(hwnd, dds) == 0;
}

} // namespace

// Rebuilds the values of the record just read: clears the old ones, unpacks the new ones and runs
// the entry logic over all items, so that their states fit this record. RebuildDataFile also
// passes it on as a callback, so its signature must stay as it is.
int RecordLogicPass(HWND hwnd, DDS* dds) {
    ClearRecord(hwnd, dds);
    UnpackRecord(hwnd, dds);
    // Leaves before the routing state is touched, so there is nothing to restore on this path.
    if (datawindow::NameListCopy(hwnd, dds) != 0) return -1;
    RoutingState* rs = RoutingOf(dds);
    // Saved because the pass borrows the routing state of the data window; nTargetRow is restored
    // too, in case the logic moves it.
    int row = rs->nCurrentRow, move = rs->nMoveKind, target = rs->nTargetRow;
    // No entry is being keyed: the logic goes over every item without stopping at unanswered ones.
    rs->nCurrentRow = -1;
    rs->nMoveKind = MOVE_SERIAL_LIST;
    RunEntryLogic(hwnd, dds, 0, dds->nPdsAll - 1, 0);
    rs->nCurrentRow = row;
    rs->nMoveKind = move;
    rs->nTargetRow = target;
    return 0;
}

void ViewSerialPositions(HWND hwnd, DDS* dds) {
    Listing out(hwnd);
    if (!out.Opened()) return;
    out.Line(Format("Records on file %lld", (long long)dds->nSerialMain));
    out.Line("");
    IndexRows rows(dds);
    // Without an index the listing holds only the heading with the count.
    for (int r = 0; r < dds->nSerialMain && rows.p != nullptr; ++r)
        out.Line(Format("Serial %lld at bytes %lld to %lld", (long long)rows.p[r].nSerial,
                        (long long)rows.p[r].nFirst, (long long)rows.p[r].nLast));
    FinishSerialListing(hwnd, out);
}

void ViewMissingSerials(HWND hwnd, DDS* dds) {
    Listing out(hwnd);
    if (!out.Opened()) return;
    out.Line(Format("Records on file %lld", (long long)dds->nSerialMain));
    out.Line("");
    IndexRows rows(dds);
    if (dds->nSerialMain > 0 && rows.p != nullptr) {
        out.Line(Format("Lowest serial %lld", (long long)rows.p[0].nSerial));
        out.Line("");
        for (int r = 1; r < dds->nSerialMain; ++r) {
            // Relies on the index being in ascending order. Serials 5 and 9 give from 6 and to 8,
            // a range; 5 and 7 give 6 and 6, a single serial; 5 and 6 give 6 and 5, so nothing is
            // missing.
            long long from = rows.p[r - 1].nSerial + 1, to = rows.p[r].nSerial - 1;
            if (to == from)
                out.Line(Format("Missing serial %lld", from));
            else if (to > from)
                out.Line(Format("Missing serial %lld through %lld", from, to));
        }
        out.Line("");
        out.Put(Format("Highest serial %lld", (long long)rows.p[dds->nSerialMain - 1].nSerial));
    }
    FinishSerialListing(hwnd, out);
}

// With which 0 the loaded record is listed as it stands; 1 reads each row on the serial list and 2
// each row of the file. The last two leave another record loaded, so the caller has to restore its
// own.
void ViewRecordContents(HWND hwnd, DDS* dds, int which) {
    Listing out(hwnd);
    if (!out.Opened()) return;
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (which == 0) {
        RecordLines(hwnd, dds, out);
    } else {
        // The former setting is saved rather than assumed to be off, and put back after the loop.
        int quiet = dds->bQuiet;
        dds->bQuiet = 1;
        for (int r = 0; r < dds->nSerialMain && !out.Failed(); ++r) {
            if (which == 1) {
                // The lock ends with this block, before ReadRow, which may lock the index itself
                // to change a flag.
                IndexRows rows(dds);
                if (rows.p == nullptr || !rows.p[r].bOnList) continue;
            }
            // The first row that fails ends the listing; the records written so far are still
            // shown.
            if (!ReadRow(hwnd, dds, r)) break;
            RecordLines(hwnd, dds, out);
        }
        dds->bQuiet = quiet;
    }
    out.Close();
    SetCursor(cursor);
    // Unlike the serial listings, an incomplete file is kept and shown after the message.
    if (out.Failed()) MessageShowText(hwnd, 114, out.Path(), MB_OK | MB_ICONEXCLAMATION);
    ShowListing(hwnd, out.Path());
}

// ---- List filter (DATAFILTERBOX) ----

namespace {

// Replace sets every flag from the condition, add only switches flags on, and remove only switches
// them off. None means that no button is checked.
enum { FILTER_NONE = 0, FILTER_REPLACE = 1, FILTER_ADD = 2, FILTER_REMOVE = 3 };

void ShowMembers(HWND hdlg, DDS* dds) {
    SetDlgItemInt(hdlg, IDC_FILTER_COUNT, (UINT)dds->nListCount, FALSE);
    // Adding makes sense only while some record is off the list, and removing only while one is on
    // it.
    EnableWindow(GetDlgItem(hdlg, IDC_FILTER_ADD), dds->nListCount < dds->nSerialMain);
    EnableWindow(GetDlgItem(hdlg, IDC_FILTER_REMOVE), dds->nListCount > 0);
}

int ChosenOption(HWND hdlg) {
    if (IsDlgButtonChecked(hdlg, IDC_FILTER_REPLACE) == BST_CHECKED) return FILTER_REPLACE;
    if (IsDlgButtonChecked(hdlg, IDC_FILTER_ADD) == BST_CHECKED) return FILTER_ADD;
    if (IsDlgButtonChecked(hdlg, IDC_FILTER_REMOVE) == BST_CHECKED) return FILTER_REMOVE;
    return FILTER_NONE;
}

// Checks the condition typed and shows its words; true when it is empty or parses.
bool ConditionChanged(HWND hdlg) {
    char condition[2050] = "";
    GetDlgItemTextA(hdlg, IDC_FILTER_CONDITION, condition, sizeof condition);
    char clean[2050];
    lstrcpynA(clean, condition, sizeof clean);
    RemoveBlanks(clean);
    // The text is written back only if blanks were removed; doing so at every keystroke would
    // throw the caret to the end while the operator edits in the middle.
    if (strcmp(clean, condition) != 0) {
        // Blanks outside quotes go; the caret stays at the end of the text.
        SetDlgItemTextA(hdlg, IDC_FILTER_CONDITION, clean);
        SendDlgItemMessageA(hdlg, IDC_FILTER_CONDITION, EM_SETSEL, strlen(clean), strlen(clean));
    }
    // An empty condition counts as good here so that the field can be left; ProduceList refuses it
    // later.
    if (clean[0] == 0) {
        SetDlgItemTextA(hdlg, IDC_FILTER_WORDS, "");
        return true;
    }
    char words[501] = "";
    int highest = 0;
    // Parsed only for the words and the verdict. Words of an earlier condition are wiped when the
    // new one is faulty.
    bool ok = ParseCondition(hdlg, 0, 0, 0, nEntries, clean, nullptr, 0, words, sizeof words, &highest) == 0;
    SetDlgItemTextA(hdlg, IDC_FILTER_WORDS, ok ? words : "");
    return ok;
}

// One pass over the index: evaluates the condition for every record and sets the list flags.
void ProduceList(HWND hdlg, DDS* dds) {
    int option = ChosenOption(hdlg);
    if (option == FILTER_NONE) return;
    char condition[2050] = "";
    GetDlgItemTextA(hdlg, IDC_FILTER_CONDITION, condition, sizeof condition);
    if (condition[0] == 0) {
        MessageShow(hdlg, 417, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    int opened = RebuildBoxOpen(hdlg, "Checking data for list membership");
    RebuildBoxStage("startup");
    int quiet = dds->bQuiet;
    dds->bQuiet = 1;
    int members = 0, first = -1, shown = -1;
    bool ended = false;
    for (int r = 0; r < dds->nSerialMain && !ended; ++r) {
        if (!ReadRow(hdlg, dds, r)) {
            ended = true;
            break;
        }
        char text[2050];
        // Each evaluation gets a fresh copy, so the condition stays as typed whatever the call
        // does to its buffer.
        lstrcpynA(text, condition, sizeof text);
        int holds = EvaluateCondition(hdlg, dds, text, 0);
        // Negative is an evaluation error and ends the pass; 1 means the condition holds, and
        // other results count as not holding.
        if (holds < 0) {
            char head[64];
            snprintf(head, sizeof head, "Serial number %lld", (long long)dds->key.nSerial);
            MessageShowText(hdlg, 427, head, MB_OK | MB_ICONEXCLAMATION);
            ended = true;
            break;
        }
        {
            IndexRows rows(dds);
            int32_t& on = rows.p[r].bOnList;
            // When the condition holds, the row goes on the list, or off it for remove. When it
            // does not, only replace clears the flag; add and remove leave it as it was.
            if (holds == 1)
                on = option == FILTER_REMOVE ? 0 : 1;
            else if (option == FILTER_REPLACE)
                on = 0;
        }
        // The product is formed in 64 bits, since 100 times a large row number can exceed 32. Row
        // index 2 of 8 gives 300 / 8 = 37. The display is touched only when the whole percentage
        // changes.
        int percent = (int)((int64_t)(r + 1) * 100 / dds->nSerialMain);
        if (percent != shown) {
            shown = percent;
            char step[16];
            snprintf(step, sizeof step, "%d%%", percent);
            RebuildBoxStage(step);
            SetDlgItemTextA(hdlg, IDC_FILTER_PROGRESS, step);
        }
    }
    {
        // Members are counted from the flags afterwards, not during the pass, because rows beyond
        // an early end keep their old flags and ReadRow may have cleared one.
        IndexRows rows(dds);
        for (int r = 0; r < dds->nSerialMain && rows.p != nullptr; ++r) {
            if (!rows.p[r].bOnList) continue;
            if (first < 0) first = r;
            ++members;
        }
    }
    dds->nListCount = members;
    dds->bQuiet = quiet;
    RebuildBoxClose(opened);
    ShowMembers(hdlg, dds);
    // The pass left its last record current, so the first member is selected instead; list
    // positions count from 1.
    if (members > 0) {
        SerialIndexSelect(hdlg, dds, first);
        dds->nSerialRow = first;
        // A pass that ended early has already shown its own message, so the notice of an empty
        // list is kept for complete passes.
        dds->nListPos = 1;
    } else if (!ended) {
        MessageShow(hdlg, 415, MB_OK | MB_ICONINFORMATION);
    }
}

// Stored in the session data so that the dialog shows the same condition and words when it is next
// opened.
void KeepCondition(HWND hdlg, DDS* dds) {
    GetDlgItemTextA(hdlg, IDC_FILTER_CONDITION, dds->szListFilter, sizeof dds->szListFilter);
    GetDlgItemTextA(hdlg, IDC_FILTER_WORDS, dds->szListFilterWords, sizeof dds->szListFilterWords);
}

} // namespace

INT_PTR CALLBACK DataFilter(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer; messages can arrive before that, hence the
    // test under WM_COMMAND.
    DDS* dds = (DDS*)GetWindowLongPtrA(hdlg, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG: {
        dds = (DDS*)lParam;
        SetWindowLongPtrA(hdlg, DWLP_USER, (LONG_PTR)dds);
        // One less than the 2050-byte buffers that receive the text, leaving room for the
        // terminator.
        SendDlgItemMessageA(hdlg, IDC_FILTER_CONDITION, EM_LIMITTEXT, 2049, 0);
        CheckRadioButton(hdlg, IDC_FILTER_REPLACE, IDC_FILTER_REMOVE, IDC_FILTER_REPLACE);
        ShowMembers(hdlg, dds);
        SetDlgItemTextA(hdlg, IDC_FILTER_CONDITION, dds->szListFilter);
        SetDlgItemTextA(hdlg, IDC_FILTER_WORDS, dds->szListFilterWords);
        SetFocus(GetDlgItem(hdlg, IDC_FILTER_CONDITION));
        // FALSE tells the dialog manager to keep the focus set just above.
        return FALSE;
    }
    case WM_COMMAND:
        if (dds == nullptr) return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_FILTER_CONDITION:
            if (HIWORD(wParam) == EN_CHANGE) {
                ConditionChanged(hdlg);
            } else if (HIWORD(wParam) == EN_KILLFOCUS) {
                // During EN_KILLFOCUS this is already the control that receives the focus, which
                // shows where the operator is going.
                HWND to = GetFocus();
                // A faulty condition keeps the focus, unless the dialog is being left.
                if (!ConditionChanged(hdlg) && to != GetDlgItem(hdlg, IDCANCEL) &&
                    to != GetDlgItem(hdlg, IDOK) && to != GetDlgItem(hdlg, IDC_FILTER_HELP))
                    PostMessageA(hdlg, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(hdlg, IDC_FILTER_CONDITION), TRUE);
            }
            return TRUE;
        case IDC_FILTER_BUILD: {
            char condition[2050] = "", words[501] = "";
            GetDlgItemTextA(hdlg, IDC_FILTER_CONDITION, condition, sizeof condition);
            if (FilterBuild(hdlg, 3, nEntries - 1, 0, 0, condition, words) == 0) {
                SetDlgItemTextA(hdlg, IDC_FILTER_CONDITION, condition);
                // Works out the words again from the accepted text, so the ones FilterBuild
                // returned are not used.
                ConditionChanged(hdlg);
            }
            return TRUE;
        }
        case IDC_FILTER_PRODUCE:
            ProduceList(hdlg, dds);
            return TRUE;
        case IDOK:
            // OK does not build the list: the flags stay as the last Produce left them, and only
            // the condition is kept.
            KeepCondition(hdlg, dds);
            EndDialog(hdlg, 0);
            return TRUE;
        case IDCANCEL: {
            // Escape: the whole file is the list.
            IndexRows rows(dds);
            for (int r = 0; r < dds->nSerialMain && rows.p != nullptr; ++r)
                rows.p[r].bOnList = 1;
            // Flags, count, current row and position must change together; the position is 0 only
            // for a file without records. The condition is not stored here, so the one kept
            // earlier remains.
            dds->nListCount = dds->nSerialMain;
            ShowMembers(hdlg, dds);
            SerialIndexSelect(hdlg, dds, 0);
            dds->nSerialRow = 0;
            dds->nListPos = dds->nSerialMain > 0 ? 1 : 0;
            EndDialog(hdlg, -1);
            return TRUE;
        }
        case IDC_FILTER_HELP:
            ShowHelpTopic(hdlg, HELP_DATAFILTERBOX);
            return TRUE;
        }
        return FALSE;
    // Closing the window acts like OK, not like Cancel: the condition is kept and the list is left
    // alone.
    case WM_CLOSE:
        KeepCondition(hdlg, dds);
        EndDialog(hdlg, 0);
        return TRUE;
    }
    return FALSE;
}
