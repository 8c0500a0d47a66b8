// The my-appointments list: the partial records whose appointment is due for this interviewer, the
// most urgent first.
#include "telephone/appointments.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ads.h"
#include "questionnaire/project.h"
#include "records/items.h"
#include "records/partial_file.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/system_entries.h"
#include "routing/entry_logic.h"
#include "telephone/call_state.h"
#include "telephone/dialers/dialler_view.h"
#include "telephone/dialers/trellan.h"

namespace {

const int32_t kAheadMinutes[13] = {5, 15, 30, 60, 120, 240, 480, 960, 1440, 2880, 5760, 10080, 20160};

int Sys(DDS* dds, int slot) {
    int row = dds->nSysRow[slot];
    return row >= 0 && row < dds->nPdsAll ? row : -1;
}

int32_t Code(DDS* dds, int slot) {
    int row = Sys(dds, slot);
    return row >= 0 ? ItemCode(dds, row) : 0;
}

void Text(DDS* dds, int slot, char* out, int size) {
    out[0] = 0;
    int row = Sys(dds, slot);
    if (row >= 0) ItemText(dds, row, out, size);
}

// Position (from 1) of the last call's result text (ZZZLR0) among the Trellan completion codes; 0 none.
int TrellanCodePosition(DDS* dds) {
    char text[120] = "";
    Text(dds, SYS_ZZZLR, text, sizeof text);
    int n = (int)strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
    if (n == 0) return 0;
    const TrellanLink& link = TrellanLinkOf();
    for (int i = 0; i < link.nCodes; ++i)
        if (strcmp(link.codes[i].szText, text) == 0) return i + 1;
    return 0;
}

// Days from a fixed day, for whole-minute differences across months and years.
int64_t DayNumber(int year, int month, int day) {
    int a = (14 - month) / 12, y = year + 4800 - a, m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365LL * y + y / 4 - y / 100 + y / 400 - 32045;
}

// The rank of an item's owner in the order: 0 first.
int OwnerRank(const MyAppoint* item, const AppointChoice* choice) {
    if (choice->nUser > 0) return item->nOwner == choice->nUser ? 0 : 1;
    if (item->nOwner == -1) return 0;
    return item->nOwner >= 0 ? 1 : 2;
}

// Reads the partial record of the key under its range lock; true when read and not finished.
bool ReadPartial(HWND hwnd, DDS* dds) {
    if (LockPartialRange(hwnd, dds, dds->key.nFirst, dds->key.nLast, 0) != 0) return false;
    dds->key.bLocked = 1;
    int64_t wanted = dds->key.nSerial;
    int read = ReadRecord(hwnd, dds, SERIAL_FILE_PARTIAL);
    dds->key.bLocked = 0;
    UnlockPartialRange(hwnd, dds, dds->key.nFirst, dds->key.nLast);
    return read == 0 && dds->key.nSerial > 0 && dds->key.nSerial == wanted;
}

// Unpacks the record read and works out its sample-point entries.
void UnpackForList(HWND hwnd, DDS* dds) {
    bool quiet = dds->bQuiet;
    dds->bQuiet = 1;
    UnpackRecord(hwnd, dds);
    dds->bQuiet = quiet;
    int last = -1;
    for (int j = 0; j < 4; ++j)
        if (dds->nSamplePointRow[j] > last) last = dds->nSamplePointRow[j];
    if (last >= 0) {
        for (int i = 0; i <= last; ++i)
            if (dds->pdsAll[i].nState == 0) dds->pdsAll[i].nState = 1;
        RunEntryLogic(hwnd, dds, 0, last, 0);
    }
}

bool Today(const MyAppoint* item, const SYSTEMTIME* now) {
    return item->nLastDate == now->wYear * 10000 + now->wMonth * 100 + now->wDay;
}

} // namespace

void AppointChoiceOf(DDS* dds, AppointChoice* choice) {
    memset(choice, 0, sizeof *choice);
    CallFlowState* cf = CallFlowOf(dds);
    memcpy(choice->nPoint, cf->nPointSel, sizeof choice->nPoint);
    choice->nPriorityLimit = cf->nPriorityChoice;
    choice->nLookAhead = cf->nLookAhead;
    choice->bListAny = cf->bListAny;
    choice->bListOther = cf->bListOther;
    // "C T M" holds minutes: an appointment of another interviewer waits that long before it is offered.
    choice->nLateMinutes = projset.nTimeSpan > 0 ? projset.nTimeSpan - 1 : -1;
    choice->nUser = lpads->nUser > 0 ? lpads->nUser : 0;
    GetLocalTime(&choice->stNow);
}

