// The table-cell cache over the .ITF.
#include "cl/run/itf_cache.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "cl/run/cl_messages.h"
#include "cl/run/internal_files.h"
#include "common/ads.h"
#include "common/file_bytes.h"
#include "common/numbers.h"

namespace {

// Holds pages of the .ITF in memory slots and gives access to numbers at 1-based word positions
// through registers in the cache structure. A page may lie only in slots whose number has the same
// remainder by 4, so a lookup searches a quarter of them. Slot states are 0 for empty, 1 for the
// same as the file and 2 for changed. ItfCacheSetUp comes first, then ItfCacheAccess, and
// ItfCacheFlush last, since changed pages otherwise reach the file only when their slot is reused
// or a later page is written.
void Report(int n, const char* label) {
    ReportErrorCL(nullptr, n, label, (int)strlen(label));
}

// Also marks the run as failed through nStop, which Report alone does not.
void Fail(clvars* run, int n, const char* label) {
    Report(n, label);
    if (run != nullptr) run->nStop = CL_FAILED;
}

int64_t PageOffset(int32_t page) {
    // Widened before multiplying, so that offsets beyond 2 GB do not overflow.
    return ITF_HEADER_SIZE + (int64_t)page * ITF_PAGE_SIZE;
}

BYTE* SlotBytes(ITFCACHE* c, int32_t slot) {
    return c->lpSlots + (size_t)slot * ITF_PAGE_SIZE;
}

// Writes page `page` from `data` (zero page when null), growing the highest page present.
bool PutPage(ITFCACHE* c, int32_t page, const BYTE* data) {
    static const BYTE zeros[ITF_PAGE_SIZE] = {};
    if (!WriteAllBytesAt(c->hFile, PageOffset(page), data != nullptr ? data : zeros, ITF_PAGE_SIZE))
        return false;
    ++c->nPageWrites;
    // Rewriting an earlier page leaves the mark alone; it only rises.
    if (page > c->nHighest) c->nHighest = page;
    return true;
}

int32_t SlotOfPage(ITFCACHE* c, int32_t page) {
    for (int32_t s = page % 4; s < c->nSlots; s += 4)
        if (c->lpPage[s] == page) return s;
    return -1;
}

// Brings the file up to page P contiguously: cached pages between are written, zero pages fill
// the rest. Then writes the slot's page.
bool WriteBack(ITFCACHE* c, clvars* run, int32_t slot) {
    // With pages up to 2 in the file, 4 cached and 7 to be written, the loop writes 3 as zeros, 4
    // from its slot, then 5 and 6 as zeros, and 7 follows. Load relies on there being no gaps: it
    // reads every page up to nHighest from the file.
    const int32_t target = c->lpPage[slot];
    while (target > c->nHighest + 1) {
        int32_t lowest = -1, lowestSlot = -1;
        for (int32_t s = 0; s < c->nSlots; ++s) {
            const int32_t p = c->lpPage[s];
            if (p > c->nHighest && p < target && (lowest < 0 || p < lowest)) {
                lowest = p;
                lowestSlot = s;
            }
        }
        const int32_t upto = lowest >= 0 ? lowest : target;
        for (int32_t p = c->nHighest + 1; p < upto; ++p)
            if (!PutPage(c, p, nullptr)) {
                Fail(run, 262, ".ITF cache");
                return false;
            }
        if (lowestSlot >= 0) {
            if (!PutPage(c, lowest, SlotBytes(c, lowestSlot))) {
                Fail(run, 262, ".ITF cache");
                return false;
            }
            // Now the same as the file, so it is not written again unless it changes.
            c->lpState[lowestSlot] = 1;
        }
    }
    if (!PutPage(c, target, SlotBytes(c, slot))) {
        Fail(run, 262, ".ITF cache");
        return false;
    }
    c->lpState[slot] = 1;
    return true;
}

int32_t Load(ITFCACHE* c, clvars* run, int32_t page, bool info) {
    const int32_t home = page % 4;
    if (--c->nClock <= 0) {
        c->nClock = ITF_CLOCK_START;
        for (int32_t s = 0; s < c->nSlots; ++s)
            c->lpStamp[s] = ITF_CLOCK_START - 1 - s;
    }
    int32_t victim = -1;
    for (int32_t s = home; s < c->nSlots; s += 4) {
        if (c->lpPage[s] < 0) {
            victim = s;
            break;
        }
        // nClock counts down, so until it starts over a higher stamp marks a page used longer ago.
        // On equal stamps the lower page goes.
        if (victim < 0 || c->lpStamp[s] > c->lpStamp[victim] ||
            (c->lpStamp[s] == c->lpStamp[victim] && c->lpPage[s] < c->lpPage[victim]))
            victim = s;
    }
    if (victim < 0) {
        Fail(run, 433, "ITF CACHE (A)");
        return -1;
    }
    // The changed page must reach the file before its slot is filled anew, or its values would be
    // lost.
    if (c->lpPage[victim] >= 0 && c->lpState[victim] == 2) {
        if (!WriteBack(c, run, victim)) return -1;
    }
    if (c->lpPage[victim] >= 0 && info && run != nullptr)
        RunListLong(run, LIST_DETAIL, "Reusing table slot", victim);
    BYTE* bytes = SlotBytes(c, victim);
    if (page > c->nHighest) {
        memset(bytes, 0, ITF_PAGE_SIZE);
        // The page is not in the file yet, so it starts as zeros and counts as changed to make
        // sure it gets written.
        c->lpState[victim] = 2;
    } else {
        LARGE_INTEGER at;
        at.QuadPart = PageOffset(page);
        DWORD got = 0;
        if (!SetFilePointerEx(c->hFile, at, nullptr, FILE_BEGIN) ||
            !ReadFile(c->hFile, bytes, ITF_PAGE_SIZE, &got, nullptr)) {
            Fail(run, 262, ".ITF cache");
            return -1;
        }
        ++c->nPageReads;
        if (got < (DWORD)ITF_PAGE_SIZE) {
            // The file ended inside this page: the rest becomes zeros, and the changed state has
            // the page written back at full length.
            memset(bytes + got, 0, ITF_PAGE_SIZE - got);
            c->lpState[victim] = 2;
        } else {
            c->lpState[victim] = 1;
        }
    }
    c->lpPage[victim] = page;
    c->lpStamp[victim] = c->nClock;
    c->nPrevSlot = c->nLastSlot;
    c->nLastSlot = victim;
    return victim;
}

} // namespace

