// Filling the system entries of the current record, its quota check and its quota claims.
#pragma once
#include <windows.h>

#include "records/session.h"

// Room for the pending quota claims of one record.
enum : int { MAX_QUOTA_CLAIMS = 100 };

// Quota stages of a record and results of its check.
enum : int { QUOTA_STAGE_CHECK = 0, QUOTA_STAGE_PROGRESS = 1, QUOTA_STAGE_FINISHED = 2 };
enum : int { QUOTA_FITS = 1, QUOTA_OUT = 2, QUOTA_INELIGIBLE = 3 };

// Fills the system entry of the item row: 0, -1 for a row outside the items or a value type that does
// not suit the name, or for the quota-check entries the result of the check.
int SetSystemEntry(HWND hwnd, DDS* dds, int row);
// Counts the record against the quota lines up to the item row lastRow (-1: the item the entry logic
// has reached). QUOTA_FITS, QUOTA_OUT or QUOTA_INELIGIBLE.
int QuotaCheckRecord(HWND hwnd, DDS* dds, int stage, int lastRow = -1);
// The same check for a record taken up again: its claims are withdrawn and nothing is counted.
int QuotaCheckResume(HWND hwnd, DDS* dds, int lastRow);
// The save of a record: its quota check and count under one hold of the quota file's lock.
// QuotaSaveBegin takes the lock and reads the file; a complete record that a cell filled by the other
// stations' saves would take past its target gives message 439 (asked with the file unlocked): No makes
// it out of quota (ZZZEND too), counted rejected on that cell. 0 with the lock held, -1 (nothing held)
// when the file could not be had. QuotaSaveEnd, once the record is written, withdraws its claims, counts
// a complete record saved on its cells and writes the file; then it lets the lock go. -1 when the
// operator cancelled the write (the claims are kept, for QuotaNotCounted to name). A refused record
// that is not written keeps its refusal: its next save, still out of quota, counts it.
int QuotaSaveBegin(HWND hwnd, DDS* dds);
int QuotaSaveEnd(HWND hwnd, DDS* dds, bool written);
// Forgets the refusal a record given up without being written still holds.
void QuotaRefusalDrop(const DDS* dds);
// A complete record written while its quota count could not be had or written (the operator cancelled at
// the quota file's prompt): a box names the record and the cells it is not counted in.
void QuotaNotCounted(HWND hwnd, DDS* dds);
// The note of the quota cell that stopped the record ("%s/%d  %s", or "%s is empty" for code 0 or
// less); the entry name also goes to ZZZQFE. Always 0.
int QuotaFailNote(HWND hwnd, DDS* dds, const char* name, int code, const char* description);
// Takes the record's pending claims off the quota lines; with the file flag under the quota file
// lock, read afresh and written back. Always 0.
int QuotaWithdrawRecord(HWND hwnd, DDS* dds, int withFile);
// The entry logic's forms: a closing response's text as the note, and the withdrawal under the quota
// file lock.
void QuotaFailNote(HWND hwnd, DDS* dds, int code, const char* text);
void QuotaWithdrawRecord(HWND hwnd, DDS* dds);
