// The record chain of the data window's private commands: start-up, the next step, new, test and
// finished records, and the command posted after a finished record.
#include "datawindow/commands_record.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"

#include "routing/conditions_eval.h"
#include "datawindow/command_support.h"
#include "datawindow/entry/key_input.h"
#include "datawindow/entry/entry_texts.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/entry/validation.h"
#include "routing/entry_logic.h"
#include "routing/entry_order.h"
#include "datawindow/layout.h"
#include "datawindow/modes.h"
#include "datawindow/outside_program.h"
#include "datawindow/startup.h"
#include "datawindow/view_options.h"
#include "datawindow/serial_change.h"
#include "datawindow/window_state.h"
#include "datawindow_core_ids.h"
#include "datawindow_ids.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "datawindow/record_reset.h"
#include "records/record_clear.h"
#include "datawindow/record_end.h"
#include "records/record_io.h"
#include "records/sample_index.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/side_files.h"
#include "records/system_entries.h"
#include "common/program.h"
#include "shell_ids.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/end_interview.h"
#include "records/partial_file.h"
#include "datawindow/record_start.h"
#include "telephone/suspended.h"

namespace win {

// Drives a record from start-up to its end as a chain of posted commands. StartupTwo posts the
// first one, NewRecord or TestRecord sets mode and look and begins entry, and NextDo then moves on
// one entry at a time. A record that ends, through NextDo or EndRecord, posts IDME_ANOTHERSERIAL;
// AnotherSerial clears it and posts the command NextRecordCommand picks, which closes the circle.
// The steps share their state through the DDS, the window state and the routing state, so each
// must leave these ready for the next.
void LayOut(HWND hwnd, DDS* dds) {
    StatusBarLayout(hwnd, dds);
    DataWindowLayout(hwnd, dds);
}

// View options of the paper look (test: toolbar and menu on as well).
void ApplyPaperLook(DDS* dds, bool test) {
    RoutingState* r = RoutingOf(dds);
    dds->bShowList = 1;
    dds->bUpDown = 0;
    dds->bHistory = 1;
    r->bShowDisplay = 0;
    dds->bHoldQuestions = 0;
    dds->bNoneOption = 1;
    dds->bShowInvalid = 1;
    // Without test the toolbar and menu keep their present setting.
    if (test) dds->bToolbar = dds->bMenu = 1;
    dds->bPaperLook = 1;
    // Both look flags are set together. NewRecord and TestRecord read them to skip the switch and
    // the new layout when the wanted look is already in force.
    r->bCapiLook = 0;
}

// Counterpart of ApplyPaperLook. It also turns off filters and variables, which the paper look
// does not turn on again.
void ApplyCapiLook(DDS* dds) {
    RoutingState* r = RoutingOf(dds);
    dds->bShowList = 0;
    dds->bUpDown = 1;
    dds->bHistory = 0;
    dds->bShowFilters = dds->bShowVariables = 0;
    r->bShowDisplay = 1;
    dds->bHoldQuestions = 1;
    dds->bToolbar = dds->bMenu = 0;
    dds->bNoneOption = 0;
    dds->bShowInvalid = 0;
    r->bCapiLook = 1;
    dds->bPaperLook = 0;
}

} // namespace win

