// Empty operations of the modules this build does not contain; see absent_modules.h.
#include "datawindow/absent_modules.h"

// The parameters stay unnamed because none is read; DDS is only forward-declared in the header, so
// its members could not be reached here.
int SampleIndexBuild(HWND, DDS*) {
    return -1;
}
void GlobalSettingsDialog(HWND, int) {}
void EasyTables(HWND) {}
int ApplyFilterToEntries(HWND, int) {
    return -1;
}
int CopyEntries(HWND) {
    return -1;
}
int DeleteEntries(HWND, int) {
    return -1;
}
int PasteEntries(HWND, int) {
    return -1;
}
// The one int result here that is 0 and not -1, so a caller that tests for -1 does not stop at
// this call.
int ExportData(HWND, int) {
    return 0;
}
// Neither text buffer is written: after the -1, condition and description still hold whatever the
// caller had put there.
int FilterBuild(HWND, int, int, int, int, char*, char*) {
    return -1;
}
void ImportCSV(HWND, HINSTANCE, const char*) {}
void TablesFile(HWND, int, const char*) {}
void ExportPortableCSV(HWND, DDS*) {}
void ProjectSettingsDialog(HWND) {}
void QuickTables(HWND) {}
int RandomQuestionOrder(HWND) {
    return -1;
}
void AppointmentList(HWND) {}
void VovevFileSetup(HWND, int) {}
void QuotaCommand(HWND, int) {}
void SampleCommand(HWND, int) {}
void SerialHistory(HWND, int) {}
int UpdateEntryTextFromCSV(HWND) {
    return -1;
}
int OutputEntryTextToCSV(HWND) {
    return -1;
}
void UpdateFromCSV(HWND) {}
int ListData(HWND, int, int, const char*) {
    return -1;
}
int InsertEntry(HWND, int) {
    return -1;
}
void RenumberEntries(HWND) {}
int SaveProject(HWND) {
    return -1;
}
int UpdateEntry(HWND) {
    return -1;
}
void MakeReportFile(HWND) {}
// The request is left exactly as passed in, so no field of it can be read as a result.
int WriteReportScript(HWND, ReportRequest*, int) {
    return -1;
}
