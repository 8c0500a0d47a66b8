// Stand-in for TAPI line dialling, which this build does not contain: it takes its callers' arguments,
// does nothing and gives the fixed result its callers rely on.
#include "telephone/dialers.h"

int TapiCall(HWND, DDS*, int) {
    return 0;
}
