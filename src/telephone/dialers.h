// The diallers seen from the data window: the Trellan link, the TCP dialler and TAPI line dialling.
#pragma once
#include <windows.h>

#include "records/session.h"

// Trellan link: the extension file (-2 when it does not exist), start, hang-up and completion.
int TrellanReadExtension(HWND hwnd, DDS* dds);
int TrellanStart(HWND hwnd, DDS* dds);
int TrellanHangUp(HWND hwnd, DDS* dds);
int TrellanComplete(HWND hwnd, DDS* dds, const char* note);
// Dial: the record key's serial and the number to dial to the Trellan link, or the number to the TCP
// dialler; below 0 when refused.
int TrellanDial(HWND hwnd, DDS* dds);
int DiallerDial(HWND hwnd, DDS* dds, const char* number);
// TCP dialler: Windows Sockets start, the start, hang-up and close messages.
int DiallerInit(HWND hwnd, DDS* dds);
int DiallerStart(HWND hwnd, DDS* dds);
int DiallerHangUp(HWND hwnd, DDS* dds, const char* number);
// Asks the dialler for a call and waits for the number it dialled; 0, or -1 after its box.
int DiallerReady(HWND hwnd, DDS* dds, char* number, int size);
int DiallerClose(HWND hwnd, DDS* dds);
// Tells the dialler the call is finished; its call-end information (length, 0 none, -1 failure).
int DiallerFinished(HWND hwnd, DDS* dds, const char* number, char* text, int size);
// TAPI line dialling; operation 5 hangs up, 9 shuts the line down.
int TapiCall(HWND hwnd, DDS* dds, int operation);
