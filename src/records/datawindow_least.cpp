// LEAST FORM of the data window's record services (see datawindow_least.h).
#include "records/datawindow_least.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/numbers.h"
#include "common/punch_codes.h"
#include "questionnaire/entry_texts.h"
#include "records/record_io.h"
#include "records/record_locks.h"

namespace {
char szLockStatus[32];
} // namespace

void ShowLockStatus(HWND, DDS*, const char* text) {
    lstrcpynA(szLockStatus, text, sizeof szLockStatus);
}

const char* LockStatusText() {
    return szLockStatus;
}
