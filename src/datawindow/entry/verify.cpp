// Verify mode: each keyed answer is compared with the stored record's; a difference is settled by the
// operator in DATADIFFERBOX (codes, numbers, dates, times) or DATAVERIFYBOX (texts, edited side by side).
#include "datawindow/entry/verify.h"

#include <cstring>
#include <string>
#include <vector>

#include "datawindow/entry/entry_texts.h"
#include "datawindow/window_state.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "records/record_locks.h"
#include "common/program.h"
#include "shell_ids.h"
#include "verify_ids.h"

namespace {

// Settles differences between two value buffers of the same layout: lpValues with what was just
// keyed and lpVerify with what was stored. VerifyCompare compares the item's slot in both, opens
// one of the two dialogs on a difference and, by its result, copies one slot over the other so
// that they agree. The dialogs get the session as creation parameter and look up the shown item
// from the window state. The text dialog also writes its edited text into the keyed slot before it
// ends with 1 or 0.
enum : int { DIFF_TEXT_SIZE = 5001, ENTRY_TEXT_SIZE = 1101, EXCERPT_REACH = 10 };

// Raised while the text dialog changes its own edits, so that their notifications are ignored.
int nDiffGuard = 0;

// Null until VerifyDialogOpen has stored the session, which is why the command handlers test it
// first.
DDS* DialogSession(HWND hdlg) {
    return (DDS*)GetWindowLongPtrA(hdlg, GWLP_USERDATA);
}

// Null when the current item lies outside the item table; callers must test before using the
// result.
const IDS* ShownItem(DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    if (w->nCurrentItem < 0 || w->nCurrentItem >= dds->nPdsAll) return nullptr;
    return &dds->pdsAll[w->nCurrentItem];
}

// Bytes of the item's slot that the comparison and the copy cover.
int CompareBytes(const IDS& d) {
    switch (d.nValueType) {
    case VALUE_MULTIPLE:
        // One bit per response: an extent of 10 takes 9 / 8 + 1 = 2 bytes.
        return (d.nExtent - 1) / 8 + 1;
    case VALUE_REAL:
    case VALUE_INTEGER:
        return 8;
    case VALUE_TEXT:
        return d.nWidth + 1;
    default:
        return 4;
    }
}

unsigned char* KeyedSlot(DDS* dds, const IDS& d) {
    return dds->lpValues + d.nValueOffset;
}

// Same offset as in the keyed buffer. lpVerify may be null, and VerifyCompare tests that before
// any slot is taken or a dialog opened.
unsigned char* StoredSlot(DDS* dds, const IDS& d) {
    return (unsigned char*)dds->lpVerify + d.nValueOffset;
}

// Title bracket with the serial and the entry's name and text.
void DialogHeading(HWND hdlg, DDS* dds, const IDS& d) {
    SetTitleBracket(hdlg, std::to_string(dds->key.nSerial).c_str(), 0);
    char text[ENTRY_TEXT_SIZE] = "";
    GetEntryText(hdlg, 1, d.szName, text, sizeof text);
    SetDlgItemTextA(hdlg, IDD_TEXT, text);
}

// WM_INITDIALOG of the verify dialogs: keeps the session and heads the dialog with the item shown;
// null, the dialog ended, when none is.
const IDS* VerifyDialogOpen(HWND hdlg, LPARAM lParam) {
    DDS* dds = (DDS*)lParam;
    SetWindowLongPtrA(hdlg, GWLP_USERDATA, lParam);
    const IDS* d = ShownItem(dds);
    if (d == nullptr) {
        // VerifyCompare treats -1 as a cancel. The dialog procedures must return at once on null,
        // without filling their controls.
        EndDialog(hdlg, -1);
        return nullptr;
    }
    DialogHeading(hdlg, dds, *d);
    return d;
}

// The two counters move together; VerifyCompare puts both back if the record then cannot be
// locked.
void CountCorrection(DDS* dds) {
    dds->nDiffTotal++;
    dds->nDiffPass++;
}

std::string ItemText(HWND hdlg, int id) {
    std::vector<char> text(DIFF_TEXT_SIZE, 0);
    GetDlgItemTextA(hdlg, id, text.data(), DIFF_TEXT_SIZE);
    return text.data();
}

bool Separator(char c) {
    return c == ' ' || c == '.' || c == '/' || c == '@' || c == '_';
}

// The text around [from, to): up to ten characters each side, stopping next to a separator; blanks as "^".
std::string Excerpt(const std::string& text, size_t from, size_t to) {
    // Widens the range on both sides, at most ten characters each. In "John Smith" with the range
    // 7 to 8 (the "i"), start goes back to 5, stopped by the blank, and end runs to 10, giving
    // "Smith". An empty range still shows its surroundings.
    size_t start = from;
    for (int k = 0; k < EXCERPT_REACH && start > 0 && !Separator(text[start - 1]); ++k)
        --start;
    size_t end = to;
    for (int k = 0; k < EXCERPT_REACH && end < text.size() && !Separator(text[end]); ++k)
        ++end;
    std::string out = text.substr(start, end - start);
    for (char& c : out)
        if (c == ' ') c = '^';
    return out;
}

// Setting the text can send EN_UPDATE to the dialog; the raised guard keeps that from starting
// another comparison halfway through.
void CopyEdit(HWND hdlg, int from, int to) {
    nDiffGuard++;
    SetDlgItemTextA(hdlg, to, ItemText(hdlg, from).c_str());
    nDiffGuard--;
}

} // namespace

