#include "datawindow/window_state.h"

#include <map>
#include <memory>

namespace {
std::map<const DDS*, std::unique_ptr<DataWindowState>>& States() {
    static std::map<const DDS*, std::unique_ptr<DataWindowState>> states;
    return states;
}
} // namespace

DataWindowState* DataWindowOf(DDS* dds) {
    auto& slot = States()[dds];
    if (!slot) {
        slot = std::make_unique<DataWindowState>();
        slot->crInstruction = CLR_INVALID;
        slot->nGapY = 2;
        slot->nGapX = 4;
    }
    return slot.get();
}

void DataWindowForget(DDS* dds) {
    States().erase(dds);
}
