// Stand-in for the call notes, which this build does not contain: each takes its callers' arguments, does
// nothing and gives the fixed result its callers rely on.
#include "telephone/call_notes.h"

// CallNotesUpdate: no call notes are kept.
int CallNotesUpdate(HWND, DDS*, int) {
    return 0;
}
