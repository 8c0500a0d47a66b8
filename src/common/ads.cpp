// The application record and the build kind.
#include "common/ads.h"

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
