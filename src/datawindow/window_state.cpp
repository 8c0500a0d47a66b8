// The data window's fields kept with the session record.
#include "datawindow/window_state.h"

namespace {
// Gives each session its window block, made on first request and stored in the session record with
// the function that deletes it. A null session gets one shared block that is kept while the
// program runs.
DataWindowState* NewWindowState() {
    DataWindowState* w = new DataWindowState();
    // Zero would mean black, so the mark for no colour has to be set.
    w->crInstruction = CLR_INVALID;
    w->nGapY = 2;
    w->nGapX = 4;
    return w;
}
} // namespace

DataWindowState* DataWindowOf(DDS* dds) {
    if (dds == nullptr) {
        static DataWindowState* none = NewWindowState();
        return none;
    }
    SessionPart& part = dds->parts[SESSION_WINDOW];
    if (part.state == nullptr) {
        part.state = NewWindowState();
        part.release = [](void* state) { delete static_cast<DataWindowState*>(state); };
    }
    return static_cast<DataWindowState*>(part.state);
}

void DataWindowForget(DDS* dds) {
    SessionPartFree(dds, SESSION_WINDOW);
}
