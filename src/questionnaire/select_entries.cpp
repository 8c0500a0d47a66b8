// The select-entries worksheet: selection of entry-list rows by kind, value type, name, references
// and texts.
#include "questionnaire/select_entries.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "common/program.h"
#include "project_ids.h"
#include "questionnaire/entry_list.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"

// Selects entry-list rows by criteria: a dialog fills one shared settings record, and the rows
// whose entries pass are selected, added to the selection or taken from it. EntryListSelectBox
// applies first-use defaults and runs the dialog; OK stores the controls and calls
// SelectEntriesApply, which puts the entries through SelectEntryPasses. That tests kind, value
// type and name first, and calls SelectEntryMatch, which reads the entry in with its texts, only
// when a reference or text search is on. The tests read selectSettings directly, so it must be
// filled before they run.
SelectSettings selectSettings;

namespace {

// The order is that of bType, and SelectEntryPasses relies on the same positions in its switch.
const int kTypeBoxes[5] = {IDD_QUESTION, IDD_GRID, IDD_FILTER, IDD_VARIABLE, IDD_RANDOM};
// Position is the value type less one, as SelectEntryPasses looks up bValueType[nSubtype - 1].
const int kValueBoxes[9] = {IDD_SINGLE, IDD_MULTI,    IDD_WEIGHT,  IDD_INTEGER, IDD_CHARACTER,
                            IDD_TEXT,   IDD_VERBATIM, IDD_SELDATE, IDD_SELTIME};
const int kSearchBoxes[3] = {IDD_SEARCHENTRY, IDD_SEARCHRESP, IDD_SEARCHOTHER};

std::string Lower(const char* text) {
    std::string s = text ? text : "";
    // The cast keeps characters above 127 from reaching tolower as negative values, for which it
    // is undefined.
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

bool Contains(const char* text, const std::string& lowered) {
    // Only text is lowered here, so the caller must pass the search text through Lower first. An
    // empty search text matches nothing, where find alone would match everything.
    return !lowered.empty() && Lower(text).find(lowered) != std::string::npos;
}

void RemoveBlanks(char* text) {
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (*p != ' ') *out++ = *p;
    *out = 0;
}

// Whether a reference name matches the entry: a grid only through one of its elements.
bool NameMatches(const std::string& found, const char* name, bool grid) {
    if (grid) {
        size_t n = strlen(name);
        // For grid "Q5" the name "Q5%a" matches: 4 characters, the prefix "Q5", then '%' at
        // position 2. Plain "Q5" and "Q5%ab" fail on length.
        return found.size() == n + 2 && _strnicmp(found.c_str(), name, n) == 0 && found[n] == '%';
    }
    return lstrcmpiA(found.c_str(), name) == 0;
}

bool Checked(HWND hdlg, int id) {
    return IsDlgButtonChecked(hdlg, id) == BST_CHECKED;
}

// The state the dialog was opened with: the list's saved selection.
struct DialogState {
    const ListSelection* saved;
};

// A text holds a reference in the searched forms; grid tells the grid form.
bool TextRefers(int mode, const char* text, const char* name, bool grid) {
    if (text == nullptr || text[0] == 0) return false;
    // Mode 0 takes the whole text as one bare name. The other modes search within the text: 1 for
    // [name] only, 2 and 3 also for $name and $'name'.
    if (mode == 0) return lstrcmpiA(text, name) == 0;
    const char* p = text;
    while (*p) {
        if (*p == '[') {
            const char* start = p + 1;
            const char* close = strchr(start, ']');
            // Without a closing bracket the rest of the text is the name, and p then lands on the
            // terminating null, which ends the loop.
            std::string found = close ? std::string(start, close) : std::string(start);
            if (NameMatches(found, name, grid)) return true;
            p = close ? close + 1 : start + found.size();
            continue;
        }
        if ((mode == 2 || mode == 3) && *p == '$') {
            if (p[1] == '\'') {
                const char* start = p + 2;
                const char* close = strchr(start, '\'');
                std::string found = close ? std::string(start, close) : std::string(start);
                if (NameMatches(found, name, grid)) return true;
                p = close ? close + 1 : start + found.size();
                continue;
            }
            const char* start = p + 1;
            // A bare $ name has no closing mark, so the mode decides where it ends. From "$Q1+5)"
            // mode 3 reads "Q1", while mode 2 reads "Q1+5", as it does not stop at arithmetic
            // signs.
            const char* stops = mode == 2 ? "/)" : "/*+-)";
            size_t len = strcspn(start, stops);
            std::string found(start, len);
            if (NameMatches(found, name, grid)) return true;
            // p stays on the stop character, which the next pass examines. Even an empty name
            // moves p past the '$', so the loop always advances.
            p = start + len;
            continue;
        }
        ++p;
    }
    return false;
}

bool AddTextsMatch(HGLOBAL hglbADD, int count, const std::string& look) {
    if (hglbADD == nullptr || count <= 0) return false;
    const ADDITEM* add = static_cast<const ADDITEM*>(GlobalLock(hglbADD));
    bool found = false;
    // Items of kind 4 and 5 are left out of the search.
    for (int i = 0; add != nullptr && i < count && !found; ++i)
        if (add[i].nKind != 4 && add[i].nKind != 5 && Contains(add[i].szText, look)) found = true;
    if (add) GlobalUnlock(hglbADD);
    return found;
}

} // namespace

void SelectSettingsDefaults(SelectSettings* s, int kind) {
    memset(s, 0, sizeof *s);
    s->bUsed = 1;
    for (int i = 0; i < 5; ++i)
        s->bType[i] = 1;
    for (int i = 0; i < 9; ++i)
        s->bValueType[i] = 1;
    // These are the grid, set, text, verbatim, date and time boxes that the dialog disables for
    // kind 21. They must be off here, since the user cannot clear them there.
    if (kind == 21) {
        s->bType[1] = s->bType[4] = 0;
        for (int i = 5; i < 9; ++i)
            s->bValueType[i] = 0;
    }
    s->nMode = IDD_SELREPLACE;
}

int TextRefersTo(HWND, int mode, const char* text, const char* name) {
    // The grid form applies only when name is the remembered reference and that entry was a grid,
    // so szRefName and bRefGrid must be set together.
    bool grid = selectSettings.bRefGrid && lstrcmpiA(name, selectSettings.szRefName) == 0;
    return TextRefers(mode, text, name, grid) ? 1 : 0;
}

// Returns 1 when each search that is switched on, reference and text, has a hit; the two hits may
// lie in different parts of the entry. An entry that cannot be read counts as no match.
int SelectEntryMatch(HWND hwnd, const EDS* e) {
    const SelectSettings& s = selectSettings;
    bool refs = s.bRefDirect || s.bRefIndirect;
    bool search = s.bSearch[0] || s.bSearch[1] || s.bSearch[2];
    std::string look = Lower(s.szSearch);
    const char* ref = s.szRefName;
    // The referenced entry counts as referring to itself, so it is selected along with those that
    // name it.
    bool foundRef = refs && lstrcmpiA(e->szName, ref) == 0;
    bool foundText = false;

    EDS work{};
    int32_t position = e->nLineOffset;
    // Searching entry texts alone needs no responses, so they are not asked for then. The
    // condition before the response loop below must agree with this one.
    int withResponses = refs || s.bSearch[1] || s.bSearch[2];
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, &work, e, withResponses) != 0) {
        // Each return after the read has to release work, the failing one included.
        EntryStorageFree(hwnd, &work);
        return 0;
    }
    int kind = work.nKind;
    if ((kind == KIND_GRID || kind == KIND_QUESTION || kind == KIND_VARIABLE) && work.hglbQDS != nullptr) {
        const QDS* q = static_cast<const QDS*>(GlobalLock(work.hglbQDS));
        int questions = kind == KIND_GRID ? work.nQuestions : 1;
        // The loop ends early only when both flags are set. With one search switched on the other
        // flag may stay false, and all questions are visited.
        for (int i = 0; q != nullptr && i < questions && !(foundRef && foundText); ++i) {
            const QDS& qq = q[i];
            if (refs && !foundRef) {
                if (TextRefersTo(hwnd, 1, qq.szText, ref)) foundRef = true;
                // Subtypes 3 and 4 are weight and integer in the order of kValueBoxes. Mode 3 ends
                // a $ name at an arithmetic sign, so each operand is compared on its own.
                if (kind == KIND_VARIABLE && (work.nSubtype == 3 || work.nSubtype == 4) &&
                    TextRefersTo(hwnd, 3, qq.szDefinition, ref))
                    foundRef = true;
                // Conditions hold bare names, hence mode 0. The second bound keeps a larger stored
                // count from reading past MAX_CONDITIONS.
                if (kind != KIND_VARIABLE)
                    for (int c = 0; c < qq.nConditions && c < MAX_CONDITIONS; ++c)
                        if (TextRefersTo(hwnd, 0, qq.cond[c].szName, ref)) foundRef = true;
            }
            if (search && !foundText) {
                if (s.bSearch[0] && Contains(qq.szText, look)) foundText = true;
                if (s.bSearch[1] && kind == KIND_GRID && qq.hglbGEDS != nullptr) {
                    const char* el = static_cast<const char*>(GlobalLock(qq.hglbGEDS));
                    // Elements are fixed slots of TEXT_SIZE characters, so element k starts at k *
                    // TEXT_SIZE. They are searched under the response box.
                    for (int k = 0; el != nullptr && k < qq.nElements && !foundText; ++k)
                        if (Contains(el + k * TEXT_SIZE, look)) foundText = true;
                    if (el) GlobalUnlock(qq.hglbGEDS);
                }
                if (s.bSearch[2] && (Contains(qq.szInstruction, look) || Contains(qq.szDescription, look) ||
                                     AddTextsMatch(qq.hglbADD, qq.nAdd, look)))
                    foundText = true;
            }
        }
        if (q) GlobalUnlock(work.hglbQDS);
    } else if (kind == KIND_FILTER && work.hglbFDS != nullptr) {
        const FDS* f = static_cast<const FDS*>(GlobalLock(work.hglbFDS));
        if (f != nullptr) {
            if (refs && TextRefersTo(hwnd, 3, f->szDefinition, ref)) foundRef = true;
            if (s.bSearch[0] && Contains(f->szText, look)) foundText = true;
            GlobalUnlock(work.hglbFDS);
        }
    }
    if ((work.nSubtype == VTYPE_SINGLE || work.nSubtype == VTYPE_MULTIPLE) &&
        (kind == KIND_GRID || kind == KIND_QUESTION || kind == KIND_VARIABLE) &&
        (refs || s.bSearch[1] || s.bSearch[2]) && work.hglbRDS != nullptr) {
        const RDS* r = static_cast<const RDS*>(GlobalLock(work.hglbRDS));
        for (int i = 0; r != nullptr && i < work.nResponses; ++i) {
            // A response's definition is searched for marked references, while its filter is a
            // bare name compared whole.
            if (refs && !foundRef &&
                (TextRefersTo(hwnd, 2, r[i].szDefinition, ref) || TextRefersTo(hwnd, 0, r[i].szFilter, ref)))
                foundRef = true;
            if (!foundText && s.bSearch[1] && Contains(r[i].szText, look)) foundText = true;
            if (!foundText && s.bSearch[2] && AddTextsMatch(r[i].hglbADD, r[i].nAdd, look)) foundText = true;
        }
        if (r) GlobalUnlock(work.hglbRDS);
    }
    EntryStorageFree(hwnd, &work);
    if (refs && !foundRef) return 0;
    if (search && !foundText) return 0;
    return 1;
}

