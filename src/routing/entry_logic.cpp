// The routing engine of a record: filters, variables, skips, record end and hold input.
#include "routing/entry_logic.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "routing/conditions_eval.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "records/items.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/system_entries.h"

namespace {

// An entry read with its details for the logic; empty when it cannot be read.
struct EntryDetail {
    // Stays false when the entry number is unknown or the read fails; the other members are then
    // at their empty defaults.
    bool ok = false;
    // The handles in this copy have been handed to EntryStorageFree by the time the caller gets
    // it, so use the copied filter, questions and responses instead of locking them.
    EDS e{};
    FDS filter{};
    std::vector<QDS> questions;
    std::vector<RDS> responses;
};

// Looks the entry up by number, reads it at its line offset and copies the parts out of the locked
// global memory. The caller gets plain values and has no lock or handle to give back.
EntryDetail ReadDetail(HWND hwnd, int entry) {
    EntryDetail d;
    EDS index{};
    if (EntryGetByNumber(entry, &index) < 0) return d;
    EDS work{};
    int32_t position = index.nLineOffset;
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, &work, &index, 1) != 0) {
        // A failed read may have left storage allocated in work, so it is freed on this path as
        // well.
        EntryStorageFree(hwnd, &work);
        return d;
    }
    d.e = work;
    if (work.hglbFDS != nullptr) {
        if (auto* f = (const FDS*)GlobalLock(work.hglbFDS)) d.filter = *f, GlobalUnlock(work.hglbFDS);
    }
    if (work.hglbQDS != nullptr) {
        if (auto* q = (const QDS*)GlobalLock(work.hglbQDS)) {
            // A question count of zero or less still copies one element, since the handle being
            // present means there is at least a first question.
            d.questions.assign(q, q + (work.nQuestions > 0 ? work.nQuestions : 1));
            GlobalUnlock(work.hglbQDS);
        }
    }
    // Unlike the questions, responses need a positive count; without one the vector stays empty
    // and the loops over it do nothing.
    if (work.hglbRDS != nullptr && work.nResponses > 0) {
        if (auto* r = (const RDS*)GlobalLock(work.hglbRDS)) {
            d.responses.assign(r, r + work.nResponses);
            GlobalUnlock(work.hglbRDS);
        }
    }
    EntryStorageFree(hwnd, &work);
    d.ok = true;
    return d;
}

bool IsSystem(const IDS& d) {
    return _strnicmp(d.szName, "ZZZ", 3) == 0;
}
// Decides what a filtered numeric variable gets: the missing value when this holds, otherwise 0.
bool UnansweredIsMissing() {
    return lpads->cSwitch[13] == 'F';
}

// One pass of the logic over a range of items. Run walks the items and hands filters and variables
// to their own methods; a nonzero result from these ends the pass at once. Results for the caller
// go into the shared RoutingState, chiefly nTargetRow and nMoveKind. With check at 0, quotas, end
// codes and system entries are left alone.
struct Logic {
    HWND hwnd;
    DDS* dds;
    RoutingState* rs;
    int check;

    // Turns the current row into its item. The end row and a row out of range give -1, which
    // equals no listed item, so the tests for the current item then fail.
    int CurrentItem() {
        int row = rs->nCurrentRow;
        if (row < 0 || row >= (int)rs->rows.size()) return -1;
        return rs->rows[row] == END_ROW_DATA ? -1 : rs->rows[row];
    }
    int RowOf(int item) {
        for (int r = 0; r < (int)rs->rows.size(); ++r)
            if (rs->rows[r] == item) return r;
        return -1;
    }
    // Rows hold item numbers in rising order, so the first one not below the item is the nearest.
    // With rows for items 0, 3 and 5, item 4 gives row 2. Past the last item the end row is
    // returned.
    int FirstRowAtOrAfter(int item) {
        for (int r = 0; r < (int)rs->rows.size(); ++r)
            if (rs->rows[r] >= item) return r;
        return (int)rs->rows.size() - 1;
    }
    bool Back() const { return rs->nMoveKind == MOVE_BACK; }
    // MOVE_NONE counts as going on here, although FilterItem leaves it out of its own forward
    // test. MOVE_RESHOW and MOVE_SERIAL_LIST are neither back nor on.
    bool On() const {
        return rs->nMoveKind == MOVE_NONE || rs->nMoveKind == MOVE_FORWARD || rs->nMoveKind == MOVE_END ||
               rs->nMoveKind == MOVE_EMPTY;
    }
    bool Keying() const { return dds->bInput || dds->bTest; }

