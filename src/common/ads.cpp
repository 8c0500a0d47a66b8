// The application record and the build kind.
#include "common/ads.h"

#include <cstring>

#include "common/messages.h"

// Keeps the application record and the build kind for the program, and makes or releases the work
// store's page block inside that record. The record is a zeroed static reached through lpads, so
// the helpers can read it before any setup. The pages are usable only between a successful flinit
// and flterm, which nulls its pointers so that both can be called again.
static ADS adsBlock;
ADS* lpads = &adsBlock;

const int16_t kLineCodeC[26] = {215, 0,   205, 211, 0,   208, 203, 0,   212, 202, 0, 0,   0,
                                0,   207, 210, 201, 206, 204, 209, 213, 214, 0,   0, 216, 0};
const int16_t kLineCodeK[26] = {313, 301, 0, 308, 312, 310, 0,   306, 0,   0,   0, 304, 314,
                                302, 311, 0, 0,   0,   0,   303, 0,   305, 309, 0, 307, 0};
const int16_t kLineCodeFirst[26] = {-1, 102, 1,   101, 106, 5, 6,   0, -1, 0, 7, 104, 0,
                                    0,  108, 109, 4,   105, 2, 103, 0, 8,  0, 3, 107, 99};

// The data-entry program's kind until the entry stores its own.
static int nBuildKind = 31;

int GetProgramKind() {
    return nBuildKind;
}

void SetProgramKind(int kind) {
    nBuildKind = kind;
}

namespace {
constexpr int LONG_RECORD_COLUMNS = 350000;
} // namespace

int ValidDataColumn(int column) {
    // Both ends count as valid: with a record length of 80, column 80 gives -1 and column 81 gives
    // 0.
    int last = lpads->cSwitch[11] == 'S' ? LONG_RECORD_COLUMNS : lpads->nRecordLength;
    return column >= 1 && column <= last ? -1 : 0;
}

int flinit(ADS* ads) {
    FLSTORE& st = ads->flstore;
    // An earlier block must go before the memset, which would wipe its handle and leak it.
    if (st.hglbPages != nullptr) flterm(ads);
    memset(&st, 0, sizeof st);
    st.hglbPages = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)FL_PAGES * FL_PAGE_SIZE);
    if (st.hglbPages == nullptr) {
        ShowMessageBox(ads->hwndMain, "Out of memory", "flinit", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    st.lpPages = static_cast<BYTE*>(GlobalLock(st.hglbPages));
    // Chains the slots by age from 1, the oldest, to 64, so slot 1 is the first to be reused.
    for (int s = 1; s <= FL_PAGES; ++s) {
        st.page[s].nOlder = s - 1;
        st.page[s].nNewer = s < FL_PAGES ? s + 1 : 0;
    }
    st.nTail = 1;
    st.nHead = FL_PAGES;
    for (FLUNIT& u : st.unit) {
        u.hFile = INVALID_HANDLE_VALUE;
        // Slot numbers start at 1, so the zero left by the memset would not name a real page.
        u.nLastSlot = 1;
    }
    return 0;
}

int flterm(ADS* ads) {
    FLSTORE& st = ads->flstore;
    if (st.hglbPages != nullptr) {
        GlobalUnlock(st.hglbPages);
        GlobalFree(st.hglbPages);
    }
    st.hglbPages = nullptr;
    st.lpPages = nullptr;
    st.lpCur = nullptr;
    return 0;
}

int SerialWidth() {
    return lpads->nSerialWidth > 0 ? lpads->nSerialWidth : 15;
}

bool MainKind() {
    int kind = GetProgramKind();
    return kind == 31 || kind == 32;
}