int SelectEntryPasses(HWND hwnd, const EDS* e) {
    const SelectSettings& s = selectSettings;
    switch (e->nKind) {
    case KIND_QUESTION:
        if (!s.bType[0]) return 0;
        break;
    case KIND_GRID:
        if (!s.bType[1]) return 0;
        break;
    case KIND_FILTER:
        if (!s.bType[2]) return 0;
        break;
    case KIND_VARIABLE:
        if (!s.bType[3]) return 0;
        break;
    case KIND_SET:
        if (!s.bType[4]) return 0;
        break;
    // Other kinds have no box and pass this test.
    default:
        break;
    }
    // Subtype 4, for example, looks at bValueType[3], the integer box. Filters, sets and subtypes
    // outside 1 to 9 are not restricted by value type.
    if ((e->nKind == KIND_GRID || e->nKind == KIND_QUESTION || e->nKind == KIND_VARIABLE) &&
        e->nSubtype >= 1 && e->nSubtype <= 9 && !s.bValueType[e->nSubtype - 1])
        return 0;
    std::string name = Lower(e->szName);
    std::string beg = Lower(s.szBegin), mid = Lower(s.szContain), end = Lower(s.szEnd);
    // A name shorter than the beginning compares unequal, so no length test is needed here.
    if (!beg.empty() && name.compare(0, beg.size(), beg) != 0) return 0;
    if (!mid.empty() && name.find(mid) == std::string::npos) return 0;
    // The length test must come first, or the subtraction would wrap below zero. For "age_1" and
    // the ending "_1" the comparison starts at 5 - 2 = 3.
    if (!end.empty() &&
        (name.size() < end.size() || name.compare(name.size() - end.size(), end.size(), end) != 0))
        return 0;
    bool refs = s.bRefDirect || s.bRefIndirect;
    bool search = s.bSearch[0] || s.bSearch[1] || s.bSearch[2];
    // Kept last because it reads the whole entry in, while the tests above need only the record at
    // hand.
    if ((refs || search) && SelectEntryMatch(hwnd, e) != 1) return 0;
    return 1;
}

