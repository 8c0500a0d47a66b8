#include "telephone/dialers/dialler_view.h"

#include <string>

namespace {
std::string g_status, g_message;
}

void DiallerViewStatus(DDS* dds, const char* text) {
    g_status = text != nullptr ? text : "";
    const DiallerView& view = CallFlowOf(dds)->view;
    if (view.pfnStatus != nullptr) view.pfnStatus(dds, g_status.c_str());
}

void DiallerViewMessage(DDS* dds, const char* text) {
    g_message = text != nullptr ? text : "";
    const DiallerView& view = CallFlowOf(dds)->view;
    if (view.pfnMessage != nullptr) view.pfnMessage(dds, g_message.c_str());
}

const char* DiallerStatusText() {
    return g_status.c_str();
}

const char* DiallerMessageText() {
    return g_message.c_str();
}
