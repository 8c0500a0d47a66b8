#include "support/box_host.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/messages.h"

namespace {
BoxHost* g_current = nullptr;

const char* Unexpected(const char* text, unsigned type) {
    ADD_FAILURE() << "Unexpected message box (type " << type << "): " << text;
    return "C";
}

void CaptureLine(const char* line) {
    CapturedOutputLines().push_back(line);
}

} // namespace

void InstallTestHost() {
    SetHostCallbacks(CaptureLine, [](const char* t, UINT ty) { return BoxHost::Answer(t, ty); });
}

std::vector<std::string>& CapturedOutputLines() {
    static std::vector<std::string> lines;
    return lines;
}

// Hosts alive, the latest last: a host made inside another gives the boxes back to it when it ends.
static std::vector<BoxHost*>& Hosts() {
    static std::vector<BoxHost*> hosts;
    return hosts;
}

BoxHost::BoxHost(std::vector<std::string> replies) : replies_(std::move(replies)) {
    Hosts().push_back(this);
    g_current = this;
}

BoxHost::~BoxHost() {
    std::vector<BoxHost*>& hosts = Hosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    g_current = hosts.empty() ? nullptr : hosts.back();
}

const char* BoxHost::Answer(const char* text, unsigned type) {
    if (g_current == nullptr) return Unexpected(text, type);
    BoxHost& h = *g_current;
    h.seen_.push_back({text, type, HostBoxTitle(), GetCurrentThreadId()});
    if (h.next_ >= h.replies_.size()) return Unexpected(text, type);
    h.last_ = h.replies_[h.next_++];
    return h.last_.empty() ? nullptr : h.last_.c_str();
}
