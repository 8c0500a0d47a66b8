// TAPI line dialling on this station's own line. The data-window call is TapiCall in telephone/dialers.h.
#pragma once
#include <windows.h>
#include <tapi.h>

#include <cstdint>
#include <string>

#include "records/session.h"

struct TapiLineResult {
    int32_t
        nResult; // 1 no version, 11 no capabilities, 12 not a voice line, 31 not opened, 91 chosen; -1 end
    LONG nError;
    DWORD nVersion;
};

struct TapiState {
    HLINEAPP hApp = 0;
    HLINE hLine = 0;
    HCALL hCall = 0;
    DWORD nLines = 0, nVersion = 0;
    TapiLineResult results[1001] = {};
    int nCallResult = 0; // 0 none yet, 1 the request failed, 2 the call progressed
    LONG nCallRequest = 0, nDropRequest = 0, nError = 0;
    int nDropState = 0;
    int nFinalState = 0;
    int bStop = 0;
    int nCallsMade = 0;
    DWORD nAnswerWait = 20000; // ms waited for the call to progress; twice that for operation 2
};

TapiState& TapiStateOf();
// The text of a line result.
const char* TapiLineResultText(int result);
void CALLBACK TapiLineCallback(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1,
                               DWORD_PTR param2, DWORD_PTR param3);
void TapiStatus(DDS* dds, const char* text);
// A row of DATALINESSHOW: line number, result text, the TAPI error when there was one, the version.
std::string TapiLineRowText(int line, const TapiLineResult& result);
// DATALINESSHOW: the lines tried by the last dial.
INT_PTR CALLBACK DialogLinesShow(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