int64_t AppointMinutesToGo(const MyAppoint* item, const SYSTEMTIME* now) {
    int year = now->wYear, month = now->wMonth, day = now->wDay;
    int hour = now->wHour, minute = now->wMinute, second = now->wSecond;
    if (item->nDate > 0) {
        year = item->nDate / 10000;
        month = item->nDate / 100 % 100;
        day = item->nDate % 100;
    }
    // With a date, a time of 0 is midnight (the Night button's time), not a missing time.
    if (item->nTime > 0 || item->nDate > 0) {
        hour = item->nTime / 10000;
        minute = item->nTime / 100 % 100;
        second = item->nTime % 100;
    }
    int64_t then = (DayNumber(year, month, day) * 86400 + hour * 3600 + minute * 60 + second);
    int64_t at = (DayNumber(now->wYear, now->wMonth, now->wDay) * 86400 + now->wHour * 3600 +
                  now->wMinute * 60 + now->wSecond);
    int64_t seconds = then - at;
    return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
}

bool AppointListed(const MyAppoint* item, const AppointChoice* choice, bool hasDate, AppointCounts* counts) {
    for (int j = 0; j < 4; ++j)
        if (choice->nPoint[j] > 0 && item->nPoints[j] != choice->nPoint[j]) return false;
    if (counts != nullptr) {
        counts->nAppoints++;
        if (item->nPriority >= 1 && item->nPriority <= 99) counts->nPriority[item->nPriority]++;
    }
    if (choice->nPriorityLimit > 0 && item->nPriority > choice->nPriorityLimit) return false;
    int64_t toGo = AppointMinutesToGo(item, &choice->stNow);
    if (!hasDate) return true;
    if (item->nOwner == -2 && choice->nLateMinutes >= 0) {
        if (toGo >= 0) return false;
        if (-toGo < choice->nLateMinutes) return false;
    }
    if (toGo < 0) return true;
    bool ahead =
        choice->nLookAhead < 0 || choice->nLookAhead > 12 || toGo < kAheadMinutes[choice->nLookAhead];
    if (!choice->bListAny && item->nOwner == 0) return false;
    if (choice->bListOther) return ahead;
    if (item->nOwner == -2) return false;
    if (item->nOwner > 0 && item->nOwner != choice->nUser) return false;
    return ahead;
}

int MyAppointsCompare(const MyAppoint* a, const MyAppoint* b, const AppointChoice* choice) {
    int64_t ta = AppointMinutesToGo(a, &choice->stNow), tb = AppointMinutesToGo(b, &choice->stNow);
    if (ta != tb && (ta <= 0) != (tb <= 0)) return ta <= 0 ? -1 : 1;
    int ra = OwnerRank(a, choice), rb = OwnerRank(b, choice);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ta != tb) return ta < tb ? -1 : 1;
    return 0;
}

void MyAppointsSort(DDS* dds, const AppointChoice* choice) {
    if (dds->hglbMyAppoints == nullptr || dds->nMyAppoints < 2) return;
    MyAppoint* items = (MyAppoint*)GlobalLock(dds->hglbMyAppoints);
    std::stable_sort(items, items + dds->nMyAppoints, [choice](const MyAppoint& a, const MyAppoint& b) {
        return MyAppointsCompare(&a, &b, choice) < 0;
    });
    GlobalUnlock(dds->hglbMyAppoints);
}

void AppointmentKeyFill(DDS* dds, MyAppoint* item) {
    memset(item, 0, MYAPPOINT_KEY_BYTES);
    item->nSerial = dds->key.nSerial;
    item->nTelKey = dds->key.nSecond;
    item->nDate = Code(dds, SYS_ZZZADT);
    item->nTime = Code(dds, SYS_ZZZATM);
    int32_t user = Code(dds, SYS_ZZZUSA);
    if (user > 0) {
        item->nOwner = user;
    } else if (int row = Sys(dds, SYS_ZZZUNF); row >= 0) {
        char name[120] = "", mine[120] = "";
        ItemText(dds, row, name, sizeof name);
        int width = dds->pdsAll[row].nWidth;
        lstrcpynA(mine, lpads->szLogin, width + 1 < (int)sizeof mine ? width + 1 : (int)sizeof mine);
        if (name[0] != 0) item->nOwner = lstrcmpiA(name, mine) == 0 ? -1 : -2;
    }
    item->nPriority = (int16_t)Code(dds, SYS_ZZZPRI);
    int32_t delay = Code(dds, SYS_ZZZDEL);
    item->nDelay = (int16_t)(delay > 0 ? delay : 1);
    for (int j = 0; j < 4; ++j) {
        int row = dds->nSamplePointRow[j];
        item->nPoints[j] = (int16_t)(row >= 0 && row < dds->nPdsAll ? ItemCode(dds, row) : 0);
    }
}