void ShowVerifyDifferences(HWND hdlg, DDS*, int which) {
    // A counter and not a flag, so that this call can run inside a section that has already raised
    // it. Each way out has to lower it again.
    nDiffGuard++;
    const std::string oldText = ItemText(hdlg, IDD_OLDTEXT), newText = ItemText(hdlg, IDD_NEWTEXT);
    // p becomes the length of the common start of both texts.
    size_t p = 0;
    while (p < oldText.size() && p < newText.size() && oldText[p] == newText[p])
        ++p;
    if (oldText == newText) {
        EnableWindow(GetDlgItem(hdlg, IDD_OLDCORRECT), TRUE);
        EnableWindow(GetDlgItem(hdlg, IDD_NEWCORRECT), TRUE);
        EnableWindow(GetDlgItem(hdlg, IDD_BOTHCORRECT), TRUE);
        SetDlgItemTextA(hdlg, IDD_OLDDIFFERENCE, "{NO DIFFERENCES}");
        SetDlgItemTextA(hdlg, IDD_NEWDIFFERENCE, "{NO DIFFERENCES}");
        // A start of -1 removes the selection in the edit.
        SendDlgItemMessageA(hdlg, IDD_OLDTEXT, EM_SETSEL, (WPARAM)-1, 0);
        SendDlgItemMessageA(hdlg, IDD_NEWTEXT, EM_SETSEL, (WPARAM)-1, 0);
        nDiffGuard--;
        return;
    }
    EnableWindow(GetDlgItem(hdlg, IDD_BOTHCORRECT), FALSE);
    // s is the length of the common end, counted only in what follows the common start, so the two
    // never overlap and the ends below cannot fall under p. For "aa" and "aaa", p is 2 and s stays
    // 0: the old range is empty and the new one is the third "a".
    size_t s = 0;
    while (s < oldText.size() - p && s < newText.size() - p &&
           oldText[oldText.size() - 1 - s] == newText[newText.size() - 1 - s])
        ++s;
    const size_t oldEnd = oldText.size() - s, newEnd = newText.size() - s;
    // The one-click choices are offered for short differences only, up to 9 characters in the old
    // text and 4 in the new.
    const BOOL quick = oldEnd - p <= 9 && newEnd - p <= 4;
    EnableWindow(GetDlgItem(hdlg, IDD_OLDCORRECT), quick);
    EnableWindow(GetDlgItem(hdlg, IDD_NEWCORRECT), quick);
    SetDlgItemTextA(hdlg, IDD_OLDDIFFERENCE, Excerpt(oldText, p, oldEnd).c_str());
    SetDlgItemTextA(hdlg, IDD_NEWDIFFERENCE, Excerpt(newText, p, newEnd).c_str());
    if (which == 0 || which == 1) SendDlgItemMessageA(hdlg, IDD_OLDTEXT, EM_SETSEL, p, oldEnd);
    if (which == 0 || which == 2) SendDlgItemMessageA(hdlg, IDD_NEWTEXT, EM_SETSEL, p, newEnd);
    nDiffGuard--;
}

