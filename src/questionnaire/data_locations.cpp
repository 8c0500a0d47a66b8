// The data-location report.
#include "questionnaire/data_locations.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/location_check.h"
#include "common/messages.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "questionnaire/reports.h"

namespace {

// Builds a map of the data columns taken by project fields and entries, then prints it as a
// report. BuildDataLocations sends whole-column fields through ViewDataLocationsField and
// punch-coded responses through ResponseItems; both end in ViewDataLocationsAdd, which sorts,
// merges and marks duplicates as items arrive. ViewDataLocations goes over the finished map twice,
// first for the totals and then for the rows. A map has to be reserved before items are added and
// released afterwards.
const SIZE_T kMapBytes = (SIZE_T)LOCATION_MAP_MAX * sizeof(LocationItem);
const SIZE_T kCommitStep = 65536;

bool SameName(const char* a, const char* b) {
    return lstrcmpiA(a, b) == 0;
}

bool Clash(const LocationItem& a, const LocationItem& b) {
    // A whole column or multi-coded item (nWhole 2 or 1) clashes with anything in its column;
    // otherwise a shared punch is needed, so punches 1 and 2 can live together. Names are not
    // looked at: two responses of one question can clash.
    if (a.nWhole > 0 || b.nWhole > 0) return true;
    for (int p = 0; p < 12; ++p)
        if (a.nPunch[p] && b.nPunch[p]) return true;
    return false;
}

LocationItem Item(int entry, const char* name, int column) {
    LocationItem item{};
    item.nColumn = column;
    item.nEntry = entry;
    lstrcpynA(item.szName, name, sizeof item.szName);
    return item;
}

// Punch-coded responses at base + the response's column.
int ResponseItems(HWND hwnd, LocationMap* map, int entry, const char* name, const EDS& e, int valueType,
                  int base) {
    const RDS* lprds = e.hglbRDS ? static_cast<const RDS*>(GlobalLock(e.hglbRDS)) : nullptr;
    if (lprds == nullptr) return 0;
    int result = 0;
    for (int r = 0; r < e.nResponses; ++r) {
        const RDS& resp = lprds[r];
        if (resp.nFlag[RF_U] || resp.nFlag[RF_P]) continue;
        LocationItem item = Item(entry, name, base + resp.nColumn);
        // Punches count from 1, the array from 0: punch 3 sets nPunch[2]. Outside 1 to 12 none is
        // set, yet the column is still listed.
        if (resp.nPunch >= 1 && resp.nPunch <= 12) item.nPunch[resp.nPunch - 1] = 1;
        item.nWhole = valueType == VTYPE_MULTIPLE && lpads->cSwitch[6] == 'A' ? 1 : 0;
        if (ViewDataLocationsAdd(hwnd, map, &item) != 0) {
            result = -1;
            break;
        }
    }
    GlobalUnlock(e.hglbRDS);
    return result;
}

int FieldWidth(const QDS& q, int valueType) {
    // A repeated multiple answer takes a run of codes: width 2 with 5 repeats covers 10 columns.
    // For other types nRepeat has no effect.
    return valueType == VTYPE_MULTIPLE && q.nRepeat > 1 ? q.nWidth * q.nRepeat : q.nWidth;
}

// One question or grid; -1 when a field could not be added (no further entries are taken).
int EntryItems(HWND hwnd, LocationMap* map, int n, const EDS& index) {
    EDS e{};
    int32_t position = index.nLineOffset;
    // An entry that cannot be read, or has no question block, returns 0 so that the map goes on
    // with the next one.
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, &e, &index, 1) != 0 || e.hglbQDS == nullptr) {
        EntryStorageFree(hwnd, &e);
        return 0;
    }
    int result = 0;
    const QDS* lpqds = static_cast<const QDS*>(GlobalLock(e.hglbQDS));
    if (lpqds == nullptr) {
        EntryStorageFree(hwnd, &e);
        return 0;
    }
    int vt = e.nSubtype;
    if (e.nKind == KIND_QUESTION) {
        const QDS& q = lpqds[0];
        if ((vt == VTYPE_SINGLE || vt == VTYPE_MULTIPLE) && q.nWidth == 0) {
            // Response columns of a question are absolute.
            ResponseItems(hwnd, map, n, e.szName, e, vt, 0);
        } else if (vt == VTYPE_SINGLE || vt == VTYPE_MULTIPLE || vt == VTYPE_WEIGHT || vt == VTYPE_INTEGER ||
                   vt == VTYPE_CHARACTER || vt == VTYPE_DATE || vt == VTYPE_TIME) {
            result = ViewDataLocationsField(hwnd, map, n, e.szName, q.nLocation, FieldWidth(q, vt));
        }
    } else {
        // Counts elements across all questions of the grid: questions with 3 and 2 elements give
        // %a to %c, then %d and %e. After 26 letters %a comes again.
        int letter = 0;
        for (int g = 0; g < e.nQuestions && result == 0; ++g) {
            const QDS& q = lpqds[g];
            if (q.nElements <= 0) continue;
            // The lock just tests that the element block can be reached; its text is not read. On
            // failure the letter still moves on, which keeps the names of later questions
            // unchanged.
            if (q.hglbGEDS == nullptr || GlobalLock(q.hglbGEDS) == nullptr) {
                MessageShowText(hwnd, 102, "lpgeds", MB_OK | MB_ICONEXCLAMATION);
                letter += q.nElements;
                continue;
            }
            GlobalUnlock(q.hglbGEDS);
            int qvt = q.nType > 0 ? q.nType : vt;
            for (int el = 0; el < q.nElements && result == 0; ++el, ++letter) {
                std::string name = std::string(e.szName) + "%" + (char)('a' + letter % 26);
                // With location 20 and grid width 3 the elements start at 20, 23 and 26; a
                // punch-coded response adds its own column.
                int at = q.nLocation + el * q.nGridWidth;
                if (q.nWidth == 0)
                    ResponseItems(hwnd, map, n, name.c_str(), e, qvt, at);
                else
                    result = ViewDataLocationsField(hwnd, map, n, name.c_str(), at, FieldWidth(q, qvt));
            }
        }
    }
    GlobalUnlock(e.hglbQDS);
    EntryStorageFree(hwnd, &e);
    return result;
}

} // namespace

