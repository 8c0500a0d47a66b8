// Stand-ins for the sample index, its status and the choice of a record and its numbers, which this
// build does not contain: each takes its callers' arguments, does nothing and gives the fixed result its
// callers rely on.
#include "telephone/sample_select.h"
#include "telephone/sample_status.h"

// Sample index and status: nothing is written.
int SampleIndexLock(HWND, DDS*) {
    return 0;
}
int SampleIndexUnlock(HWND, DDS*) {
    return 0;
}
int SampleIndexWrite(HWND, DDS*) {
    return 0;
}
int SampleStatusWrite(HWND, DDS*, int) {
    return 0;
}
int SampleRecordSave(HWND, DDS*) {
    return 0;
}

// RecordRetrieveBySerial: nothing is retrieved from the partial file or the sample.
int RecordRetrieveBySerial(HWND, DDS*, int64_t) {
    return 0;
}

// TelNumCount: the record's numbers are counted without choosing a position.
int TelNumCount(DDS* dds) {
    int n = 0;
    for (const char* number : dds->szTelNums)
        if (number[0] != 0) ++n;
    return n;
}

// TelNumsToRecord: the record keeps the numbers it has.
void TelNumsToRecord(HWND, DDS*) {}