INT_PTR CALLBACK DataDiffer(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = (DDS*)lParam;
        if (VerifyDialogOpen(hdlg, lParam) == nullptr) return TRUE;
        char text[RESPONSE_TEXTS_SIZE] = "";
        CurrentResponseTexts(hdlg, dds, 1, text);
        SetDlgItemTextA(hdlg, IDD_RESPTEXTOLD, text);
        int hasNew = CurrentResponseTexts(hdlg, dds, 0, text);
        SetDlgItemTextA(hdlg, IDD_RESPTEXTNEW, text);
        if (!hasNew) EnableWindow(GetDlgItem(hdlg, IDD_USEOLD), FALSE);
        return TRUE;
    }
    case WM_CLOSE:
        // Closing the window takes the same path as the Cancel button.
        PostMessageA(hdlg, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    case WM_COMMAND: {
        DDS* dds = DialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        switch (LOWORD(wParam)) {
        case IDD_USENEW:
            // Keeping the old answer changes nothing in the record, so just this choice is
            // counted.
            CountCorrection(dds);
            EndDialog(hdlg, 1);
            return TRUE;
        case IDD_USEOLD:
            EndDialog(hdlg, 0);
            return TRUE;
        default:
            return DialogCancelOrHelp(hdlg, LOWORD(wParam), IDD_VERIFYHELP, 2506);
        }
    }
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK DataVerify(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = (DDS*)lParam;
        const IDS* d = VerifyDialogOpen(hdlg, lParam);
        if (d == nullptr) return TRUE;
        // Held up during the whole set-up, because filling the edits can send the notifications
        // that start a comparison.
        nDiffGuard = 1;
        const int caseRule = DataWindowOf(dds)->nCaseRule;
        for (int id : {IDD_OLDTEXT, IDD_NEWTEXT}) {
            HWND edit = GetDlgItem(hdlg, id);
            // Keeps what the operator types within the nWidth characters that the slot has room
            // for.
            SendMessageA(edit, EM_LIMITTEXT, d->nWidth, 0);
            if (caseRule == 1 || caseRule == 2) {
                LONG_PTR style = GetWindowLongPtrA(edit, GWL_STYLE);
                SetWindowLongPtrA(edit, GWL_STYLE, style | (caseRule == 1 ? ES_UPPERCASE : ES_LOWERCASE));
            }
        }
        SetDlgItemTextA(hdlg, IDD_OLDTEXT, (const char*)StoredSlot(dds, *d));
        SetDlgItemTextA(hdlg, IDD_NEWTEXT, (const char*)KeyedSlot(dds, *d));
        SetFocus(GetDlgItem(hdlg, IDD_NEWTEXT));
        ShowVerifyDifferences(hdlg, dds, 0);
        // Has to follow ShowVerifyDifferences, which sets the state of this button itself.
        if (KeyedSlot(dds, *d)[0] == 0) EnableWindow(GetDlgItem(hdlg, IDD_OLDCORRECT), FALSE);
        nDiffGuard = 0;
        return FALSE; // the focus is set
    }
    case WM_CLOSE:
        PostMessageA(hdlg, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    case WM_COMMAND: {
        DDS* dds = DialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        const IDS* d = ShownItem(dds);
        if (d == nullptr) return FALSE;
        switch (LOWORD(wParam)) {
        case IDD_BOTHCORRECT: {
            std::vector<char> text(d->nWidth + 1, 0);
            GetDlgItemTextA(hdlg, IDD_NEWTEXT, text.data(), d->nWidth + 1);
            unsigned char* keyed = KeyedSlot(dds, *d);
            // Clearing the whole slot first ends the text with a zero and leaves no rest of a
            // longer one, as VerifyCompare copies all nWidth + 1 bytes.
            memset(keyed, 0, d->nWidth + 1);
            memcpy(keyed, text.data(), strlen(text.data()));
            // The comparison is with the stored slot, not with the old edit, which may have been
            // changed too. An equal text ends with 0 and is not counted as a correction.
            if (strcmp(text.data(), (const char*)StoredSlot(dds, *d)) != 0) {
                CountCorrection(dds);
                EndDialog(hdlg, 1);
            } else {
                EndDialog(hdlg, 0);
            }
            return TRUE;
        }
        case IDD_NEWCORRECT:
        case IDD_OLDCORRECT:
            if (LOWORD(wParam) == IDD_NEWCORRECT)
                CopyEdit(hdlg, IDD_NEWTEXT, IDD_OLDTEXT);
            else
                CopyEdit(hdlg, IDD_OLDTEXT, IDD_NEWTEXT);
            // After the copy both edits are equal, so the posted IDD_BOTHCORRECT finishes the
            // dialog. Taking the old text unedited ends with 0 this way, and taking a differing
            // new one ends with 1.
            ShowVerifyDifferences(hdlg, dds, 0);
            PostMessageA(hdlg, WM_COMMAND, IDD_BOTHCORRECT, 0);
            return TRUE;
        case IDD_HIGHLIGHT:
            ShowVerifyDifferences(hdlg, dds, 0);
            return TRUE;
        case IDD_NEWTEXT:
        case IDD_OLDTEXT:
            // The difference is selected in the other edit, not in the one being typed in, whose
            // caret would otherwise jump.
            if (HIWORD(wParam) == EN_UPDATE && nDiffGuard == 0)
                ShowVerifyDifferences(hdlg, dds, LOWORD(wParam) == IDD_NEWTEXT ? 1 : 2);
            return TRUE;
        default:
            return DialogCancelOrHelp(hdlg, LOWORD(wParam), IDD_VERIFYHELP, 2519);
        }
    }
    default:
        return FALSE;
    }
}

