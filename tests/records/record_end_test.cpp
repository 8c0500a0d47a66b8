// The end of a record: where each outcome is saved, what a failed write keeps, the end-of-interview
// dialog, the end and leave checks by mode and the answer counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "routing/conditions_eval.h"
#include "datawindow/window_state.h"
#include "fixtures/record_end/life_session.h"
#include "fixtures/sample/sample_session.h"
#include "questionnaire/project.h"
#include "records/items.h"
#include "records/record_clear.h"
#include "datawindow/record_end.h"
#include "records/record_io.h"
#include "routing/record_system.h"
#include "resources/telephone_ids.h"
#include "support/box_host.h"

namespace {

std::string Today() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[16];
    snprintf(text, sizeof text, "%04d%02d%02d", t.wYear, t.wMonth, t.wDay);
    return text;
}

// Keys a record and lets the system entries fill as the entry logic does on its way to the end.
void KeyRecord(life::Session& s, int64_t serial) {
    s.NewRecord(serial);
    s.Code("Q1", 1);
    s.Multi("Q2", {1, 5, 12});
    s.Integer("Q3", 42);
    s.Text("Q4", "Ann");
    s.Code("Q5", 2);
    s.dds->nChanged = 1;
    for (const char* name : {"ZZZSEC", "ZZZHMS", "ZZZUNA", "ZZZYMD"})
        ASSERT_EQ(SetSystemEntry(nullptr, s.dds, s.Row(name)), 0) << name;
}

// The one line of a data file, without its CR LF; empty when the file holds no record.
std::string OneLine(const std::string& path) {
    std::string bytes = ReadBytes(path);
    size_t end = bytes.find("\r\n");
    if (end == std::string::npos) return "";
    EXPECT_EQ(end + 2, bytes.size()) << "one record";
    return bytes.substr(0, end);
}

// Presses a button of the next dialog of this thread (the end-of-interview box) from a timer.
struct DialogPress {
    static int id;
    static std::string shown;
    static BOOL CALLBACK FindDialog(HWND w, LPARAM p) {
        char cls[16] = "";
        GetClassNameA(w, cls, sizeof cls);
        if (strcmp(cls, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
        *(HWND*)p = w;
        return FALSE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD) {
        HWND found = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindDialog, (LPARAM)&found);
        if (found == nullptr) return;
        char text[100] = "";
        GetDlgItemTextA(found, IDD_HOW, text, sizeof text);
        shown = text;
        KillTimer(nullptr, timer);
        PostMessageA(found, WM_COMMAND, id, 0);
    }
    explicit DialogPress(int button) {
        id = button;
        shown.clear();
        SetTimer(nullptr, 0, 50, Tick);
    }
};
int DialogPress::id;
std::string DialogPress::shown;

} // namespace

// Each outcome of an interview goes to its file: complete, out of quota, not eligible and aborted to
// the main data file, partial to the partial file, with the end marker, date and login in the record.
TEST(RecordSave, EachOutcomeLandsInItsFileWithItsSystemEntries) {
    struct Case {
        int outcome;
        const char* what;
        bool partial;
    } cases[] = {{OUTCOME_COMPLETE, "complete", false},
                 {OUTCOME_OUT_OF_QUOTA, "out of quota", false},
                 {OUTCOME_NOT_ELIGIBLE, "not eligible", false},
                 {OUTCOME_ABORTED, "aborted", false},
                 {OUTCOME_PARTIAL, "partial", true}};
    for (const Case& c : cases) {
        life::Session s("save_outcomes");
        ASSERT_TRUE(s.ok);
        DDS* dds = s.dds;
        int64_t serial = 100 + c.outcome;
        KeyRecord(s, serial);
        int end = s.Row("ZZZEND");
        RoutingOf(dds)->nPreviousItem = end;
        if (c.outcome == OUTCOME_COMPLETE) {
            ASSERT_EQ(SetSystemEntry(nullptr, dds, end), 0); // the end entry makes it complete
        } else {
            dds->nOutcome = c.outcome; // decided before the end, as the logic or a call dialog does
            s.Code("ZZZEND", c.outcome);
        }
        BoxHost host;
        ASSERT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED), 0) << c.what;
        EXPECT_EQ(host.Count(), 0u);
        std::string main = OneLine(s.dataPath), partial = OneLine(s.partialPath);
        printf("%-12s main    [%s]\n%-12s partial [%s]\n", c.what, main.c_str(), "", partial.c_str());
        const std::string& line = c.partial ? partial : main;
        EXPECT_TRUE((c.partial ? main : partial).empty()) << c.what << ": nothing in the other file";
        ASSERT_GE(line.size(), 80u) << c.what;
        EXPECT_EQ(line.substr(0, 5), "00" + std::to_string(serial));
        EXPECT_EQ(line.substr(66, 1), std::to_string(c.outcome)) << c.what << ": ZZZEND";
        EXPECT_EQ(line.substr(67, 8), Today()) << "ZZZYMD";
        EXPECT_EQ(line.substr(75, 4), "ster") << "ZZZUNA keeps the end of the login";
        EXPECT_EQ(line.substr(22, 4), "0042") << "Q3";
        EXPECT_EQ(dds->nSavedInput, 1);
        EXPECT_EQ(c.partial ? dds->nSerialPart : dds->nSerialMain, 1) << c.what << ": serial list";
        EXPECT_EQ(s.Code("Q1"), 0) << "cleared for the next questionnaire";
        EXPECT_EQ(dds->nNextSerial, serial + 1);
    }
}