    // Verify mode: the verifier's login name (ZZZUNV) and user number (ZZZUSV) go into the keyed and the
    // stored values; a stored value that changes locks the record for change first.
    void VerifierEntry(int i) {
        const IDS& d = dds->pdsAll[i];
        const bool name = i == dds->nSysRow[SYS_ZZZUNV] && d.nValueType == VALUE_TEXT;
        const bool user = i == dds->nSysRow[SYS_ZZZUSV] && d.nValueType == VALUE_INTEGER;
        if ((!name && !user) || dds->lpVerify == nullptr) return;
        // The size covers the text and its closing null, or the 8 bytes of an integer. Both copies
        // below use this size.
        std::vector<unsigned char> value(name ? d.nWidth + 1 : 8, 0);
        if (name) {
            lstrcpynA((char*)value.data(), lpads->szLogin, d.nWidth + 1);
        } else {
            int64_t number = lpads->nUser;
            memcpy(value.data(), &number, 8);
        }
        unsigned char* stored = (unsigned char*)dds->lpVerify + d.nValueOffset;
        const bool differs = name ? strcmp((const char*)stored, (const char*)value.data()) != 0
                                  : memcmp(stored, value.data(), 8) != 0;
        // The lock is taken just for the first change of an unchanged record. If it fails, neither
        // the stored nor the keyed value is touched.
        if (differs && dds->nChanged == RECORD_UNCHANGED) {
            if (LockDataRecord(hwnd, dds, &dds->key, 0) != 0) return;
            dds->nChanged = RECORD_LOGIC_CHANGED;
        }
        memcpy(stored, value.data(), value.size());
        memcpy(ItemSlot(dds, i), value.data(), value.size());
        SetState(i, 3);
    }
    int SkipBack() {
        rs->nTargetRow = rs->nCurrentRow - 1;
        return 1;
    }
    int SkipForward() {
        rs->nTargetRow = rs->nCurrentRow + 1;
        return 1;
    }
    // Asks for a repaint when the state really changes. Code that writes nState directly skips
    // this request.
    void SetState(int i, int state) {
        if (dds->pdsAll[i].nState != state) rs->bRepaintList = 1;
        dds->pdsAll[i].nState = (int16_t)state;
    }

    // Moves to the end of the record after item j. When ZZZEND lies at or after j it receives the
    // outcome, so nOutcome must be set before this call, and the target is the first row behind
    // it. Without such an entry the target is the end row.
    int EndRecord(int j) {
        rs->nPreviousItem = dds->nPdsAll;
        rs->nTargetRow = (int)rs->rows.size() - 1;
        int end = dds->nSysRow[SYS_ZZZEND];
        if (end >= j && end >= 0 && end < dds->nPdsAll) {
            SlotPut32(ItemSlot(dds, end), dds->nOutcome);
            dds->pdsAll[end].nState = 3;
            rs->nPreviousItem = end + 1;
            rs->nTargetRow = FirstRowAtOrAfter(end + 1);
        }
        rs->nMoveKind = MOVE_END;
        return 1;
    }

    // True when a filter link rules the item out.
    bool Filtered(const QDS* q) {
        if (q == nullptr) return false;
        for (int c = 0; c < q->nConditions && c < MAX_CONDITIONS; ++c) {
            int item = FindListedItem(dds, q->cond[c].szName);
            if (item < 0) continue;
            unsigned char v = ItemSlot(dds, item)[0];
            // An F as the second character of the code asks for a false filter; any other
            // character asks for a true one.
            bool wantTrue = q->cond[c].szCode[1] != 'F';
            if (wantTrue ? v == 0 : v != 0) return true;
        }
        return false;
    }

    // Picks the quota check due at a marked item. On the last quota item kind 1 is used if ZZZQCP
    // is absent; otherwise, and on the other marked items, kind 0 is used if ZZZQCC is absent.
    // With neither case there is no check and the result is 0.
    int QuotaAt(int i) {
        const IDS& d = dds->pdsAll[i];
        if (!check || !dds->vovev.bHasQuotas || !(d.nMarks & 2) || !Keying()) return 0;
        bool last = dds->nQuotaRow == i;
        int kind = -1;
        if (dds->nSysRow[SYS_ZZZQCP] < 0 && last)
            kind = 1;
        else if (dds->nSysRow[SYS_ZZZQCC] < 0)
            kind = 0;
        if (kind < 0) return 0;
        return QuotaCheckRecord(hwnd, dds, kind);
    }

