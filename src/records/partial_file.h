// The partial-record file's serial list and records, the appointment item and the share of a
// questionnaire reached.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/record_read.h"
#include "records/session.h"

#pragma pack(push, 1)
// One item of the my-appointments list.
struct MyAppoint {
    int64_t nSerial;
    int64_t nTelKey;
    int32_t nDate;  // yyyymmdd (ZZZADT), 0 when missing
    int32_t nTime;  // hhmmss (ZZZATM), 0 when missing
    int32_t nOwner; // user number above 0; -1 this station's login, -2 another name, 0 none
    int16_t nPriority;
    int16_t nDelay;
    int16_t nPoints[4];
    // Detail part.
    int32_t nFirst;
    int32_t nLast;
    int32_t nLastDate;
    int32_t nLastTime;
    int16_t nLastOutcome;
    int16_t nCodePosition; // of the last call's text among the Trellan completion codes
    int16_t nCallsRecord;  // ZZZSTR
    int16_t nCallsToday;   // ZZZSTD
    char szLastQuestion[31];
    char szComment[21];
    int32_t nUnused;
};
#pragma pack(pop)
static_assert(sizeof(MyAppoint) == 120, "MyAppoint is 120 bytes");
static_assert(offsetof(MyAppoint, nDate) == 16 && offsetof(MyAppoint, nOwner) == 24 &&
                  offsetof(MyAppoint, nPriority) == 28 && offsetof(MyAppoint, nDelay) == 30 &&
                  offsetof(MyAppoint, nPoints) == 32 && offsetof(MyAppoint, nFirst) == 40 &&
                  offsetof(MyAppoint, nLastDate) == 48 && offsetof(MyAppoint, nLastOutcome) == 56 &&
                  offsetof(MyAppoint, nCodePosition) == 58 && offsetof(MyAppoint, nCallsRecord) == 60 &&
                  offsetof(MyAppoint, nCallsToday) == 62 && offsetof(MyAppoint, szLastQuestion) == 64 &&
                  offsetof(MyAppoint, szComment) == 95 && offsetof(MyAppoint, nUnused) == 116,
              "MyAppoint fields");
enum : int { MYAPPOINT_KEY_BYTES = 40, MYAPPOINT_DETAIL_BYTES = 76 };

// Room for at least 100 more rows in the partial serial list; -1 after message 102.
int SerialAddPart(HWND hwnd, DDS* dds);
// Locks and reads the partial record of the current key: 0 locked and read; -1 the key's serial is 0;
// -2 not locked; -3 not read; -4 a finished partial; -5 a faulty record.
int PartialRecordLoad(HWND hwnd, DDS* dds);
// A copy of the partial serial list's rows (none without the list).
std::vector<SerialItem> SerialPartRows(DDS* dds);
// The row of the partial serial list holding the serial (or, when byPhone, the telephone key); -1.
int SerialFindPart(DDS* dds, int64_t value, bool byPhone);
// Appends an appointment item (key part and detail part); -1 after message 102.
int MyAppointsAdd(HWND hwnd, DDS* dds, const MyAppoint* item);
// Percentage of the questionnaire's questions up to the named entry; 0 when it cannot be worked out.
double PercentCompleted(DDS* dds, const char* name);

// Opens the partial file (creating it when asked) and closes it (flushed when asked).
int PartialFileOpen(HWND hwnd, DDS* dds, int create);
int PartialFileClose(HWND hwnd, DDS* dds, int flush);
// The partial serial list: scanned from the file, a row inserted for the current key, a row deleted.
int SerialScanPart(HWND hwnd, DDS* dds);
int SerialInsertPart(HWND hwnd, DDS* dds);
int SerialDeletePart(HWND hwnd, DDS* dds, int row);
