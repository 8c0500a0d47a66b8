// Stand-ins for the diallers (Trellan link, TCP dialler, TAPI), which this build does not contain:
// each takes its callers' arguments, does nothing and gives the fixed result its callers rely on.
#include "telephone/dialers.h"

// Trellan link, TCP dialler and TAPI: no dialler here; the extension file is missing.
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

// Trellan and TCP dialling: no dialler here, so the dial is refused.
int TrellanDial(HWND, DDS*) {
    return -1;
}
int DiallerDial(HWND, DDS*, const char*) {
    return -1;
}

// DiallerFinished: no dialler, so no call-end information.
int DiallerFinished(HWND, DDS*, const char*, char* text, int size) {
    if (size > 0) text[0] = 0;
    return 0;
}