// A record whose write fails is not counted as saved, stays on screen, and reaches the backup.
TEST(RecordSave, AFailedWriteKeepsTheRecordUncountedAndBacksItUp) {
    life::Session s("save_fails");
    ASSERT_TRUE(s.ok);
    DDS* dds = s.dds;
    std::string programData = s.dir.Path("ProgramData");
    CreateDirectoryA(programData.c_str(), nullptr);
    char oldProgramData[MAX_PATH] = "";
    GetEnvironmentVariableA("PROGRAMDATA", oldProgramData, sizeof oldProgramData);
    SetEnvironmentVariableA("PROGRAMDATA", programData.c_str());
    strcpy(projset.szStudyName, "LifeStudy");
    projset.bRecordBackup = 0;
    KeyRecord(s, 205);
    dds->nOutcome = OUTCOME_COMPLETE;
    // The data file is lost: the handle is gone and the folder cannot be reached.
    CloseHandle(dds->hDataFile);
    dds->hDataFile = INVALID_HANDLE_VALUE;
    strcpy(dds->szDataFile, s.dir.Path("gone\\Life.asc").c_str());
    {
        BoxHost host({"O", "C", "C", "C", "C"});
        EXPECT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED), 1);
        for (size_t i = 0; i < host.Count(); ++i)
            printf("box %zu: %s\n", i, host.Text(i).c_str());
        EXPECT_GE(host.Count(), 1u);
    }
    EXPECT_EQ(dds->nSavedInput, 0) << "not counted: it is not on the data file";
    EXPECT_EQ(s.Code("Q1"), 1) << "the keyed values stay";
    EXPECT_EQ(dds->nSerialMain, 0);
    std::string backup = ReadBytes(programData + "\\Velto Ltd\\DataBackup\\LifeStudy\\Main.asc");
    printf("backup: [%s]\n", backup.c_str());
    EXPECT_EQ(backup.substr(0, 5), "00205") << "the record reached the backup";
    SetEnvironmentVariableA("PROGRAMDATA", oldProgramData[0] ? oldProgramData : nullptr);
    projset.szStudyName[0] = 0;
}

TEST(RecordSave, TheEndOfInterviewDialogSavesOrTakesTheOperatorBack) {
    life::Session s("save_dialog");
    ASSERT_TRUE(s.ok);
    DDS* dds = s.dds;
    RoutingState* rs = RoutingOf(dds);

    // Back to the questionnaire: nothing written, the outcome as it was, status "back".
    KeyRecord(s, 301);
    int end = s.Row("ZZZEND");
    rs->nPreviousItem = end;
    ASSERT_EQ(SetSystemEntry(nullptr, dds, end), 0);
    rs->nResumeRow = s.Row("Q5"); // the last question answered
    {
        DialogPress press(IDD_REVIEW);
        EXPECT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_END), 1);
        EXPECT_EQ(DialogPress::shown, "Successful interview");
    }
    EXPECT_EQ(dds->nOutcome, OUTCOME_NONE);
    EXPECT_EQ(rs->nCurrentRow, 4) << "back at the remembered row, Q5";
    EXPECT_EQ(dds->nRecordStatus, RECORD_STATUS_BACK);
    EXPECT_EQ(ReadBytes(s.dataPath), "");
    EXPECT_EQ(s.Code("Q1"), 1);

    // Saved from the dialog.
    {
        DialogPress press(IDD_SAVE);
        EXPECT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_END), 0);
        EXPECT_EQ(DialogPress::shown, "Successful interview");
    }
    std::string line = OneLine(s.dataPath);
    EXPECT_EQ(line.substr(0, 5), "00301");
    EXPECT_EQ(line.substr(66, 1), "1");
    EXPECT_EQ(dds->nSavedInput, 1);
}

