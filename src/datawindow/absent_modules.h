// Operations of modules that this build does not contain: each takes its callers' arguments, does
// nothing and gives the fixed result its callers rely on (-1: the caller ends its command).
#pragma once
#include <windows.h>

struct DDS;
struct ReportRequest;

int SampleIndexBuild(HWND hwnd, DDS* session);
void GlobalSettingsDialog(HWND hwnd, int which);
void EasyTables(HWND hwnd);
int ApplyFilterToEntries(HWND hwnd, int mode);
int CopyEntries(HWND hwnd);
int DeleteEntries(HWND hwnd, int mode);
int PasteEntries(HWND hwnd, int special);
int ExportData(HWND hwnd, int command);
int FilterBuild(HWND hwnd, int mode, int lastEntry, int a, int b, char* condition, char* description);
void ImportCSV(HWND hwnd, HINSTANCE hInstance, const char* projectPath);
void TablesFile(HWND hwnd, int create, const char* startDir);
void ExportPortableCSV(HWND hwnd, DDS* session);
void ProjectSettingsDialog(HWND hwnd);
void QuickTables(HWND hwnd);
int RandomQuestionOrder(HWND hwnd);
void AppointmentList(HWND hwnd);
void VovevFileSetup(HWND hwnd, int which);
void QuotaCommand(HWND hwnd, int command);
void SampleCommand(HWND hwnd, int command);
void SerialHistory(HWND hwnd, int command);
int UpdateEntryTextFromCSV(HWND hwnd);
int OutputEntryTextToCSV(HWND hwnd);
void UpdateFromCSV(HWND hwnd);
int ListData(HWND hwnd, int which, int corvane, const char* projectPath);
int InsertEntry(HWND hwnd, int kind);
void RenumberEntries(HWND hwnd);
int SaveProject(HWND hwnd);
int UpdateEntry(HWND hwnd);
void MakeReportFile(HWND hwnd);
int WriteReportScript(HWND hwnd, ReportRequest* request, int flag);
