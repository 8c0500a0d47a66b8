// Data-location check against the project's record layout in ADS.
#include "common/location_check.h"

#include <windows.h>

#include "common/ads.h"
#include "common/messages.h"

namespace {

const int32_t kLongRecordMax = 350000;

// The layout is still free to grow while neither "data files exist" nor "locations fixed" is set.
bool Blank(char c) {
    return c == ' ' || c == 0;
}

bool LayoutOpen() {
    return Blank(lpads->cSwitch[0]) && Blank(lpads->cSwitch[1]);
}

} // namespace

int DataLocationCheck(int32_t location) {
    if (lpads->cSwitch[11] == 'S') {
        if (location < 1 || location > kLongRecordMax) return -1;
        if (location <= lpads->nRecordLength) return 0;
        if (LayoutOpen()) return 0;
        if (MessageShowValue(GetFocus(), 372, location, MB_YESNO | MB_ICONQUESTION) != IDYES) return -1;
        lpads->nRecordLength = location < kLongRecordMax - 100 ? location + 100 : location;
        return 0;
    }
    int32_t card = location / 100;
    int32_t column = location % 100;
    if (column < 1 || column > lpads->nRecordLength || card < 1 || card > CARD_TYPE_COUNT) return -1;
    if (lpads->nCardType[card - 1] != CARD_UNDEFINED) return 0;
    if (LayoutOpen()) return 0;
    if (MessageShowValue(GetFocus(), 373, location, MB_YESNO | MB_ICONQUESTION) != IDYES) return -1;
    lpads->nCardType[card - 1] = CARD_OPTIONAL;
    return 0;
}