// Leaving a record: without a data file, unchanged, and with a serial just issued.
TEST(RecordLeave, SavesOnlyWhatNeedsSaving) {
    life::Session s("leave");
    ASSERT_TRUE(s.ok);
    DDS* dds = s.dds;
    {
        dds->bDataOpen = 0;
        BoxHost host({"O"});
        EXPECT_EQ(RecordLeaveCheck(nullptr, dds, 1), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("open a data file"), std::string::npos);
        dds->bDataOpen = 1;
    }
    // Nothing typed: nothing saved.
    s.NewRecord(401);
    RoutingOf(dds)->nCurrentRow = (int)RoutingOf(dds)->rows.size() - 1;
    {
        BoxHost host;
        EXPECT_EQ(RecordLeaveCheck(nullptr, dds, 1), 0);
        EXPECT_EQ(host.Count(), 0u);
    }
    EXPECT_EQ(ReadBytes(s.dataPath) + ReadBytes(s.partialPath), "");

    // A serial issued from the serial number file is offered for saving even with nothing typed: it
    // becomes a partial interview, stamped to be called again at once.
    dds->vovev.nSerialMethod = SERIAL_ISSUE;
    dds->bSerialIssued = 1;
    {
        BoxHost host;
        DialogPress press(IDD_SAVE);
        EXPECT_EQ(RecordLeaveCheck(nullptr, dds, 1), 0);
        EXPECT_EQ(DialogPress::shown, "*** PARTIAL INTERVIEW ***");
    }
    std::string line = OneLine(s.partialPath);
    printf("partial [%s]\n", line.c_str());
    ASSERT_GE(line.size(), 107u);
    EXPECT_EQ(line.substr(0, 5), "00401");
    EXPECT_EQ(line.substr(66, 1), " ") << "no end marker: the interview did not reach its end";
    EXPECT_EQ(line.substr(92, 8), Today()) << "ZZZADT: due today";
    EXPECT_EQ(line.substr(106, 1), "1") << "ZZZPRI";
    EXPECT_EQ(ReadBytes(s.dataPath), "");
}

TEST(RecordEnd, DecidesByMode) {
    life::Session s("end_modes");
    ASSERT_TRUE(s.ok);
    DDS* dds = s.dds;
    struct Case {
        const char* what;
        int mode, reason;
        const char* reply;
        int result;
    } cases[] = {
        {"test, end reached, No", 1, SAVE_REASON_END, "N", 1},
        {"test, end reached, Yes", 1, SAVE_REASON_END, "Y", 0},
        {"test, leaving", 1, SAVE_REASON_LEAVE, nullptr, 0},
        {"view", 5, SAVE_REASON_END, nullptr, 0},
        {"input, nothing changed", 2, SAVE_REASON_END, nullptr, 0},
        {"update, nothing changed", 4, SAVE_REASON_END, nullptr, 0},
    };
    for (const Case& c : cases) {
        dds->bTest = c.mode == 1;
        dds->bInput = c.mode == 2;
        dds->bUpdate = c.mode == 4;
        dds->bView = c.mode == 5;
        dds->nChanged = 0;
        s.NewRecord(500);
        BoxHost host;
        if (c.reply) host.Expect(c.reply);
        EXPECT_EQ(RecordEndCheck(nullptr, dds, c.reason), c.result) << c.what;
        EXPECT_EQ(host.Count(), c.reply ? 1u : 0u) << c.what;
        if (c.reply && host.Count() == 1) {
            EXPECT_NE(host.Text(0).find("reached the end of the questionnaire"), std::string::npos);
            EXPECT_EQ(host.Seen()[0].type & MB_DEFMASK, (unsigned)MB_DEFBUTTON2) << "No preselected";
        }
    }
    EXPECT_EQ(ReadBytes(s.dataPath), "");
}

// Update mode: a record changed only by the entry logic is saved without asking; a typed change asks.
TEST(RecordEnd, UpdateAsksOnlyForTypedChanges) {
    life::Session s("end_update");
    ASSERT_TRUE(s.ok);
    DDS* dds = s.dds;
    KeyRecord(s, 601);
    dds->nOutcome = OUTCOME_COMPLETE;
    ASSERT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED), 0);
    SerialItem stored = dds->key;
    ASSERT_EQ(OneLine(s.dataPath).substr(22, 4), "0042");

    dds->bInput = 0;
    dds->bUpdate = 1;
    dds->nMode = 4;
    struct Case {
        const char* what;
        int changed;
        const char* reply;
        int result;
        const char* q3; // Q3 on file afterwards
        int updated;
    } cases[] = {
        {"typed, Cancel", 1, "C", -1, "0042", 0},
        {"typed, No", 1, "N", 0, "0042", 0},
        {"entry logic only", 2, nullptr, 0, "0043", 1},
        {"typed, Yes", 1, "Y", 0, "0044", 2},
    };
    int64_t value = 42;
    for (const Case& c : cases) {
        dds->key = stored;
        ASSERT_EQ(ReadRecord(nullptr, dds, SERIAL_FILE_MAIN), 0);
        UnpackRecord(nullptr, dds);
        s.Integer("Q3", ++value);
        dds->nChanged = c.changed;
        BoxHost host;
        if (c.reply) host.Expect(c.reply);
        EXPECT_EQ(RecordEndCheck(nullptr, dds, SAVE_REASON_END), c.result) << c.what;
        EXPECT_EQ(host.Count(), c.reply ? 1u : 0u) << c.what;
        if (c.reply && host.Count() == 1) {
            EXPECT_NE(host.Text(0).find("save these changes"), std::string::npos);
        }
        EXPECT_EQ(OneLine(s.dataPath).substr(22, 4), c.q3) << c.what;
        EXPECT_EQ(dds->nSavedUpdate, c.updated) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(dds->nChanged, 0) << c.what;
        }
        value = atoi(c.q3);
    }
}