int VerifyCompare(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    const IDS* item = ShownItem(dds);
    // Without a stored buffer there is nothing to compare with, and the answer passes as equal.
    if (!w->bRecordActive || (w->nCurrentKind != KIND_GRID && w->nCurrentKind != KIND_QUESTION) ||
        w->nCurrentType == VALUE_DISPLAY || item == nullptr || dds->lpVerify == nullptr)
        return 0;
    const IDS& d = *item;
    unsigned char* keyed = KeyedSlot(dds, d);
    unsigned char* stored = StoredSlot(dds, d);
    const int bytes = CompareBytes(d);
    const bool text = d.nValueType == VALUE_TEXT;
    w->nBusy++;
    // Texts are compared up to their zero, so bytes left behind it do not count; other types must
    // match byte for byte.
    if (text ? strcmp((const char*)keyed, (const char*)stored) == 0 : memcmp(keyed, stored, bytes) == 0) {
        w->nBusy--;
        return 0;
    }
    MessageBeep(MB_OK);
    // Saved before the dialog, which raises the counters by itself.
    const int32_t total = dds->nDiffTotal, pass = dds->nDiffPass;
    nModalDepth++;
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), text ? "DATAVERIFYBOX" : "DATADIFFERBOX",
                                     hwnd, text ? DataVerify : DataDiffer, (LPARAM)dds);
    nModalDepth--;
    // The lock is asked for at the first accepted change; once nChanged is set, later corrections
    // skip this step.
    if (result == 1 && dds->nChanged == RECORD_UNCHANGED) {
        if (LockDataRecord(hwnd, dds, &dds->key, 0) != 0) {
            // Nothing was corrected after all.
            dds->nDiffTotal = total;
            dds->nDiffPass = pass;
            result = -1;
        } else {
            // Saved at the record's end like every verified record: question 473, not 408.
            dds->nChanged = RECORD_LOGIC_CHANGED;
        }
    }
    // Covers Cancel and a dialog that could not be opened, for which DialogBoxParamA returns -1,
    // as well as the failed lock. Neither slot is copied over the other.
    if (result != 0 && result != 1) {
        w->nBusy--;
        return -1;
    }
    // Both slots agree afterwards, whichever answer won, so comparing the item again finds no
    // difference.
    if (result == 1)
        memcpy(stored, keyed, bytes);
    else
        memcpy(keyed, stored, bytes);
    w->nBusy--;
    return 0;
}