int32_t ItfCacheSlots(int32_t blocks, bool big) {
    int64_t pages = ((int64_t)blocks * ITF_BLOCK + ITF_PAGE_SIZE - 1) / ITF_PAGE_SIZE;
    if (pages < ITF_MIN_SLOTS) pages = ITF_MIN_SLOTS;
    const int32_t most = big ? ITF_MAX_SLOTS_BIG : ITF_MAX_SLOTS;
    if (pages > most) pages = most;
    // Rounded up to a multiple of 4, so that each remainder has equally many slots: 5 pages give 8
    // slots.
    return (int32_t)((pages + 3) / 4 * 4);
}

// Drops any earlier cache without writing it, so changed pages need ItfCacheFlush first. nHighest
// is not set here and must already tell the highest page in the file.
int ItfCacheSetUp(ITFCACHE* c, clvars* run, HANDLE file, int32_t blocks, bool big, bool info) {
    ItfCacheFree(c);
    const int32_t slots = ItfCacheSlots(blocks, big);
    const SIZE_T bytes = (SIZE_T)slots * ITF_PAGE_SIZE;
    c->hglbSlots = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    c->lpPage = new (std::nothrow) int32_t[slots];
    c->lpState = new (std::nothrow) uint8_t[slots];
    c->lpStamp = new (std::nothrow) int32_t[slots];
    // Checked together, since ItfCacheFree copes with whichever of them are null.
    if (c->hglbSlots == nullptr || c->lpPage == nullptr || c->lpState == nullptr || c->lpStamp == nullptr) {
        ItfCacheFree(c);
        Fail(run, 299, "TXDIS");
        return -1;
    }
    c->lpSlots = (BYTE*)GlobalLock(c->hglbSlots);
    if (c->lpSlots == nullptr) {
        ItfCacheFree(c);
        Fail(run, 465, "ITF cache (2)");
        return -1;
    }
    if (info && run != nullptr) RunListLong(run, LIST_DETAIL, "Bytes allocated to tables", (int32_t)bytes);
    c->nSlots = slots;
    c->nGroups = slots / 4;
    for (int32_t s = 0; s < slots; ++s) {
        c->lpPage[s] = -1;
        c->lpState[s] = 0;
        c->lpStamp[s] = 0;
    }
    c->nClock = ITF_CLOCK_START;
    c->nLastSlot = c->nPrevSlot = -1;
    c->nBlocks = blocks;
    c->hFile = file;
    c->bSetUp = 1;
    return 0;
}

// Writes nothing and leaves the file open. The pointers are set to null, so a second call does no
// harm.
void ItfCacheFree(ITFCACHE* c) {
    if (c->hglbSlots != nullptr) {
        if (c->lpSlots != nullptr) GlobalUnlock(c->hglbSlots);
        GlobalFree(c->hglbSlots);
    }
    delete[] c->lpPage;
    delete[] c->lpState;
    delete[] c->lpStamp;
    c->hglbSlots = nullptr;
    c->lpSlots = nullptr;
    c->lpPage = nullptr;
    c->lpState = nullptr;
    c->lpStamp = nullptr;
    c->nSlots = c->nGroups = 0;
    c->bSetUp = 0;
}

