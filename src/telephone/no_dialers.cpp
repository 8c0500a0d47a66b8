// Stand-ins for the diallers (Trellan link, TAPI), which this build does not contain:
// each takes its callers' arguments, does nothing and gives the fixed result its callers rely on.
#include "telephone/dialers.h"

// Trellan link and TAPI: no dialler here; the extension file is missing.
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
int TapiCall(HWND, DDS*, int) {
    return 0;
}

// Trellan dialling: no dialler here, so the dial is refused.
int TrellanDial(HWND, DDS*) {
    return -1;
}
