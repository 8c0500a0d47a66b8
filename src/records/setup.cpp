// Sizes and fills the session's tables for the loaded questionnaire.
#include "records/setup.h"

#include <cstdlib>
#include <cstring>

#include "common/ads.h"
#include "common/messages.h"
#include "common/paths.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "records/items.h"
#include "records/locations.h"
#include "records/system_entries.h"
#include "records/users.h"

namespace {

// Prepares a session for the loaded questionnaire: it settles the data format and shortest line,
// counts the item rows, then allocates the tables and has them filled. The order matters because
// sizes come from earlier steps: the row count sizes StatusAsZDF, and its items other than sets
// size pdsAll. DataStructureSetup returns 0 when done and -1 at the first failure, leaving the
// tables already made in the record for DataStructureFree.
bool Begins(const char* name, const char* prefix) {
    return _strnicmp(name, prefix, strlen(prefix)) == 0;
}

void PartialNames(DDS* dds, bool ascii) {
    char base[261];
    // RemoveExtension changes its argument in place, so it works on a copy and szProjectPath stays
    // whole.
    lstrcpynA(base, szProjectPath, sizeof base);
    RemoveExtension(base);
    wsprintfA(dds->szPartialFile, "%.240s Partial%s", base, ascii ? ".asc" : ".cba");
    wsprintfA(dds->szPartialVerbatim, "%.240s Partial Verbatim.csv", base);
}

} // namespace

int DataStructureSetup(HWND hwnd, DDS* dds, int mode) {
    if (dds == nullptr) return -1;
    dds->nEntries = nEntries;
    if (nEntries <= 0) {
        MessageShow(hwnd, 413, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    dds->bAsciiData = lpads->cSwitch[6] == 'A' ? 1 : 0;
    lstrcpynA(dds->szStartDir, lpads->szStartDir, sizeof dds->szStartDir);
    dds->nMinLine = 0;
    // The shortest line that still holds the whole serial: location 5 and width 4 give 5 + 4 - 1 =
    // 8 columns, or 16 characters in the two-character form. It stays 0 when no serial location is
    // set.
    if (lpads->nSerialLocation > 0 && lpads->nSerialWidth > 0) {
        dds->nMinLine = lpads->nSerialLocation + lpads->nSerialWidth - 1;
        if (!dds->bAsciiData) dds->nMinLine *= 2;
    }
    PartialNames(dds, dds->bAsciiData != 0);

    bool appointmentUsers = false;
    int rows = 0;
    dds->bHasStation = dds->bHasUsers = 0;
    for (int i = 0; i < nEntries; ++i) {
        EDS e{};
        if (EntryGetByNumber(i, &e) < 0) continue;
        if (Begins(e.szName, "ZZZSTA"))
            dds->bHasStation = 1;
        else if (Begins(e.szName, "ZZZUSA"))
            appointmentUsers = true;
        else if (Begins(e.szName, "ZZZUS"))
            dds->bHasUsers = 1;
        // A grid of 12 elements adds 12 rows, another entry 1, and an entry that cannot be read
        // none.
        rows += e.nKind == KIND_GRID ? e.nElements : 1;
    }

    if (dds->bHasUsers || appointmentUsers) {
        DataGetUserList(hwnd, dds);
        lpads->nUserLookup = DataFindUserLogin(hwnd, dds, lpads->szLogin);
        // This only warns; setup goes on. With a ZZZUS entry present as well, nothing is said.
        if (appointmentUsers && !dds->bHasUsers && lpads->nUserLookup == 0)
            ShowMessageBox(hwnd, "You can only make appointments for login names in User Numbers.CSV",
                           "ZARPO warning", MB_OK | MB_ICONEXCLAMATION);
    }

    dds->nStatusAsZDF = rows;
    // calloc of zero items may return null, which would be taken for lack of memory, so at least
    // one is asked for; the later tables do the same.
    dds->StatusAsZDF = (IDS*)calloc(rows > 0 ? rows : 1, sizeof(IDS));
    if (dds->StatusAsZDF == nullptr) {
        MessageShowText(hwnd, 102, "StatusAsZDF", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (BuildStatusItems(hwnd, dds) != 0) return -1;

    dds->lpValues = (unsigned char*)calloc(dds->nValueSize > 0 ? dds->nValueSize : 1, 1);
    if (dds->lpValues == nullptr) {
        MessageShow(hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    SetMissingValues(hwnd, dds);

    dds->DataRead = (char*)calloc(350003, 1);
    if (dds->DataRead == nullptr) {
        MessageShowText(hwnd, 102, "DataRead", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }

    int locations = CountDataLocations(hwnd, dds);
    // The block is sized in DataLocation records although the member is an int32_t pointer, so
    // indexing it directly steps by four bytes and not by record.
    dds->Locations = (int32_t*)calloc(locations > 0 ? locations : 1, sizeof(DataLocation));
    if (dds->Locations == nullptr) {
        MessageShowText(hwnd, 102, "Locations", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (ScanDataLocations(hwnd, dds) != 0) return -1;

    // Sets get no descriptor: a question, a set and a question make three status items but two
    // rows in pdsAll, so positions in the two tables can differ.
    int descriptors = 0;
    for (int i = 0; i < dds->nStatusAsZDF; ++i)
        if (dds->StatusAsZDF[i].nKind != KIND_SET) ++descriptors;
    dds->nPdsAll = descriptors;
    dds->pdsAll = (IDS*)calloc(descriptors > 0 ? descriptors : 1, sizeof(IDS));
    if (dds->pdsAll == nullptr) {
        MessageShowText(hwnd, 102, "pdsAll", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (CopyStatusItems(hwnd, dds) != 0) return -1;

    if (ScanSystemEntries(hwnd, dds) != 0) return -1;
    dds->nPds = dds->nPdsAll;

    // Room for one column more than the extent: 80 columns take 81 bytes in ASCII, or 162 as
    // 16-bit punch codes.
    int bytes = dds->bAsciiData ? dds->nColumnExtent + 1 : 2 * dds->nColumnExtent + 2;
    dds->lpOutside = (char*)calloc(bytes, 1);
    if (dds->lpOutside == nullptr) {
        MessageShowText(hwnd, 102, "lpOutside", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    dds->lpOutsidePunch = (uint16_t*)dds->lpOutside;

    // Only mode 2 gets a serial list here. 512 is its capacity, not a count of rows in use, and
    // the moveable block has to be locked before its rows are reached.
    if (mode == 2) {
        dds->hglbSerialMain = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 512 * sizeof(SerialItem));
        if (dds->hglbSerialMain == nullptr) {
            dds->nSerialMainAlloc = 0;
            MessageShowText(hwnd, 102, "Serial numbers", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        dds->nSerialMainAlloc = 512;
    }
    return 0;
}
