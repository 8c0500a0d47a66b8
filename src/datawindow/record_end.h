// The decisions taken when a record comes to an end: save, end and leave checks.
#pragma once
#include <windows.h>

#include "records/session.h"

// Why a record is being saved.
enum : int {
    SAVE_REASON_END = 0,     // end of the questionnaire reached, or the record finished
    SAVE_REASON_NOW = 2,     // the operator saves the record before its end
    SAVE_REASON_LEAVE = 3,   // the operator leaves the record
    SAVE_REASON_DECIDED = 4, // a telephone dialog has already decided the outcome
};

// 0 to clear and start the next record; 1 (TEST, declined) or -1 to stay in the record.
int RecordEndCheck(HWND hwnd, DDS* dds, int reason);
// 0 with the record unlocked, -1 to stay in the record.
int RecordLeaveCheck(HWND hwnd, DDS* dds, int needsData);
// 0 when done (saved, not saved on request, or nothing to do), 1 to stay in the record.
int RecordSaveCheck(HWND hwnd, DDS* dds, int reason);
// Appointment and user entries of a record that becomes partial without an appointment.
void PartialRecordStamp(HWND hwnd, DDS* dds);
// The answer-count entries ZZZQWA, ZZZKSN and ZZZKSC.
void RecordAnswerCounts(HWND hwnd, DDS* dds);
