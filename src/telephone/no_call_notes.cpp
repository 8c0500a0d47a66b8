// Stand-ins for the call notes and the share of a partial record reached, which this build does not
// contain: each takes its callers' arguments, does nothing and gives the fixed result its callers rely on.
#include "telephone/call_notes.h"
#include "telephone/partial_file.h"

// CallNotesUpdate: no call notes are kept.
int CallNotesUpdate(HWND, DDS*, int) {
    return 0;
}

// PercentCompleted: the share reached is not worked out.
double PercentCompleted(DDS*, const char*) {
    return 0;
}