namespace {

using namespace win;

// ---------------------------------------------------------------------------------------------
// The record chain.

void NextDo(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    RoutingState* r = RoutingOf(dds);
    // A step posted earlier can arrive after the record has ended, so the active flag is checked
    // here and not just where the step is posted.
    if (!w->bRecordActive || KeyVovevPending(hwnd, dds) != 0) return;
    // A display entry's clip plays and its picture is shown before the entry is left.
    if (DisplayEntryMedia(hwnd, dds) != 0) return;
    const bool onEntry = cmd::OnEntry(dds);
    // Taken before the move, because the refusal below concerns the row that was left and not the
    // one reached.
    const int leftRow = r->nCurrentRow;
    if (onEntry && AcceptResponse(hwnd, dds, 1) < 0) {
        cmd::ShowAgain(hwnd, dds);
        return;
    }
    // Set after the response is accepted, so that AcceptResponse still sees the kind left by the
    // sender, such as MOVE_EMPTY from CommandEmpty.
    r->nMoveKind = MOVE_FORWARD;
    // From row 4 the search starts at row 5. A result of 1 means the end of the record was
    // reached.
    int shown = ShowEntry(hwnd, dds, r->nCurrentRow + 1);
    // The end is not reached past the last entry left without an answer, as a move is not past an
    // earlier one.
    if (shown == 1 && onEntry && cmd::RefuseEndPastUnanswered(hwnd, dds, leftRow)) return;
    if (shown == 1) {
        if (RecordEndCheck(hwnd, dds, 0) != 0) {
            cmd::ShowAgain(hwnd, dds);
            return;
        }
        // The posted command runs after this function has returned, so the value is still shown
        // below for the record being finished.
        cmd::Post(hwnd, IDME_ANOTHERSERIAL);
    }
    ShowEntryValue(hwnd, dds);
}

void AnotherSerial(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    // Cleared first, so that a step still waiting in the message queue finds no active record and
    // returns.
    w->bRecordActive = 0;
    ClearRecord(hwnd, dds);
    // The finished record (saved or discarded) no longer holds changes or a new serial: the next
    // record's leave check must not offer to save it again.
    dds->nChanged = RECORD_UNCHANGED;
    dds->bSerialIssued = 0;
    ShowRecordStatus(hwnd, dds);
    RoutingOf(dds)->nMoveKind = MOVE_NONE;
    ShowEntry(hwnd, dds, 0);
    int next = NextRecordCommand(dds);
    // With 0 nothing is posted, and the chain rests until the user gives a command.
    if (next != 0) cmd::Post(hwnd, next);
}

// Picks the first command of the chain. Under MainKind the input type is already set and decides
// between paper and the other types; otherwise nStartMode decides, and a mode other than 1, 2 or 3
// leads to opening a file.
void StartupTwo(HWND hwnd, DDS* dds) {
    DataWindowOf(dds)->nStartupStage = 4;
    if (MainKind()) {
        cmd::Post(hwnd, dds->vovev.nVovevType < VOVEV_CAPI ? IDM_ADDSERIAL : IDME_ADDCAI);
        return;
    }
    if (dds->nStartMode == 2 || dds->nStartMode == 3) {
        // Start modes 2 and 3 have the same numbers as the input types they stand for, so the
        // value is copied as it is.
        dds->vovev.nVovevType = dds->nStartMode;
        cmd::Post(hwnd, IDME_TESTCAI);
    } else {
        dds->vovev.nVovevType = VOVEV_PAPER;
        cmd::Post(hwnd, dds->nStartMode == 1 ? IDM_TESTPAPER : IDM_OPENFILE);
    }
}

void NewRecord(HWND hwnd, DDS* dds, int command) {
    RoutingState* r = RoutingOf(dds);
    bool capi = command == IDME_ADDCAI;
    // Under MainKind the command has to fit the input type: IDME_ADDCAI is ignored for paper, and
    // the paper command for types above it.
    if (MainKind() && (capi ? dds->vovev.nVovevType <= VOVEV_PAPER : dds->vovev.nVovevType > VOVEV_PAPER))
        return;
    // Comes before any change of mode or look, so a user who stays with the present record finds
    // both as they were.
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    SetVovevMode(hwnd, dds, 2);
    if (capi && !r->bCapiLook) {
        ApplyCapiLook(dds);
        LayOut(hwnd, dds);
    } else if (!capi && !dds->bPaperLook) {
        ApplyPaperLook(dds, false);
        LayOut(hwnd, dds);
    }
    if (StartNextRecord(hwnd, dds) != 0) return;
    BeginRecordVovev(hwnd, dds);
}

void TestRecord(HWND hwnd, DDS* dds, int command) {
    RoutingState* r = RoutingOf(dds);
    bool capi = command == IDME_TESTCAI;
    if (RecordLeaveCheck(hwnd, dds, 0) != 0) return;
    // Outside MainKind a test runs without the data file: index and file are closed, and title,
    // status and first row are refreshed to match.
    if (!MainKind() && dds->bDataOpen) {
        SerialIndexReset(hwnd, dds);
        DataClose(hwnd, dds, 1);
        SetDataWindowTitle(hwnd, dds);
        ShowRecordStatus(hwnd, dds);
        ShowEntry(hwnd, dds, 0);
    }
    ResetRecord(hwnd, dds);
    if (capi && !r->bCapiLook) {
        ApplyCapiLook(dds);
        LayOut(hwnd, dds);
    } else if (!capi && !dds->bPaperLook) {
        ApplyPaperLook(dds, true);
        LayOut(hwnd, dds);
    }
    SetVovevMode(hwnd, dds, 1);
    if (!capi) {
        datawindow::NameListCopy(hwnd, dds);
    } else if (MainKind()) {
        // Read before the key is cleared, which would lose it: after serial 17 the next test
        // record gets an otherwise empty key with serial 18.
        int64_t previous = dds->key.nSerial;
        dds->key = SerialItem{};
        dds->key.nSerial = previous + 1;
    } else {
        dds->key = SerialItem{};
        dds->key.nSerial = 1;
        if (StartNextRecord(hwnd, dds) != 0) {
            // With the flag cleared, the next CAPI command applies the look and lays out the
            // window again.
            r->bCapiLook = 0;
            return;
        }
    }
    LayOut(hwnd, dds);
    TriesTodayCheck(hwnd, dds);
    SetDataWindowTitle(hwnd, dds);
    StartRecordEntry(hwnd, dds);
    SetFocus(hwnd);
}

// The lock is found by dds->key, so call this while the key still names the record. The key itself
// is left unchanged.
void UnlockAndForget(HWND hwnd, DDS* dds) {
    RoutingState* r = RoutingOf(dds);
    UnlockDataRecord(hwnd, dds, &dds->key);
    r->nCurrentRow = 0;
    r->nPreviousItem = 0;
}

// Does nothing unless a dialler of kind 2 is in use. It hangs up before completing the call;
// completion needs a nonzero nTrellanCode unless the caller passes always.
void TrellanEnd(HWND hwnd, DDS* dds, const char* place, bool always) {
    if (!CallFlowOf(dds)->bDiallerInUse || projset.nDiallerKind != 2) return;
    TrellanHangUp(hwnd, dds);
    if (always || dds->nTrellanCode != 0) TrellanComplete(hwnd, dds, place);
}

std::string SerialExtra(DDS* dds) {
    char buf[80];
    // The format comes from the text resources and must hold exactly one conversion, for a long
    // long. Longer results are cut to 79 characters.
    snprintf(buf, sizeof buf, DataWindowText(IDS_DW_SERIALNUMBER).c_str(), (long long)dds->key.nSerial);
    return buf;
}

// IDM_ABANDONSERIAL, IDM_SAVESERIAL and IDME_ABANDONQUICKLY.
void EndRecord(HWND hwnd, DDS* dds, int command) {
    DataWindowState* w = DataWindowOf(dds);
    RoutingState* r = RoutingOf(dds);
    // The outcome on entry is kept because the steps below overwrite it; paths that return the
    // user to the record put it back.
    int saved = dds->nOutcome;
    if (!dds->bTest && !dds->bDataOpen) {
        MessageShow(hwnd, 437, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (dds->bView) {
        cmd::Beep();
        return;
    }
    // The quick way drops the changes without a question and later skips the dialog as well.
    if (command == IDME_ABANDONQUICKLY) {
        dds->nChanged = RECORD_UNCHANGED;
        cmd::EmptyTypedKeys(dds);
    } else if (command == IDM_ABANDONSERIAL) {
        // In update or verify the user is asked before changes or an issued serial are given up.
        // Any answer but Yes leaves the record as it was.
        if ((dds->bUpdate || dds->bVerify) &&
            (dds->nChanged != RECORD_UNCHANGED || dds->vovev.nSerialMethod == SERIAL_ISSUE)) {
            if (MessageShowText(hwnd, 407, SerialExtra(dds).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            dds->nChanged = RECORD_UNCHANGED;
        }
        cmd::EmptyTypedKeys(dds);
        dds->nOutcome = 10;
    } else if (KeyVovevPending(hwnd, dds) != 0) {
        return;
    }
    if (cmd::OnEntry(dds)) {
        r->nMoveKind = MOVE_RESHOW;
        // Only results below -1 stop the command here, whereas NextDo already stops at -1. A
        // record can thus be ended from an entry that could not be left by a normal step.
        if (AcceptResponse(hwnd, dds, command == IDM_SAVESERIAL && saved == 1 ? 1 : 0) < -1) {
            cmd::ShowAgain(hwnd, dds);
            dds->nOutcome = saved;
            return;
        }
    }
    int endRow = dds->nSysRow[SYS_ZZZEND];
    // With ZZZEND at item 30, a previous item of 31 is past the end and 30 is not. A questionnaire
    // without that entry has a negative endRow and is never past it.
    bool pastEnd = endRow >= 0 && r->nPreviousItem > endRow;
    if (command == IDM_SAVESERIAL) {
        // Saving with outcome 1, or 4 and above, before the end is reached first moves to the last
        // entry. The outcome is set to 0, so a second save does not take this branch again by
        // itself.
        if ((saved == 1 || saved >= 4) && endRow >= 0 && !pastEnd) {
            dds->nOutcome = 0;
            cmd::Post(hwnd, IDM_MOVELAST);
            return;
        }
        // A nonzero outcome is kept once the record is past ZZZEND; in other cases the save counts
        // as outcome 5.
        if (!(saved != 0 && endRow >= 0 && pastEnd)) dds->nOutcome = 5;
    }
    // Update and verify end here: no dialog, no quota withdrawal and no value stored in ZZZEND.
    if (!dds->bInput && !dds->bTest) {
        if (RecordEndCheck(hwnd, dds, 2) != 0) {
            cmd::ShowAgain(hwnd, dds);
            return;
        }
        TrellanEnd(hwnd, dds, "Happened here: Main, end update", false);
        cmd::Post(hwnd, IDME_ANOTHERSERIAL);
        return;
    }
    // The dialog is needed only when the outcome is still open. A record with outcome 1 past the
    // end, or one with an appointment, has its outcome settled without it.
    if (saved == 1 && pastEnd) {
        dds->nOutcome = 1;
    } else if (CallFlowOf(dds)->bAppointmentMade && saved != 1) {
        dds->nOutcome = 5;
    } else if (command != IDME_ABANDONQUICKLY) {
        ++nModalDepth;
        INT_PTR result =
            DialogBoxParamA(GetModuleHandleA(nullptr), "DATAABORTBOX", hwnd, DataAbort, (LPARAM)dds);
        --nModalDepth;
        // A sample record can be left without being stored as an interview: the logic runs up to
        // the furthest item reached, and status and sample record are written with CALL_LEAVE
        // while the index is locked.
        if (result == 4 && dds->key.nFileKind == SERIAL_FILE_SAMPLE) {
            SampleIndexLock(hwnd, dds, dds->nSampleRecord);
            DataWindowOf(dds)->nCurrentItem = w->nFurthestItem;
            RunEntryLogic(hwnd, dds, 0, w->nFurthestItem, 1);
            SampleStatusWrite(hwnd, dds, dds->nSampleRecord, CALL_LEAVE);
            // Copied because SampleRecordSave can change the record's position in dds->key; the
            // index row is rewritten only when nFirst or nLast differs.
            SerialItem before = dds->key;
            SampleRecordSave(hwnd, dds, CALL_LEAVE);
            if (before.nFirst != dds->key.nFirst || before.nLast != dds->key.nLast)
                SampleIndexWrite(hwnd, dds, dds->nSampleRecord);
            SampleIndexUnlock(hwnd, dds, dds->nSampleRecord);
            dds->key = SerialItem{};
            r->nCurrentRow = 0;
            r->nPreviousItem = 0;
            TrellanEnd(hwnd, dds, "Happened here: Main, abandon quickly", true);
            cmd::Post(hwnd, IDME_ANOTHERSERIAL);
            return;
        }
        if (result == 2 || result == 3 || result == 10) {
            // Dialog results 2, 3 and 10 become outcomes 5, 4 and 10. Others, such as 4 for a
            // record that is not from the sample, return to the entry with the old outcome.
            dds->nOutcome = result == 2 ? 5 : result == 3 ? 4 : 10;
            r->nPendingQuotaItem = -1;
        } else {
            cmd::ShowAgain(hwnd, dds);
            dds->nOutcome = saved;
            return;
        }
    }
    // Runs for discarded and kept records alike, while the record has not yet been unlocked.
    QuotaWithdrawRecord(hwnd, dds, 1);
    if (dds->nOutcome == 10) {
        // A discarded partial record may still be stored from an earlier session. It is wiped on
        // Yes alone, and No is the default button; the wipe needs the key and so comes before the
        // unlock.
        if (dds->key.nFileKind == SERIAL_FILE_PARTIAL &&
            MessageShowText(hwnd, 450, SerialExtra(dds).c_str(),
                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
            WipeRecord(hwnd, dds, &dds->key);
            SerialDeletePart(hwnd, dds, dds->nPartRow);
        }
        UnlockAndForget(hwnd, dds);
        TrellanEnd(hwnd, dds, "Happened here: Main, discarded", true);
        cmd::Post(hwnd, IDME_ANOTHERSERIAL);
        return;
    }
    if (endRow >= 0 && dds->lpValues != nullptr) {
        IDS& end = dds->pdsAll[endRow];
        int32_t value = dds->nOutcome;
        // The outcome is written into the record's own values as the 4-byte answer of ZZZEND,
        // before the save below, so that it is stored with the record.
        memcpy(dds->lpValues + end.nValueOffset, &value, 4);
        end.nState = 3;
        if (!pastEnd) r->nPreviousItem = endRow + 1;
        if (command != IDME_ABANDONQUICKLY) {
            for (int row = 0; row < (int)r->rows.size(); ++row) {
                // Looks for the first listed row at or after ZZZEND: with endRow 30 and rows 28,
                // 29, 31 that is the third. If an entry can be shown from there, the user goes on
                // with it and the record stays open.
                if (r->rows[row] == END_ROW_DATA || r->rows[row] < endRow) continue;
                r->nMoveKind = MOVE_FORWARD;
                if (ShowEntry(hwnd, dds, row) == 0) {
                    ShowEntryValue(hwnd, dds);
                    return;
                }
                break;
            }
        }
    }
    // Test records skip the save. A positive result means the record was not finished, so it stays
    // open and locked with its old outcome.
    if (dds->bInput && RecordSaveCheck(hwnd, dds, 2) > 0) {
        cmd::ShowAgain(hwnd, dds);
        dds->nOutcome = saved;
        return;
    }
    UnlockAndForget(hwnd, dds);
    TrellanEnd(hwnd, dds, "Happened here: Main, end record", false);
    cmd::Post(hwnd, IDME_ANOTHERSERIAL);
}

} // namespace

void CommandStartup(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowStartupCommand(hwnd, dds);
}

void CommandStartupTwo(HWND hwnd, DDS* dds, int, int, HWND) {
    StartupTwo(hwnd, dds);
}

void CommandNextDo(HWND hwnd, DDS* dds, int, int, HWND) {
    NextDo(hwnd, dds);
}

void CommandAnotherSerial(HWND hwnd, DDS* dds, int, int, HWND) {
    AnotherSerial(hwnd, dds);
}

void CommandNewRecord(HWND hwnd, DDS* dds, int id, int, HWND) {
    NewRecord(hwnd, dds, id);
}

void CommandTestRecord(HWND hwnd, DDS* dds, int id, int, HWND) {
    TestRecord(hwnd, dds, id);
}

void CommandEndRecord(HWND hwnd, DDS* dds, int id, int, HWND) {
    EndRecord(hwnd, dds, id);
}

// The first match wins. An issued serial is decided by input type alone, before any mode is looked
// at; otherwise test comes before view, input, update and verify. Test and input repeat the look
// now in force, so a CAPI test is followed by another CAPI test.
int NextRecordCommand(DDS* dds) {
    bool capiLook = RoutingOf(dds)->bCapiLook != 0;
    if (dds->vovev.nSerialMethod == SERIAL_ISSUE) {
        if (dds->vovev.nVovevType == VOVEV_PAPER) return IDM_ADDSERIAL;
        if (dds->vovev.nVovevType == VOVEV_CAPI || dds->vovev.nVovevType == VOVEV_TELEPHONE)
            return IDME_ADDCAI;
        return 0;
    }
    if (dds->bTest) return capiLook ? IDME_TESTCAI : IDM_TESTPAPER;
    if (dds->bView) return IDM_SERIALFIND;
    if (dds->bInput) return capiLook ? IDME_ADDCAI : IDM_ADDSERIAL;
    if (dds->bUpdate) return IDM_UPDATESERIAL;
    if (dds->bVerify) return IDM_VERIFYSERIAL;
    return 0;
}