void SelectEntriesApply(HWND hwnd) {
    // Replace and add set rows in the same way; this call before the loop is all that separates
    // them.
    if (selectSettings.nMode == IDD_SELREPLACE) SelectListItem(hwnd, -1);
    for (int n = 0; n < nEntries; ++n) {
        EDS e{};
        // The entry number is also used as the row number below, so the list must show entries in
        // their stored order.
        if (EntryGetByNumber(n, &e) < 0 || !SelectEntryPasses(hwnd, &e)) continue;
        LVITEMA lv = {};
        lv.stateMask = LVIS_SELECTED;
        // Minus clears the selected bit of the passing rows. Rows that do not pass are left as
        // they are in every mode.
        lv.state = selectSettings.nMode == IDD_SELMINUS ? 0 : LVIS_SELECTED;
        SendMessageA(hwndEntryList, LVM_SETITEMSTATE, n, (LPARAM)&lv);
    }
}

INT_PTR CALLBACK SelectEntries(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SelectSettings& s = selectSettings;
    switch (msg) {
    case WM_INITDIALOG: {
        const ListSelection* saved = reinterpret_cast<const ListSelection*>(lParam);
        if (GetProgramKind() == 21)
            for (int id : {IDD_GRID, IDD_RANDOM, IDD_TEXT, IDD_VERBATIM, IDD_SELDATE, IDD_SELTIME})
                EnableWindow(GetDlgItem(hdlg, id), FALSE);
        HWND combo = GetDlgItem(hdlg, IDD_REFENTRY);
        int chosen = -1;
        // A string is added even when an entry cannot be read, so that combo positions equal entry
        // numbers. OK takes the position back as an entry number, so the combo must not sort.
        for (int n = 0; n < nEntries; ++n) {
            EDS e{};
            EntryGetByNumber(n, &e);
            SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)e.szName);
            if (chosen < 0 && s.szRefName[0] != 0 && lstrcmpiA(e.szName, s.szRefName) == 0) chosen = n;
        }
        // A single selected row overrides the remembered reference. With several selected, the
        // first is taken only if the remembered name was not found. The row is checked against
        // nEntries because it becomes a combo position.
        if (saved != nullptr && saved->nSaved > 0 && saved->lpItems != nullptr &&
            (saved->nSaved == 1 || chosen < 0) && saved->lpItems[0].nRow < nEntries)
            chosen = saved->lpItems[0].nRow;
        if (chosen >= 0) SendMessageA(combo, CB_SETCURSEL, chosen, 0);
        CheckDlgButton(hdlg, IDD_REFDIRECT, s.bRefDirect ? BST_CHECKED : BST_UNCHECKED);
        for (int i = 0; i < 5; ++i)
            CheckDlgButton(hdlg, kTypeBoxes[i], s.bType[i] ? BST_CHECKED : BST_UNCHECKED);
        for (int i = 0; i < 9; ++i)
            CheckDlgButton(hdlg, kValueBoxes[i], s.bValueType[i] ? BST_CHECKED : BST_UNCHECKED);
        for (int i = 0; i < 3; ++i)
            CheckDlgButton(hdlg, kSearchBoxes[i], s.bSearch[i] ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemTextA(hdlg, IDD_SEARCHTEXT, s.szSearch);
        RemoveBlanks(s.szBegin);
        RemoveBlanks(s.szContain);
        RemoveBlanks(s.szEnd);
        SetDlgItemTextA(hdlg, IDD_BEG, s.szBegin);
        SetDlgItemTextA(hdlg, IDD_CONTAIN, s.szContain);
        SetDlgItemTextA(hdlg, IDD_END, s.szEnd);
        // The worksheet opens in replace mode whatever nMode was last time.
        CheckRadioButton(hdlg, IDD_SELREPLACE, IDD_SELMINUS, IDD_SELREPLACE);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            s.bRefDirect = Checked(hdlg, IDD_REFDIRECT);
            // The template holds no indirect box: it always reads as off.
            s.bRefIndirect = Checked(hdlg, IDD_REFINDIRECT);
            if (s.bRefDirect || s.bRefIndirect) {
                int sel = (int)SendDlgItemMessageA(hdlg, IDD_REFENTRY, CB_GETCURSEL, 0, 0);
                EDS e{};
                // A reference search needs an entry to look for; returning without EndDialog keeps
                // the worksheet open for a choice.
                if (sel < 0 || EntryGetByNumber(sel, &e) < 0) {
                    MessageBeep(MB_ICONHAND);
                    SetFocus(GetDlgItem(hdlg, IDD_REFENTRY));
                    return TRUE;
                }
                lstrcpynA(s.szRefName, e.szName, sizeof s.szRefName);
                s.bRefGrid = e.nKind == KIND_GRID;
            }
            for (int i = 0; i < 5; ++i)
                s.bType[i] = Checked(hdlg, kTypeBoxes[i]);
            for (int i = 0; i < 9; ++i)
                s.bValueType[i] = Checked(hdlg, kValueBoxes[i]);
            for (int i = 0; i < 3; ++i)
                s.bSearch[i] = Checked(hdlg, kSearchBoxes[i]);
            GetDlgItemTextA(hdlg, IDD_SEARCHTEXT, s.szSearch, sizeof s.szSearch);
            // Contains never matches an empty text, so this search would pass no entry at all.
            if ((s.bSearch[0] || s.bSearch[1] || s.bSearch[2]) && s.szSearch[0] == 0) {
                MessageBeep(MB_ICONHAND);
                SetFocus(GetDlgItem(hdlg, IDD_SEARCHTEXT));
                return TRUE;
            }
            GetDlgItemTextA(hdlg, IDD_BEG, s.szBegin, sizeof s.szBegin);
            GetDlgItemTextA(hdlg, IDD_CONTAIN, s.szContain, sizeof s.szContain);
            GetDlgItemTextA(hdlg, IDD_END, s.szEnd, sizeof s.szEnd);
            // Blanks are taken out of the name parts only; szSearch keeps its blanks, since it is
            // compared with running text.
            RemoveBlanks(s.szBegin);
            RemoveBlanks(s.szContain);
            RemoveBlanks(s.szEnd);
            s.nMode = Checked(hdlg, IDD_SELREPLACE) ? IDD_SELREPLACE
                      : Checked(hdlg, IDD_SELADD)   ? IDD_SELADD
                      : Checked(hdlg, IDD_SELMINUS) ? IDD_SELMINUS
                                                    : 0;
            if (s.nMode == 0) {
                MessageBeep(MB_ICONHAND);
                CheckRadioButton(hdlg, IDD_SELREPLACE, IDD_SELMINUS, IDD_SELREPLACE);
                return TRUE;
            }
            // With a reference or text search on, each entry that passes the other tests is read
            // in, which can take a while.
            HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
            SelectEntriesApply(hdlg);
            SetCursor(old);
            EndDialog(hdlg, 0);
            return TRUE;
        }
        default:
            return DialogCancelOrHelp(hdlg, LOWORD(wParam), IDD_SELHELP, 2092);
        }
        break;
    case WM_CLOSE:
        EndDialog(hdlg, -1);
        return TRUE;
    }
    return FALSE;
}

int EntryListSelectBox(HWND hwnd) {
    ListSelection saved{};
    GetListSelected(hwnd, &saved);
    if (!selectSettings.bUsed) SelectSettingsDefaults(&selectSettings, GetProgramKind());
    ++nModalDepth;
    // The dialog gets a pointer to saved, which must therefore stay filled until the modal call
    // returns and is freed only after it.
    DialogBoxParamA(GetModuleHandleA(nullptr), "SELECTBOX", hwnd, SelectEntries, (LPARAM)&saved);
    --nModalDepth;
    FreeListSelected(hwnd, &saved);
    return 0;
}