void AppointmentDetails(DDS* dds, MyAppoint* item) {
    memset((char*)item + MYAPPOINT_KEY_BYTES, 0, MYAPPOINT_DETAIL_BYTES);
    item->nFirst = dds->key.nFirst;
    item->nLast = dds->key.nLast;
    item->nLastDate = Code(dds, SYS_ZZZDT);
    item->nLastTime = Code(dds, SYS_ZZZTM);
    item->nLastOutcome = (int16_t)Code(dds, SYS_ZZZSR);
    item->nCodePosition = (int16_t)(TrellanInUse(dds) ? TrellanCodePosition(dds) : 0);
    item->nCallsRecord = (int16_t)Code(dds, SYS_ZZZSTR);
    item->nCallsToday = (int16_t)Code(dds, SYS_ZZZSTD);
    Text(dds, SYS_ZZZLQN, item->szLastQuestion, sizeof item->szLastQuestion);
    Text(dds, SYS_ZZZCOM, item->szComment, sizeof item->szComment);
}

int MyAppointsBuild(HWND hwnd, DDS* dds, const AppointChoice* choice, AppointCounts* counts) {
    AppointCounts none;
    if (counts == nullptr) counts = &none;
    memset(counts, 0, sizeof *counts);
    dds->nMyAppoints = 0;
    if (SerialScanPart(hwnd, dds) != 0) return -1;
    SerialItem keep = dds->key;
    bool hasDate = Sys(dds, SYS_ZZZADT) >= 0;
    std::vector<SerialItem> rows = SerialPartRows(dds);
    int result = 0;
    if (!rows.empty()) DiallerViewMessage(dds, "@PG start");
    for (size_t r = 0; r < rows.size() && result == 0; ++r) {
        if (rows[r].nSerial <= 0) continue;
        dds->key = rows[r];
        if (!ReadPartial(hwnd, dds)) continue;
        dds->nPartRow = (int32_t)r;
        UnpackForList(hwnd, dds);
        MyAppoint item{};
        AppointmentKeyFill(dds, &item);
        if (!AppointListed(&item, choice, hasDate, counts)) continue;
        AppointmentDetails(dds, &item);
        if (!Today(&item, &choice->stNow)) item.nCallsToday = 0;
        result = MyAppointsAdd(hwnd, dds, &item);
    }
    if (!rows.empty()) DiallerViewMessage(dds, "&PG end");
    dds->key = keep;
    MyAppointsSort(dds, choice);
    return result;
}

int MyAppointsRefresh(HWND hwnd, DDS* dds, const AppointChoice* choice, AppointCounts* counts) {
    // The start dialog closes the partial file when it ends: the items are read again through it, so
    // that a closed file does not drop them all.
    if (dds->nMyAppoints > 0 && PartialFileOpen(hwnd, dds, 0) != 0) return -1;
    bool hasDate = Sys(dds, SYS_ZZZADT) >= 0;
    for (int i = 0; i < dds->nMyAppoints;) {
        MyAppoint* items = (MyAppoint*)GlobalLock(dds->hglbMyAppoints);
        MyAppoint item = items[i];
        GlobalUnlock(dds->hglbMyAppoints);
        memset(&dds->key, 0, sizeof dds->key);
        dds->key.nSerial = item.nSerial;
        dds->key.nSecond = item.nTelKey;
        dds->key.nFirst = item.nFirst;
        dds->key.nLast = item.nLast;
        dds->key.bOnList = 1;
        dds->key.nFileKind = SERIAL_FILE_PARTIAL;
        bool keepItem = false;
        if (ReadPartial(hwnd, dds)) {
            UnpackForList(hwnd, dds);
            AppointmentKeyFill(dds, &item);
            if (AppointListed(&item, choice, hasDate, counts)) {
                AppointmentDetails(dds, &item);
                if (!Today(&item, &choice->stNow)) item.nCallsToday = 0;
                keepItem = true;
            }
        }
        items = (MyAppoint*)GlobalLock(dds->hglbMyAppoints);
        if (keepItem) {
            items[i++] = item;
        } else {
            memmove(&items[i], &items[i + 1], (dds->nMyAppoints - i - 1) * sizeof(MyAppoint));
            dds->nMyAppoints--;
        }
        GlobalUnlock(dds->hglbMyAppoints);
    }
    memset(&dds->key, 0, sizeof dds->key);
    MyAppointsSort(dds, choice);
    return 0;
}
