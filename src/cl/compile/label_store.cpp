// Label position store: named labels, their destinations and the GOTO references to them.
#include "cl/compile/label_store.h"

#include <cstring>

#include "cl/compile/rtcomm.h"
#include "cl/run/cl_messages.h"
#include "cl/run/work_store.h"
#include "common/messages.h"

namespace {

// Keeps label names, destinations and GOTO references by number, in RAM up to fixed limits and
// beyond them in a temporary file. RTPOSD is the entry for all actions; Names allocates the name
// table on first use and Spill opens the file on the first write past a limit. Names overflow
// after RT_LABELS_RAM, destinations and references after RT_LABEL_SLOTS, each counted from its own
// limit. They share the slots: name at offset 0, destination at 8, reference at 12.
const int kSlot = 24; // bytes of one spill slot on unit 47

// Slots and file positions both count from 1: slot 1 starts at 1, slot 2 at 25.
int32_t SlotPos(int32_t k) {
    return (k - 1) * kSlot + 1;
}

// Opens the file once; a failed open stops the run, and the caller must then leave without
// writing.
bool Spill() {
    rtcomm* rt = RT();
    if (rt->bLabelSpill) return true;
    if (FLOPEN(lpads, UNIT_LABELS, " ", 1, FL_TEMPORARY) != 0) {
        RUN()->nStop = CL_FAILED;
        return false;
    }
    rt->bLabelSpill = 1;
    RunListLine(RUN(), LIST_SUMMARY, "Disk file being used for labels");
    return true;
}

bool Names() {
    rtcomm* rt = RT();
    if (rt->lpLabelNames != nullptr) return true;
    rt->hglbLabels = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)RT_LABELS_RAM * 8);
    if (rt->hglbLabels != nullptr) rt->lpLabelNames = static_cast<char*>(GlobalLock(rt->hglbLabels));
    if (rt->lpLabelNames == nullptr) {
        ShowMessageBox(nullptr, "Out of memory", "CL RTPOSD", MB_OK | MB_ICONWARNING);
        RUN()->nStop = CL_FAILED;
        return false;
    }
    if (RUN()->bInfo) ListLongCL(nullptr, LIST_NORMAL, "Labels in RAM", RT_LABELS_RAM);
    return true;
}

// Gives exactly 8 characters with no terminator; a spilled name that cannot be read comes back as
// blanks.
void GetName(int32_t n, char* name) {
    rtcomm* rt = RT();
    int32_t next = 0;
    if (n <= RT_LABELS_RAM)
        memcpy(name, rt->lpLabelNames + (n - 1) * 8, 8);
    else if (!rt->bLabelSpill ||
             flgetchars(lpads, UNIT_LABELS, SlotPos(n - RT_LABELS_RAM), name, 8, &next) != 0)
        memset(name, ' ', 8);
}

// The RAM array is indexed by n itself, unlike the name table, which uses n - 1. Without a spill
// file the answer is 0.
int32_t GetDest(int32_t n) {
    rtcomm* rt = RT();
    if (n <= RT_LABEL_SLOTS) return rt->nLabelDest[n];
    int32_t value = 0, next = 0;
    if (rt->bLabelSpill) flgetlongs(lpads, UNIT_LABELS, SlotPos(n - RT_LABEL_SLOTS) + 8, &value, 1, &next);
    return value;
}

} // namespace

void RTPOSD(int action, int32_t* number, char* name, int32_t* result) {
    rtcomm* rt = RT();
    // Handled before the stop test, so memory and file are released after a failed compilation
    // too.
    if (action == -1) {
        if (rt->hglbLabels != nullptr) {
            GlobalUnlock(rt->hglbLabels);
            GlobalFree(rt->hglbLabels);
        }
        rt->hglbLabels = nullptr;
        rt->lpLabelNames = nullptr;
        if (rt->bLabelSpill) flclose(lpads, UNIT_LABELS);
        rt->bLabelSpill = 0;
        return;
    }
    if (RtStopped() || !Names()) return;
    int32_t next = 0;
    switch (action) {
    case 0:
        GetName(*number, name);
        *result = GetDest(*number);
        break;
    case 1: {
        *number = 0;
        *result = 0;
        char other[8];
        // All 8 bytes are compared, so the name must be padded as it was when stored. The lowest
        // matching number wins; 0 means not found.
        for (int32_t n = 1; n <= rt->nLabels; ++n) {
            GetName(n, other);
            if (memcmp(other, name, 8) == 0) {
                *number = n;
                *result = GetDest(n);
                break;
            }
        }
        break;
    }
    case 2: {
        int32_t n = *number;
        // Opening the file before either half is stored means a failed open leaves the label
        // unchanged.
        if (n > RT_LABELS_RAM || n > RT_LABEL_SLOTS)
            if (!Spill()) return;
        if (n <= RT_LABELS_RAM)
            memcpy(rt->lpLabelNames + (n - 1) * 8, name, 8);
        else
            flputchars(lpads, UNIT_LABELS, SlotPos(n - RT_LABELS_RAM), name, 8, &next);
        if (n <= RT_LABEL_SLOTS)
            rt->nLabelDest[n] = *result;
        else
            flputlongs(lpads, UNIT_LABELS, SlotPos(n - RT_LABEL_SLOTS) + 8, result, 1, &next);
        break;
    }
    case 3: {
        int32_t r = *number;
        int32_t v[3] = {0, 0, 0};
        if (r <= RT_LABEL_SLOTS)
            memcpy(v, rt->nRef[r], sizeof v);
        else if (rt->bLabelSpill)
            flgetlongs(lpads, UNIT_LABELS, SlotPos(r - RT_LABEL_SLOTS) + 12, v, 3, &next);
        result[0] = v[0];
        result[1] = v[1];
        *number = v[2];
        break;
    }
    case 4: {
        // The caller raises nRefs first; this action only fills the entry it points to. The order
        // is label, source line, code word, which action 3 relies on.
        int32_t r = rt->nRefs;
        int32_t v[3] = {*number, rtsourceline(), result[0]};
        if (r <= RT_LABEL_SLOTS) {
            memcpy(rt->nRef[r], v, sizeof v);
        } else {
            if (!Spill()) return;
            flputlongs(lpads, UNIT_LABELS, SlotPos(r - RT_LABEL_SLOTS) + 12, v, 3, &next);
        }
        break;
    }
    default:
        break;
    }
}
