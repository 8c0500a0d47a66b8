// LEAST FORM of the data window's record services (see datawindow_least.h).
#include "records/datawindow_least.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/numbers.h"
#include "common/punch_codes.h"
#include "datawindow/window_state.h"
#include "questionnaire/entry_texts.h"
#include "records/record_io.h"
#include "records/record_locks.h"

namespace {
char szLockStatus[32];
} // namespace

void ShowLockStatus(HWND, DDS* dds, const char* text) {
    lstrcpynA(szLockStatus, text, sizeof szLockStatus);
    // The record-lock field of the data window's top status row, when the window has one.
    HWND field = dds != nullptr ? DataWindowOf(dds)->hwndStatus[STATUS_LOCK] : nullptr;
    if (field != nullptr) SetWindowTextA(field, szLockStatus);
}

const char* LockStatusText() {
    return szLockStatus;
}
