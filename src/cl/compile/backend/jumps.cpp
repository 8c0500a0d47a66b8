// Forward jumps of the compiler: their origins and destinations, with the format set in force at
// each destination.
#include "cl/compile/backend/jumps.h"

#include <cstdio>

#include "cl/compile/backend/emit.h"
#include "cl/compile/formats.h"
#include "cl/compile/listing.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_messages.h"

namespace {

bool Listing() {
    return FMT(FMT_OBJ) != 0 && RT()->hList != INVALID_HANDLE_VALUE;
}

int* SlotOf(int slot) {
    rtcomm* rt = RT();
    int level = rt->nIfLevel < 0 ? 0 : rt->nIfLevel >= RT_IF_LEVELS ? RT_IF_LEVELS - 1 : rt->nIfLevel;
    if (slot == -1) return &rt->nBranchSlot[level];
    if (slot == -2) return &rt->nEndSlot[level];
    if (slot >= 0 && slot < RT_SLOTS) return &rt->nSlot[slot];
    return nullptr;
}

int Fail(int n) {
    rterror(n);
    RT()->nError = (int16_t)n;
    return n;
}

int NewDestination() {
    rtcomm* rt = RT();
    if (rt->nDests >= RT_MAX_JUMPS) return -Fail(21);
    if (rtcommit(rt->lpDests, &rt->nDestBytes, (rt->nDests + 1) * 4, 256 * 4) != 0) {
        MessageTextCL(RunBoxOwner(RUN()), 102, "rtposi (dest)", 0x30);
        return -Fail(21);
    }
    rt->lpDests[rt->nDests++] = 0;
    return rt->nDests;
}

} // namespace

int rtposi(int opcode, int mode, int slot) {
    rtcomm* rt = RT();
    int* held = SlotOf(slot);
    if (held == nullptr) return Fail(23);
    if (mode == 1) {
        int dest = slot < 0 ? *held : 0;
        if (dest == 0) {
            dest = NewDestination();
            if (dest < 0) return -dest;
            *held = dest;
        }
        if (dest <= 0 || dest > rt->nDests) return Fail(23);
        if (rt->nJumps >= RT_MAX_JUMPS) return Fail(21);
        if (rtcommit(rt->lpJumps, &rt->nJumpBytes, (rt->nJumps + 1) * 8, 256 * 8) != 0) {
            MessageTextCL(RunBoxOwner(RUN()), 102, "rtposi (orig)", 0x30);
            return Fail(21);
        }
        rt->lpJumps[2 * rt->nJumps] = rt->nCodePos + 1;
        rt->lpJumps[2 * rt->nJumps + 1] = dest;
        ++rt->nJumps;
        return OBJECT1(opcode, 0);
    }
    int dest = *held;
    *held = 0;
    if (dest <= 0 || dest > rt->nDests) return Fail(23);
    if (rt->lpDests[dest - 1] != 0) return Fail(24);
    rt->lpDests[dest - 1] = rt->nCodePos;
    if (slot != 1) rtfmtx();
    if (Listing()) {
        char line[60];
        snprintf(line, sizeof line, "         Internal label%9ld", (long)dest);
        rtlistline(line);
    }
    return 0;
}
