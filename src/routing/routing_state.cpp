// The per-record routing fields kept beside the session record.
#include <map>
#include <memory>

#include "routing/conditions_eval.h"

namespace {
std::map<const DDS*, std::unique_ptr<RoutingState>>& States() {
    static std::map<const DDS*, std::unique_ptr<RoutingState>> states;
    return states;
}
} // namespace

RoutingState* RoutingOf(DDS* dds) {
    auto& slot = States()[dds];
    if (!slot) {
        slot = std::make_unique<RoutingState>();
        slot->nPendingQuotaItem = -1;
        slot->nIneligibleItem = -1;
        slot->bRemainder = 1;
    }
    return slot.get();
}

void RoutingForget(DDS* dds) {
    States().erase(dds);
}