TEST(RecordAnswerCounts, CountsAnswersNumericAndCharacterKeys) {
    life::Session s("answer_counts");
    ASSERT_TRUE(s.ok);
    s.NewRecord(700);
    s.Code("Q1", 1);           // A + 1, N + 1
    s.Multi("Q2", {1, 5, 12}); // A + 1, N + 2 + 2 + 2 + 2
    s.Integer("Q3", -42);      // A + 1, N + 3 + 1
    s.Text("Q4", "Ann");       // A + 1, C + 3, N + 1
    s.Code("Q5", 0);           // answered nothing: N + 1
    s.Code("ZZZPRI", 2);       // system entries are not counted
    RecordAnswerCounts(nullptr, s.dds);
    EXPECT_EQ(s.Integer("ZZZQWA"), 4);
    EXPECT_EQ(s.Integer("ZZZKSN"), 1 + 8 + 4 + 1 + 1);
    EXPECT_EQ(s.Integer("ZZZKSC"), 3);
    EXPECT_EQ(s.dds->pdsAll[s.Row("ZZZKSN")].nState, 3);
}

// A partial interview of a sample record loses its encryption key on the way to the partial file;
// a partial record of another origin keeps it.
TEST(RecordSave, APartialSampleRecordLosesItsEncryptionKey) {
    struct Case {
        const char* what;
        int fileKind;
        const char* key;
    } cases[] = {{"sample record", SERIAL_FILE_SAMPLE, "                        "},
                 {"new record", SERIAL_FILE_MAIN, "KEY-0123456789-ABCDEFGHI"}};
    for (const Case& c : cases) {
        life::Session s("save_sample");
        ASSERT_TRUE(s.ok);
        DDS* dds = s.dds;
        KeyRecord(s, 1201);
        dds->key.nFileKind = c.fileKind;
        s.Text("Encrypt_Key", "KEY-0123456789-ABCDEFGHI");
        dds->nOutcome = OUTCOME_PARTIAL;
        BoxHost host;
        ASSERT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED), 0) << c.what;
        std::string line = OneLine(s.partialPath);
        ASSERT_GE(line.size(), 120u) << c.what;
        EXPECT_EQ((line + std::string(150, ' ')).substr(120, 24), c.key) << c.what;
        EXPECT_EQ(line.substr(0, 5), "01201");
    }
}

// A record that would be written as nothing but its serial (its values cleared, as by a save that ran
// meanwhile) is not written, whatever its outcome: the operator is told and stays in the record, and
// nothing is counted. With one answer the same record is written.
TEST(RecordSave, ARecordHoldingOnlyItsSerialIsNotWritten) {
    sample::Session s("save_serial_only");
    ASSERT_TRUE(s.ok);
    DDS* dds = s.dds;
    for (int outcome : {OUTCOME_COMPLETE, OUTCOME_OUT_OF_QUOTA, OUTCOME_ABORTED}) {
        dds->key = SerialItem{};
        dds->key.nSerial = 1673;
        dds->key.nFileKind = SERIAL_FILE_MAIN;
        dds->nChanged = RECORD_TYPED;
        dds->nOutcome = outcome;
        BoxHost host({"O"});
        EXPECT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED), 1) << outcome;
        ASSERT_EQ(host.Count(), 1u) << outcome;
        EXPECT_EQ(host.Text(0), "Serial number 1673: the record holds no answers and has not been saved.");
        EXPECT_EQ(dds->nRecordStatus, RECORD_STATUS_BACK);
        EXPECT_EQ(ReadBytes(s.dataPath), "") << outcome;
        EXPECT_EQ(dds->nSavedInput, 0);
    }
    ItemPutCode(dds, s.Row("Q1"), 2);
    BoxHost host;
    EXPECT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED), 0);
    EXPECT_EQ(host.Count(), 0u);
    // Serial in columns 1-5, Q1 in 27, nothing else set.
    EXPECT_EQ(ReadBytes(s.dataPath), "01673" + std::string(21, ' ') + "2\r\n");
}
