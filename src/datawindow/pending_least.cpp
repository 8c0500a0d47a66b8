// LEAST FORMS of data-window routines whose own module is not in the tree yet. Each module removes its
// routines from here when it lands.
#include <windows.h>

// TrellanCodeListBuild, TrellanOfferedCode, TrellanCodeText: without the Trellan link no codes are offered.
#include <cstring>
#include "telephone/dialers/trellan.h"
int TrellanCodeListBuild() {
    return 0;
}
int TrellanOfferedCode(int) {
    return 0;
}
int TrellanCodeText(int, char* text) {
    strcpy(text, "Unknown");
    return 0;
}

// PartialFileClose: closes the partial file's handle.
#include "telephone/partial_file.h"
int PartialFileClose(HWND, DDS* dds, int flush) {
    if (dds->hPartialFile != nullptr && dds->hPartialFile != INVALID_HANDLE_VALUE) {
        if (flush) FlushFileBuffers(dds->hPartialFile);
        CloseHandle(dds->hPartialFile);
    }
    dds->hPartialFile = INVALID_HANDLE_VALUE;
    return 0;
}

// Trellan link, TCP dialler and TAPI: no dialler here; the extension file is missing.
#include "telephone/dialers.h"
int TrellanReadExtension(HWND, DDS*) {
    return -2;
}
int TrellanStart(HWND, DDS*) {
    return -1;
}
int TrellanHangUp(HWND, DDS*) {
    return 0;
}
int TrellanComplete(HWND, DDS*, const char*) {
    return 0;
}
int DiallerInit(HWND, DDS*) {
    return -1;
}
int DiallerStart(HWND, DDS*) {
    return -1;
}
int DiallerHangUp(HWND, DDS*, const char*) {
    return 0;
}
int DiallerClose(HWND, DDS*) {
    return 0;
}
int TapiCall(HWND, DDS*, int) {
    return 0;
}

// Sample index and status: nothing is written.
#include "telephone/sample_status.h"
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

// CallNotesUpdate: no call notes are kept.
#include "telephone/call_notes.h"
int CallNotesUpdate(HWND, DDS*, int) {
    return 0;
}

// PercentCompleted: the share reached is not worked out.
double PercentCompleted(DDS*, const char*) {
    return 0;
}

// RecordRetrieveBySerial: nothing is retrieved from the partial file or the sample.
#include "telephone/sample_select.h"
int RecordRetrieveBySerial(HWND, DDS*, int64_t) {
    return 0;
}

// DialCurrentNumber, DataDialNumber: no number is dialled.
#include "telephone/call_dialog.h"
int DialCurrentNumber(HWND, DDS*) {
    return -1;
}
INT_PTR CALLBACK DataDialNumber(HWND hdlg, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) EndDialog(hdlg, -1);
    return FALSE;
}

// TelNumCount: the record's numbers are counted without choosing a position.
#include "telephone/sample_select.h"
int TelNumCount(DDS* dds) {
    int n = 0;
    for (const char* number : dds->szTelNums)
        if (number[0] != 0) ++n;
    return n;
}

// ViewEntryDetails: no entry report is written.
#include "questionnaire/reports.h"
void ViewEntryDetails(int, const char*) {}

// ChoosePrintStyle: there is no print style dialog yet.
#include "common/settings.h"
void ChoosePrintStyle(HWND) {}

// DiallerFinished: no dialler, so no call-end information.
#include "telephone/dialers.h"
int DiallerFinished(HWND, DDS*, const char*, char* text, int size) {
    if (size > 0) text[0] = 0;
    return 0;
}

// TelNumsToRecord: the record keeps the numbers it has.
#include "telephone/sample_select.h"
void TelNumsToRecord(HWND, DDS*) {}