int ItfCacheFlush(ITFCACHE* c, clvars* run) {
    if (!c->bSetUp) return 0;
    for (;;) {
        int32_t slot = -1;
        for (int32_t s = 0; s < c->nSlots; ++s)
            if (c->lpState[s] == 2 && (slot < 0 || c->lpPage[s] < c->lpPage[slot])) slot = s;
        if (slot < 0) break;
        if (!WriteBack(c, run, slot)) return -1;
    }
    // Extends the file with zero pages for blocks never touched. When the blocks end exactly on a
    // page edge, this still adds the page after it.
    const int32_t lastPage = (int32_t)((int64_t)c->nBlocks * ITF_BLOCK / ITF_PAGE_SIZE);
    for (int32_t p = c->nHighest + 1; p <= lastPage; ++p)
        if (!PutPage(c, p, nullptr)) {
            Fail(run, 262, ".ITF cache");
            return -1;
        }
    ItfCacheFree(c);
    return 0;
}

// A negative code does nothing and returns 0. Otherwise position counts 16-bit words from 1, and a
// value must lie whole within one page, because its bytes are taken straight from a single slot.
int ItfCacheAccess(ITFCACHE* c, clvars* run, int code, int32_t position) {
    if (code < 0 || !c->bSetUp || position < 1) return code < 0 ? 0 : -1;
    const int32_t page = (position - 1) / ITF_PAGE_WORDS;
    int32_t slot = -1;
    // The stamp needs no renewal here: nClock moves only in Load, and a load that succeeds makes
    // another slot the last one.
    if (c->nLastSlot >= 0 && c->lpPage[c->nLastSlot] == page) {
        slot = c->nLastSlot;
    } else {
        slot = SlotOfPage(c, page);
        if (slot >= 0) {
            c->lpStamp[slot] = c->nClock;
            c->nPrevSlot = c->nLastSlot;
            c->nLastSlot = slot;
        } else {
            slot = Load(c, run, page, run != nullptr && run->bInfo);
            if (slot < 0) return -1;
        }
    }
    BYTE* cell = SlotBytes(c, slot) + ((position - 1) % ITF_PAGE_WORDS) * 2;
    bool dirty = true;
    switch (code & 0xFF) {
    case ITF_ADD_FLOAT: {
        float f;
        // Cells start on any 16-bit word, so wider values are copied rather than reached through a
        // pointer that may be misaligned.
        memcpy(&f, cell, 4);
        f += c->fReg32;
        memcpy(cell, &f, 4);
        break;
    }
    case ITF_ADD_DOUBLE: {
        double d;
        memcpy(&d, cell, 8);
        d += c->dReg64;
        memcpy(cell, &d, 8);
        break;
    }
    case ITF_GET_32:
        memcpy(&c->nReg32, cell, 4);
        dirty = false;
        break;
    case ITF_PUT_32:
        memcpy(cell, &c->nReg32, 4);
        break;
    case ITF_GET_DOUBLE:
        memcpy(&c->dReg64, cell, 8);
        dirty = false;
        break;
    case ITF_PUT_DOUBLE:
        memcpy(cell, &c->dReg64, 8);
        break;
    case ITF_GET_WIDEN: {
        int32_t v;
        memcpy(&v, cell, 4);
        c->llReg64 = ValueWiden(v);
        dirty = false;
        break;
    }
    case ITF_PUT_NARROW: {
        const int32_t v = ValueNarrow(c->llReg64);
        memcpy(cell, &v, 4);
        break;
    }
    case ITF_GET_16:
        memcpy(&c->nReg16, cell, 2);
        dirty = false;
        break;
    case ITF_PUT_16:
        memcpy(cell, &c->nReg16, 2);
        break;
    case ITF_GET_64:
        memcpy(&c->llReg64, cell, 8);
        dirty = false;
        break;
    case ITF_PUT_64:
        memcpy(cell, &c->llReg64, 8);
        break;
    default:
        Report(433, "ITF cache (B)");
        return -1;
    }
    // Reading codes leave the state alone, so a page that was only read is not written back.
    if (dirty) c->lpState[slot] = 2;
    return 0;
}

bool ItfMagicGood(const ITFHEADER* header) {
    // The 26 bytes from 14 on reach byte 39; the first 14 may differ.
    return memcmp(header->cMagic + 14, kItfMagic + 14, 26) == 0;
}
