// Records of the data files: layout, reading and unpacking, packing back into the record buffer.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

enum : int { RECORD_READ_PIECE = 350000 };

int ReadRecord(HWND hwnd, DDS* dds, int fileKind);
void UnpackRecord(HWND hwnd, DDS* dds);
void RecordFieldText(DDS* dds, int32_t position, char* text, int width);
int EntryValueMissing(HWND hwnd, DDS* dds, int item);
int DateTimeText(HWND hwnd, DDS* dds, int kind, int32_t number, char* text, int size, SYSTEMTIME* st);

// Fills the record buffer from the value buffer. 0, or -1 when a value does not fit its field: the
// operator has been told which entry and value, and the record must not be written.
int PackRecord(HWND hwnd, DDS* dds);
// True when the record buffer PackRecord filled is blank: written, the record would hold nothing but its
// serial (and the other key fields the write puts in).
bool PackedRecordBlank(const DDS* dds);
// The serial field (no terminator) and its text. 0, or -1 after telling the operator that the
// serial has more digits than the field.
int SerialToField(HWND hwnd, DDS* dds, char* field, char* text);
int32_t ElapsedSeconds(HWND hwnd, DDS* dds, const SYSTEMTIME* start, const SYSTEMTIME* end);

// True when the project keeps a record as cards.
bool CardLayout();
// Bytes of one record of the partial file (every record is written at its full size).
int32_t PartialRecordSize(DDS* dds);
// The handle and the path of the data file of a file kind (SERIAL_FILE_...); null for another kind.
HANDLE* TargetHandle(DDS* dds, int kind, const char** path);
