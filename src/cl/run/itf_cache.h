// The internal tables file (.ITF): header layout and the page cache through which the execution
// phase adds into table cells and the print phase reads them. Cells are addressed by 1-based
// 16-bit word positions of the table space; page p lies at byte 2048 + p * 4096 of the file.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "cl/run/clvars.h"

enum : int32_t {
    ITF_HEADER_SIZE = 2048,
    ITF_PAGE_SIZE = 4096,
    ITF_PAGE_WORDS = 2048,
    ITF_BLOCK = 512,
    ITF_MIN_SLOTS = 200,
    ITF_MAX_SLOTS = 500,
    ITF_MAX_SLOTS_BIG = 2000,
    ITF_CLOCK_START = 1000000000,
    ITF_KIND = 1,
    ITF_KIND_MINSHOW = 11,
};

// Access codes of TXDIS (low byte of the code).
enum : int {
    ITF_ADD_FLOAT = 41,  // float cell += float register
    ITF_ADD_DOUBLE = 42, // double cell += double register
    ITF_GET_32 = 51,     // 32-bit register := cell
    ITF_PUT_32 = 52,     //
    ITF_GET_DOUBLE = 53, //
    ITF_PUT_DOUBLE = 54, //
    ITF_GET_WIDEN = 55,  // 64-bit integer register := 32-bit cell widened
    ITF_PUT_NARROW = 56, // 32-bit cell := 64-bit integer register narrowed
    ITF_GET_16 = 57,     //
    ITF_PUT_16 = 58,     //
    ITF_GET_64 = 59,     //
    ITF_PUT_64 = 60,     //
    ITF_SETUP = -1,
    ITF_FLUSH = -2,
};

#pragma pack(push, 1)
struct ITFHEADER {
    char cMagic[40];    // kItfMagic; readers compare bytes 14 to 39
    char cZero1[40];    //
    char cCreated[8];   // "20" + version of the creating program, "." padded
    char cZero2[2];     //
    char cOpened[8];    // the same for the program that last opened it
    char cZero3[2];     //
    int16_t nKind;      // ITF_KIND, ITF_KIND_MINSHOW
    int16_t nTables;    // must equal the .ICF's table count
    int32_t nMinShow;   //
    uint16_t nSizeHigh; // size of the file in 16-bit words, high and low 16 bits
    uint16_t nSizeLow;  //
    char cZero4[1936];
};
#pragma pack(pop)
static_assert(sizeof(ITFHEADER) == ITF_HEADER_SIZE, "ITF header");
static_assert(offsetof(ITFHEADER, cCreated) == 80 && offsetof(ITFHEADER, cOpened) == 90);
static_assert(offsetof(ITFHEADER, nKind) == 100 && offsetof(ITFHEADER, nTables) == 102);
static_assert(offsetof(ITFHEADER, nMinShow) == 104 && offsetof(ITFHEADER, nSizeHigh) == 108);
static_assert(offsetof(ITFHEADER, nSizeLow) == 110);

// State of the cache: slot memory, per-slot page, state and use stamp, and the cell registers.
struct ITFCACHE {
    HGLOBAL hglbSlots;
    BYTE* lpSlots;
    int32_t nSlots; // a multiple of 4
    int32_t nGroups;
    int32_t* lpPage;   // page held, -1 empty
    uint8_t* lpState;  // 0 empty, 1 clean, 2 changed
    int32_t* lpStamp;  //
    int32_t nClock;    // counts down from ITF_CLOCK_START
    int32_t nLastSlot; // -1 none
    int32_t nPrevSlot; // the slot used last before it, -1 none
    int32_t nHighest;  // highest page present in the file, -1 none
    int32_t nBlocks;   // table space in 512-byte blocks
    int32_t bSetUp;
    HANDLE hFile; // the .ITF (not owned)
    // Cell registers.
    union {
        int32_t nReg32;
        float fReg32;
    };
    double dReg64;
    int64_t llReg64;
    int16_t nReg16;
    // Reads and writes of pages, for tests and the memory report.
    int32_t nPageReads, nPageWrites;
};

// Slots for a table space of the given 512-byte blocks.
int32_t ItfCacheSlots(int32_t blocks, bool big);
// Sets the cache up over the open .ITF. 0, or -1 after message 299 or 465 (stop flag 2).
int ItfCacheSetUp(ITFCACHE* cache, clvars* run, HANDLE file, int32_t blocks, bool big, bool info);
// Writes every changed page (zero pages filling gaps) and the table space's zero tail, then frees
// the slots. Nothing without a cache. 0, or -1 after message 262.
int ItfCacheFlush(ITFCACHE* cache, clvars* run);
// Access code at the 1-based word position. 0, or -1 after a reported failure.
int ItfCacheAccess(ITFCACHE* cache, clvars* run, int code, int32_t position);
// The cell at the 1-based word position when its page is in the slot used last, marked changed
// (what an add there through ItfCacheAccess does first); null otherwise.
inline BYTE* ItfCacheLastCell(ITFCACHE* c, int32_t position) {
    if (!c->bSetUp || c->nLastSlot < 0 || position < 1) return nullptr;
    const int32_t slot = c->nLastSlot;
    if (c->lpPage[slot] != (position - 1) / ITF_PAGE_WORDS) return nullptr;
    c->lpState[slot] = 2;
    return c->lpSlots + (size_t)slot * ITF_PAGE_SIZE + ((position - 1) % ITF_PAGE_WORDS) * 2;
}
// The slot of the page of the 1-based word position when it is the slot used last or the one used
// before it, then made the slot used last as an access there makes it; -1 otherwise.
inline int32_t ItfCacheNearSlot(ITFCACHE* c, int32_t position) {
    if (!c->bSetUp || position < 1) return -1;
    const int32_t page = (position - 1) / ITF_PAGE_WORDS;
    const int32_t last = c->nLastSlot, prev = c->nPrevSlot;
    if (last >= 0 && c->lpPage[last] == page) return last;
    if (prev < 0 || c->lpPage[prev] != page) return -1;
    c->lpStamp[prev] = c->nClock;
    c->nPrevSlot = last;
    c->nLastSlot = prev;
    return prev;
}
// Frees the slots without writing.
void ItfCacheFree(ITFCACHE* cache);
bool ItfMagicGood(const ITFHEADER* header);
