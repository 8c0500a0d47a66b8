// The per-record routing fields kept with the session record.
#include "routing/routing_state.h"

namespace {
RoutingState* NewRoutingState() {
    RoutingState* rs = new RoutingState();
    rs->nPendingQuotaItem = -1;
    rs->nIneligibleItem = -1;
    rs->bRemainder = 1;
    return rs;
}
} // namespace

RoutingState* RoutingOf(DDS* dds) {
    if (dds == nullptr) {
        // Calls with a null record all share this one state, so what one writes the next one
        // reads; it is never freed.
        static RoutingState* none = NewRoutingState();
        return none;
    }
    SessionPart& part = dds->parts[SESSION_ROUTING];
    if (part.state == nullptr) {
        part.state = NewRoutingState();
        // The release function receives an untyped pointer, and delete needs the cast back to run
        // the right destructor.
        part.release = [](void* state) { delete static_cast<RoutingState*>(state); };
    }
    return static_cast<RoutingState*>(part.state);
}

void RoutingForget(DDS* dds) {
    SessionPartFree(dds, SESSION_ROUTING);
}