    // 0 go on, else the result to return.
    int FilterItem(int i, int current) {
        // Going back over a filter leaves its value as it was; nothing is evaluated.
        if (i == current && Back()) return SkipBack();
        IDS& d = dds->pdsAll[i];
        d.nState = 4;
        rs->szLogicText[0] = 0;
        EntryDetail e = ReadDetail(hwnd, d.nEntry);
        int value = 0;
        if (e.ok) {
            lstrcpynA(rs->szLogicText, e.filter.szDefinition, sizeof rs->szLogicText);
            // Evaluation normalises its text in place, so it works on a copy and szLogicText keeps
            // the definition as written.
            char text[DEF_SIZE];
            lstrcpynA(text, e.filter.szDefinition, sizeof text);
            // A faulty condition is reported and then counts as false, because just the result 1
            // gives a true value.
            int r = EvaluateCondition(hwnd, dds, text, 0);
            if (r < 0) MessageShowText(hwnd, 403, e.filter.szDefinition, MB_OK | MB_ICONEXCLAMATION);
            value = r == 1;
        }
        ItemSlot(dds, i)[0] = (unsigned char)value;
        bool forward =
            rs->nMoveKind == MOVE_FORWARD || rs->nMoveKind == MOVE_END || rs->nMoveKind == MOVE_EMPTY;
        // A true filter with bHorizontal set holds the input, but just on a forward, end or empty
        // move. Going back or redrawing does not bring up the notice.
        if (forward && value && e.ok && e.filter.bHorizontal) {
            std::string text = std::string(e.filter.szName) + ". " + e.filter.szText;
            if (rs->pfnTextSubstitute != nullptr) {
                // Room for 700 characters and the closing null, matching the limit applied below
                // to texts that were not substituted.
                char substituted[701] = "";
                rs->pfnTextSubstitute(hwnd, dds, text.c_str(), 0, substituted, sizeof substituted);
                text = substituted;
            }
            if (text.size() > 700) text.resize(700);
            // Going on takes two answers: OK here and Yes in the second notice. Cancel skips the
            // second notice and, not being IDYES, leads to the way back; so does No.
            int answer = ShowMessageBox(hwnd, text.c_str(), "ZARPO - hold input",
                                        MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2);
            if (answer == IDOK)
                answer = ShowMessageBox(hwnd, "Ignore warning of faulty data?",
                                        "ZARPO - hold input - second notice",
                                        MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2);
            if (answer != IDYES) {
                // Targets the row before the hold. With rows for items 0, 1, 3 and 4 and a hidden
                // filter at item 2, the first row at or after it is row 2, so the target is row 1,
                // which is item 1. Row 0 is the lower limit.
                int row = FirstRowAtOrAfter(i);
                rs->nTargetRow = row > 0 ? row - 1 : 0;
                rs->nMoveKind = MOVE_BACK;
                return 1;
            }
        }
        if (i == current && On()) return SkipForward();
        return 0;
    }

