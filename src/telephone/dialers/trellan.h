// The Trellan dialler link: the link program TrellanLink.exe is run from the program folder and talks
// to this program over the named pipe \\.\pipe\VeltoTrellan<suffix>. The data-window calls are in
// telephone/dialers.h.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "records/session.h"

struct TrellanCode {
    int32_t nCode;
    char szText[51];
    int32_t nKind; // 1 N, 2 O, 3 M, 0 other
};

struct TrellanLink {
    HANDLE hPipe = INVALID_HANDLE_VALUE;
    HANDLE hProcess = nullptr;
    DWORD nProcessId = 0;
    char szSuffix[20] = "";
    char szExtension[21] = "";
    TrellanCode codes[110] = {};
    int nCodes = 0;
    int32_t offered[100] = {};
    int nOffered = 0;
    int bCompletionSent = 0;
    int nCodeSituation = 0;
    int64_t nCallSerial = 0;
    int nCallKind = 0; // 1 ready, 2 preview
    int nLogoffWait = 0, nReadyWait = 0, nDialWait = 0, nConnectWait = 0;
    int nReadyWaitTotal = 0; // ready waits already reported to the start dialog
    int bConnected = 0;
    int bCallStartRecorded = 0;
    SYSTEMTIME callStart = {};
    int nReadFailures = 0;
    HWND hwndData = nullptr;
};

// The link of this process.
TrellanLink& TrellanLinkOf();

// Builds the list of completion codes offered for the current call; how many there are.
int TrellanCodeListBuild();
// The number of offered code i (from 0).
int TrellanOfferedCode(int i);
// The text of a completion code ("Unknown" for a code not on the list).
int TrellanCodeText(int code, char* text);
// Position of the current completion code among the offered codes, or -1.
int TrellanCodeIndex(DDS* dds);
// Kind of a code (1 N, 2 O, 3 M; 0 unknown or other).
int TrellanAppointmentCode(int code);
// The call situation the offered codes are chosen for: 1 appointment, 2 failed contact, 0 all.
void TrellanCodeSituation(int situation);

int TrellanRunLink(HWND hwnd, DDS* dds);
// Creates the pipe (one instance, local clients, this user and SYSTEM only); 0 or -1.
int TrellanPipeCreate(HWND hwnd, DDS* dds);
// Waits up to tries seconds for the link program to connect; a client that is not the started link is
// disconnected unread. 0 connected, -1 not.
int TrellanPipeConnect(HWND hwnd, DDS* dds, int tries);
int TrellanPipeServe(HWND hwnd, DDS* dds);
int TrellanTimerStart(HWND hwnd, DDS* dds);
void CALLBACK TrellanTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

int TrellanLogon(HWND hwnd, DDS* dds);
int TrellanReady(HWND hwnd, DDS* dds);
int TrellanUnready(HWND hwnd, DDS* dds);
int TrellanPreview(HWND hwnd, DDS* dds, int64_t serial, const char* number);
int TrellanSamplePoint(HWND hwnd, DDS* dds, int point, int code);
int TrellanLogoff(HWND hwnd, DDS* dds);
int TrellanSend(HWND hwnd, DDS* dds, const std::string& text);
// 1 a message was handled, 0 none waiting, -1 a read failure.
int TrellanReceive(HWND hwnd, DDS* dds);
// Acts on one received message text; -1 when it was dropped.
int TrellanHandle(HWND hwnd, DDS* dds, const std::string& text);

void TrellanStatus(DDS* dds, const char* text);
void TrellanNote(DDS* dds, const char* text, const char* title);
// Closes the pipe and the process handle (the link program is not ended).
void TrellanLinkClose();