int LocationMapReserve(LocationMap* map) {
    // This reserves addresses without memory behind them; touching an item before
    // ViewDataLocationsAdd has committed its bytes would fault.
    map->items = static_cast<LocationItem*>(VirtualAlloc(nullptr, kMapBytes, MEM_RESERVE, PAGE_NOACCESS));
    map->count = 0;
    map->committed = 0;
    return map->items != nullptr ? 0 : -1;
}

int LocationMapRelease(LocationMap* map) {
    if (map->items == nullptr) return 0;
    // MEM_RELEASE requires size 0 and the address VirtualAlloc returned. The fields are cleared
    // even on failure, so a second call returns 0 without freeing again.
    BOOL ok = VirtualFree(map->items, 0, MEM_RELEASE);
    map->items = nullptr;
    map->count = 0;
    map->committed = 0;
    return ok ? 0 : -1;
}

int ViewDataLocationsAdd(HWND hwnd, LocationMap* map, const LocationItem* in) {
    LocationItem item = *in;
    int insertAt = 0;
    int same = -1;
    // Walks back from the end to the first lower column. insertAt 0 means not set yet, and is also
    // the right place when no lower or equal column exists. With columns 5, 7, 7, 9 and a new 7,
    // index 2 sets insertAt to 3, index 1 is compared and index 0 ends the walk.
    for (int i = map->count - 1; i >= 0; --i) {
        LocationItem& old = map->items[i];
        if (old.nColumn > item.nColumn) continue;
        if (old.nColumn < item.nColumn) {
            if (insertAt == 0) insertAt = i + 1;
            break;
        }
        if (insertAt == 0) insertAt = i + 1;
        // Runs before the merge and against each item of the column, so both partners carry the
        // mark.
        if (Clash(old, item)) old.bDuplicate = item.bDuplicate = 1;
        if (same < 0 && SameName(old.szName, item.szName)) same = i;
    }
    // An item of the same name in this column is extended, not repeated, so the punches of one
    // question share a row, even in a full map.
    if (same >= 0) {
        LocationItem& old = map->items[same];
        if (item.nWhole > old.nWhole) old.nWhole = item.nWhole;
        for (int p = 0; p < 12; ++p)
            old.nPunch[p] |= item.nPunch[p];
        if (item.bDuplicate) old.bDuplicate = 1;
        return 0;
    }
    SIZE_T need = (SIZE_T)(map->count + 1) * sizeof(LocationItem);
    if (map->count >= LOCATION_MAP_MAX || map->items == nullptr) {
        MessageShowText(hwnd, 102, "ViewDataLocationsAdd", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    // One step is enough for one item: the first step holds 682 items of 96 bytes, and the 683rd
    // needs 65,568 bytes and triggers the second commit.
    if (need > map->committed) {
        SIZE_T grow = map->committed + kCommitStep <= kMapBytes ? kCommitStep : kMapBytes - map->committed;
        if (VirtualAlloc(reinterpret_cast<char*>(map->items) + map->committed, grow, MEM_COMMIT,
                         PAGE_READWRITE) == nullptr) {
            MessageShowText(hwnd, 102, "ViewDataLocationsAdd", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        map->committed += grow;
    }
    memmove(map->items + insertAt + 1, map->items + insertAt,
            (size_t)(map->count - insertAt) * sizeof(LocationItem));
    map->items[insertAt] = item;
    ++map->count;
    return 0;
}

int ViewDataLocationsField(HWND hwnd, LocationMap* map, int entry, const char* name, int first, int width) {
    for (int c = 0; c < width; ++c) {
        LocationItem item = Item(entry, name, first + c);
        for (int p = 0; p < 12; ++p)
            item.nPunch[p] = 1;
        item.nWhole = 2;
        if (ViewDataLocationsAdd(hwnd, map, &item) != 0) return -1;
    }
    return 0;
}

int BuildDataLocations(HWND hwnd, LocationMap* map) {
    int jobWidth = projset.szJobNumber[0] ? (int)strlen(projset.szJobNumber) : 0;
    // Takes jobWidth by reference, so setting it to 0 below, before the calls, leaves the job
    // field out. For cards the base is card * 100: card 3 with location 5 gives column 305.
    auto fields = [&](int base, bool card) {
        if (ViewDataLocationsField(hwnd, map, ENTRY_JOB, "{job}", base + lpads->nJobLocation, jobWidth) != 0)
            return -1;
        if (lpads->nSerialWidth > 0 &&
            ViewDataLocationsField(hwnd, map, ENTRY_SERIAL, "{serial}", base + lpads->nSerialLocation,
                                   lpads->nSerialWidth) != 0)
            return -1;
        if (card && lpads->nCardWidth > 0 &&
            ViewDataLocationsField(hwnd, map, ENTRY_CARD, "{card}", base + lpads->nCardLocation,
                                   lpads->nCardWidth) != 0)
            return -1;
        return 0;
    };
    if (lpads->cSwitch[11] == 'S') {
        if (lpads->nJobLocation <= 0) jobWidth = 0;
        if (fields(0, false) != 0) return -1;
    } else {
        if (lpads->nJobLocation <= 0) jobWidth = 0;
        for (int card = 1; card <= CARD_TYPE_COUNT; ++card)
            if (lpads->nCardType[card - 1] != CARD_UNDEFINED && fields(card * 100, true) != 0) return -1;
    }
    for (int n = 0; n < nEntries; ++n) {
        EDS e{};
        if (EntryGetByNumber(n, &e) < 0) continue;
        if (e.nKind != KIND_GRID && e.nKind != KIND_QUESTION) continue;
        if (e.nSubtype == VTYPE_TEXT || e.nSubtype == VTYPE_VERBATIM) continue;
        if (EntryItems(hwnd, map, n, e) != 0) return -1;
    }
    return 0;
}

void ViewDataLocations(HWND hwnd) {
    LocationMap map;
    if (LocationMapReserve(&map) != 0) {
        MessageShowText(hwnd, 102, "ViewDataLocations", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (ReportLine(lpads, -1, nullptr) != 0) {
        LocationMapRelease(&map);
        return;
    }
    BuildDataLocations(hwnd, &map);
    int faulty = 0, duplicate = 0, order = 0;
    for (int i = 0; i < map.count; ++i) {
        const LocationItem& item = map.items[i];
        // Totals count rows, not columns: two entries clashing in one column add 2 to the
        // duplicates.
        if (DataLocationCheck(item.nColumn) != 0) ++faulty;
        if (item.bDuplicate) ++duplicate;
        // Project fields have negative entry numbers and are not counted. An entry counts when its
        // number is below that of the row before, such as entry 2 after entry 4.
        if (i > 0 && item.nEntry >= 0 && item.nEntry < map.items[i - 1].nEntry) ++order;
    }
    char line[200];
    if (faulty > 0) {
        snprintf(line, sizeof line, "ERROR: %d faulty data locations, input will be prevented", faulty);
        ReportLine(lpads, 0, line);
    }
    if (duplicate > 0) {
        snprintf(line, sizeof line, "ERROR: %d duplicate data locations, input will be prevented", duplicate);
        ReportLine(lpads, 0, line);
    }
    if (order > 0) {
        snprintf(line, sizeof line, "Information: %d entry data locations out of sequence", order);
        ReportLine(lpads, 0, line);
    }
    ReportLine(lpads, 0, "");
    // Starts one before column 1, or column 101 of the first card, so a map beginning there gets
    // no gap line.
    int previous = lpads->cSwitch[11] == 'S' ? 0 : 100;
    for (int i = 0; i < map.count; ++i) {
        const LocationItem& item = map.items[i];
        if (item.nColumn > previous + 1) ReportLine(lpads, 0, " ");
        previous = item.nColumn;
        char punch[13];
        if (item.nWhole == 2) {
            strcpy(punch, " whole col  ");
        } else {
            memset(punch, ' ', 12);
            punch[12] = 0;
            for (int p = 0; p < 12; ++p)
                if (item.nPunch[p] && lpads->szCodeOrder[p] != 0) punch[p] = lpads->szCodeOrder[p];
        }
        std::string remarks;
        // These three tests repeat those of the totals above and have to change together with
        // them, or the remarks will not add up to the counts.
        if (DataLocationCheck(item.nColumn) != 0) remarks += "(Faulty location) ";
        if (item.bDuplicate) remarks += "(Duplicate location) ";
        if (i > 0 && item.nEntry >= 0 && item.nEntry < map.items[i - 1].nEntry) remarks += "(Out of order) ";
        snprintf(line, sizeof line, "%8d %-12s %-30s %-s", item.nColumn, punch, item.szName, remarks.c_str());
        ReportLine(lpads, 0, line);
    }
    if (LocationMapRelease(&map) != 0) SystemErrorBox(hwnd, "Free location storage");
    ReportLine(lpads, -2, nullptr);
}