    // Computes the value of a variable by its type, then checks quotas and moves past it if the
    // cursor stands on it. Only the first question of the entry is used for the filter links,
    // options and numeric definition.
    int VariableItem(int i, int current) {
        if (i == current && Back()) return SkipBack();
        IDS& d = dds->pdsAll[i];
        d.nState = 4;
        // Set afresh for each variable, so that a match in an earlier one has no effect here. In a
        // multiple variable the first true response clears it for the responses that follow.
        rs->bRemainder = 1;
        EntryDetail e = ReadDetail(hwnd, d.nEntry);
        const QDS* q = e.ok && !e.questions.empty() ? &e.questions[0] : nullptr;
        bool filtered = Filtered(q);
        bool ignoreCase = q != nullptr && q->nOption[OPT_I] != 0;
        unsigned char* slot = ItemSlot(dds, i);
        switch (d.nValueType) {
        case VALUE_SINGLE: {
            // The code is the 1-based number of the first true response: false, true, true gives
            // 2. It stays 0 when the item is filtered, when no response is true or when a faulty
            // definition comes first.
            int32_t code = 0;
            for (size_t r = 0; !filtered && r < e.responses.size(); ++r) {
                char text[DEF_SIZE];
                lstrcpynA(text, e.responses[r].szDefinition, sizeof text);
                int v = EvaluateCondition(hwnd, dds, text, ignoreCase);
                if (v < 0) {
                    MessageShowText(hwnd, 404, e.responses[r].szDefinition, MB_OK | MB_ICONEXCLAMATION);
                    break;
                }
                if (v == 1) {
                    code = (int32_t)r + 1;
                    break;
                }
                // a response that is not true leaves the remainder flag as it is
            }
            SlotPut32(slot, code);
            break;
        }
        case VALUE_MULTIPLE: {
            // One bit per response, rounded up to whole bytes: an extent of 8 clears 1 byte, an
            // extent of 9 clears 2. Clearing first removes the bits of an earlier evaluation.
            memset(slot, 0, (d.nExtent - 1) / 8 + 1);
            for (size_t r = 0; !filtered && r < e.responses.size() && (int)r < d.nExtent; ++r) {
                char text[DEF_SIZE];
                lstrcpynA(text, e.responses[r].szDefinition, sizeof text);
                int v = EvaluateCondition(hwnd, dds, text, ignoreCase);
                // A faulty definition ends the loop, but the bits already set for earlier
                // responses stay.
                if (v < 0) {
                    MessageShowText(hwnd, 404, e.responses[r].szDefinition, MB_OK | MB_ICONEXCLAMATION);
                    break;
                }
                if (v == 1) {
                    // The tenth response has r = 9 and sets bit 1 of byte 1. EndCode reads the
                    // bits by the same layout.
                    slot[r / 8] |= (unsigned char)(1 << (r % 8));
                    rs->bRemainder = 0;
                }
            }
            break;
        }
        case VALUE_REAL:
        case VALUE_INTEGER: {
            double value;
            if (filtered || q == nullptr) {
                lstrcpynA(rs->szLogicText, "FILTERED", sizeof rs->szLogicText);
                value = UnansweredIsMissing() ? -DBL_MAX : 0;
            } else {
                char text[DEF_SIZE];
                lstrcpynA(text, q->szDefinition, sizeof text);
                // OPT_Z makes 0 the result when the expression has no value; otherwise -DBL_MAX
                // stands for missing.
                value = EvaluateExpression(hwnd, dds, text, q->nOption[OPT_Z] ? 0 : -DBL_MAX);
                // Copied after the evaluation, so this shows the normalised text, unlike the
                // filter, which shows its definition as written.
                lstrcpynA(rs->szLogicText, text, sizeof rs->szLogicText);
            }
            if (d.nValueType == VALUE_REAL) {
                SlotPutReal(slot, value);
            } else {
                // INT64_MIN is the missing integer. It is kept for a missing value and for results
                // beyond 1e15 either way; others are rounded with halves away from zero, so 2.5
                // gives 3 and -2.5 gives -3.
                int64_t n = INT64_MIN;
                if (value != -DBL_MAX && value <= 1e15 && value >= -1e15) n = (int64_t)std::llround(value);
                SlotPut64(slot, n);
            }
            break;
        }
        default:
            break;
        }
        // Placed after the slot is written and before the skip: a result of 2 or more ends the
        // record here instead of moving to the next row.
        if (QuotaAt(i) >= 2) return EndRecord(i);
        if (i == current && On()) return SkipForward();
        return 0;
    }

    // The question detail of an item (grid elements by their position among the grid's items).
    const QDS* QuestionOf(const EntryDetail& e, int i) {
        if (!e.ok || e.questions.empty()) return nullptr;
        if (dds->pdsAll[i].nKind != KIND_GRID) return &e.questions[0];
        int position = 0;
        for (int j = 0; j < i; ++j)
            if (dds->pdsAll[j].nEntry == dds->pdsAll[i].nEntry) ++position;
        for (const QDS& q : e.questions) {
            if (position < q.nElements) return &q;
            position -= q.nElements;
        }
        return &e.questions.back();
    }

    // End code of the chosen responses: 1 closing, 3 not eligible, 0 none.
    int EndCode(int i, const EntryDetail& e, const char** reason) {
        const IDS& d = dds->pdsAll[i];
        if (!e.ok) return 0;
        auto routeOf = [&](int code) {
            // Code 0 (no answer) and codes beyond the listed responses have no route.
            if (code < 1 || code > (int)e.responses.size()) return 0;
            const RDS& r = e.responses[code - 1];
            *reason = r.szText;
            return r.nRoute == ROUTE_CLOSE ? 1 : r.nRoute == ROUTE_INELIGIBLE ? 3 : 0;
        };
        if (d.nValueType == VALUE_SINGLE) {
            return routeOf(ItemGet32(dds, i));
        }
        if (d.nValueType == VALUE_MULTIPLE) {
            for (int c = 1; c <= d.nExtent; ++c)
                if ((ItemSlot(dds, i)[(c - 1) / 8] >> ((c - 1) % 8)) & 1) {
                    int k = routeOf(c);
                    if (k != 0) return k;
                }
        }
        return 0;
    }

    int Run(int first, int last) {
        int current = CurrentItem();
        // A quota check noted at a question waits until the cursor has moved past it, so it runs
        // on a later call than the one that noted it. A result of 2 or more ends the record before
        // any item is walked.
        if (check && rs->nPendingQuotaItem >= 0 && rs->nPendingQuotaItem < current) {
            int pending = rs->nPendingQuotaItem;
            rs->nPendingQuotaItem = -1;
            int kind = pending == dds->nQuotaRow ? 1 : 0;
            if (QuotaCheckRecord(hwnd, dds, kind) >= 2) return EndRecord(pending);
        }
        // Dropped when it was not due; the walk below notes it again if it reaches the question.
        rs->nPendingQuotaItem = -1;
        int result = 0, stopItem = -1;
        for (int i = first; i <= last; ++i) {
            // Kept up to date so that an early return leaves it at the item where the walk
            // stopped. EndRecord and a stop at an open item set their own value.
            rs->nPreviousItem = i;
            IDS& d = dds->pdsAll[i];
            int r = 0;
            if (d.nKind == KIND_FILTER) {
                r = FilterItem(i, current);
                if (r != 0) return r;
                continue;
            }
            if (d.nKind == KIND_VARIABLE) {
                r = VariableItem(i, current);
                if (r != 0) return r;
                continue;
            }
            if (IsSystem(d) && check && (Keying() || dds->bVerify)) {
                if (Keying()) {
                    if (i == current && Back()) {
                        // Stepping back over ZZZEND reopens the record, so its outcome is cleared.
                        if (i == dds->nSysRow[SYS_ZZZEND]) dds->nOutcome = 0;
                        return SkipBack();
                    }
                    if (SetSystemEntry(hwnd, dds, i) >= 2) return EndRecord(i);
                    if (i == current && On()) return SkipForward();
                    continue;
                }
                if (i == current && Back()) return SkipBack();
                // Building a serial list must not change records, so the verifier's values are not
                // written on that move.
                if (rs->nMoveKind != MOVE_SERIAL_LIST) VerifierEntry(i);
                continue;
            }
            if (d.nKind != KIND_QUESTION && d.nKind != KIND_GRID) continue;
            // Questions and grid elements.
            if (i == current) {
                // Going back stops on a question just when its state is above 2; a filtered or
                // open one is passed over, and so are verbatim texts in verify mode.
                if (Back() && (d.nState <= 2 || (dds->bVerify && d.nValueType == VALUE_VERBATIM)))
                    return SkipBack();
                if (dds->bVerify && d.nValueType == VALUE_VERBATIM) {
                    d.nState = 4;
                    if (rs->nMoveKind != MOVE_SERIAL_LIST) return SkipForward();
                }
            } else if (dds->bVerify && d.nValueType == VALUE_VERBATIM) {
                d.nState = 4;
                continue;
            }
            EntryDetail e = ReadDetail(hwnd, d.nEntry);
            const QDS* q = QuestionOf(e, i);
            bool filtered = Filtered(q);
            // OPT_D hides a question while keying, testing or verifying; viewing and updating
            // still show it.
            if ((dds->bInput || dds->bVerify || dds->bTest) && q != nullptr && q->nOption[OPT_D])
                filtered = true;
            // Only noted here. The answer can still change while the cursor is on the question, so
            // the check is left to the start of a later call.
            if (check && dds->vovev.bHasQuotas && (d.nMarks & 2) && Keying() &&
                ((dds->nSysRow[SYS_ZZZQCP] < 0 && dds->nQuotaRow == i) || dds->nSysRow[SYS_ZZZQCC] < 0))
                rs->nPendingQuotaItem = i;
            if (filtered) {
                // An open question (state 0 or 1) becomes 1 and an answered one becomes 2. If the
                // filter opens again, state 2 goes straight back to 3 further down, while state 1
                // stops the walk for an answer. The item at nEncryptRow keeps its state.
                int state = d.nState < 2 ? 1 : (i == dds->nEncryptRow ? d.nState : 2);
                SetState(i, state);
                if (rs->nMoveKind != MOVE_SERIAL_LIST && i == current) {
                    rs->nTargetRow = Back() ? rs->nCurrentRow - 1 : rs->nCurrentRow + 1;
                    return 1;
                }
                continue;
            }
            // Stored records shown without keying count their untouched questions as answered, so
            // the walk does not stop at each of them.
            if ((dds->bView || dds->bUpdate || dds->bQuiet) && d.nState == 0) d.nState = 3;
            // A jump to the end while viewing or updating stops at the first listed question whose
            // value is missing. The current item is left out, so the user can get past it.
            if ((dds->bView || dds->bUpdate) && rs->nMoveKind == MOVE_END && i != current &&
                EntryValueMissing(hwnd, dds, i)) {
                MessageBeep(MB_ICONEXCLAMATION);
                ++dds->nBeeps;
                int row = RowOf(i);
                if (row >= 0) {
                    stopItem = i;
                    rs->nTargetRow = row;
                    result = 2;
                    break;
                }
            }
            if (d.nState < 2) {
                // The cursor already stands on the open question: the walk ends with result 0 and
                // later items are not evaluated.
                if (i == current) break;
                // An item without a row (a display entry of the paper look) is passed over.
                if (d.nValueType == VALUE_DISPLAY) continue;
                int row = RowOf(i);
                if (row < 0) continue;
                // Only the first open question sets the target. A serial list walks on to bring
                // the states of the remaining items up to date; other moves stop here.
                if (stopItem < 0) {
                    if (rs->nMoveKind == MOVE_RESHOW) {
                        MessageBeep(MB_ICONEXCLAMATION);
                        ++dds->nBeeps;
                    }
                    stopItem = i;
                    rs->nTargetRow = row;
                    result = 2;
                    if (rs->nMoveKind != MOVE_SERIAL_LIST) break;
                }
                continue;
            }
            SetState(i, 3);
            int code = 0;
            // The current question is left out, so an ending response takes effect once the cursor
            // has left it.
            if (check && i != current && Keying()) {
                const char* reason = "";
                code = EndCode(i, e, &reason);
                if (code != 0) {
                    QuotaFailNote(hwnd, dds, code, reason);
                    if (code == 3) rs->nIneligibleItem = i;
                    QuotaWithdrawRecord(hwnd, dds);
                    dds->nOutcome = code;
                    rs->nResumeRow = rs->nCurrentRow - 1;
                    int end = dds->nSysRow[SYS_ZZZEND];
                    // Answered items behind the ending question drop from 3 or more to 2, up to
                    // and including ZZZEND or to the last item if there is none. EndRecord then
                    // sets ZZZEND back to 3, so it has to come after this loop.
                    for (int j = i + 1; j < dds->nPdsAll && (end < 0 || j <= end); ++j)
                        if (dds->pdsAll[j].nState >= 3) SetState(j, 2);
                    return EndRecord(i);
                }
            }
            // Lifts the earlier "not eligible" mark once its question no longer gives an end code.
            // Returning to that question is enough, as no code is looked up for the current item.
            // An outcome other than 3 is kept.
            if (i == rs->nIneligibleItem && code == 0) {
                rs->nIneligibleItem = -1;
                if (dds->nOutcome == 3) dds->nOutcome = 0;
            }
        }
        if (result == 2) {
            rs->nPreviousItem = stopItem;
            // The caller is sent on to the open question as an ordinary forward move, whatever
            // kind of move was asked for.
            rs->nMoveKind = MOVE_FORWARD;
        }
        return result;
    }
};

} // namespace

// first and last are item positions, not rows. EntryListFill must have run before, as it sets the
// listed count that bounds the range; hidden items between listed ones are still evaluated.
int RunEntryLogic(HWND hwnd, DDS* dds, int first, int last, int check) {
    RoutingState* rs = RoutingOf(dds);
    int top = rs->nItemsListed - 1;
    if (first < 0) first = 0;
    if (last > top) last = top;
    if (first > top) first = top;
    Logic logic{hwnd, dds, rs, check};
    return logic.Run(first, last);
}
