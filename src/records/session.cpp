// Allocation and release of the session record.
#include "records/session.h"

#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "questionnaire/entry_store.h"

// Creates and tears down the session record, one zero-filled heap block that holds the session's
// lists, buffers and parts. DataStructureAlloc sets the members for which zero would be wrong and
// publishes the block in lpdds; DataStructureFree releases what the block holds and then the block
// itself. RecordsOf makes its part on first use and leaves a release function in the slot, which
// SessionPartFree calls.
DDS* lpdds = nullptr;

// Row 0 of pdsAll is a real row, so zeroed memory cannot stand for an absent entry; the two counts
// can start at 0.
void ClearSystemEntries(DDS* dds) {
    for (int32_t& row : dds->nSysRow)
        row = -1;
    for (int32_t& row : dds->nSamplePointRow)
        row = -1;
    for (int32_t& row : dds->nTelNumRow)
        row = -1;
    dds->nQuotaRow = -1;
    dds->nEncryptRow = -1;
    dds->nSamplePoints = 0;
    dds->nTelNums = 0;
}

DDS* DataStructureAlloc(HWND hwnd) {
    DDS* dds = (DDS*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(DDS));
    if (dds == nullptr) {
        MessageShowText(hwnd, 102, "Data structure", MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    lpdds = dds;
    dds->hwnd = hwnd;
    dds->hInstance = GetModuleHandleA(nullptr);
    dds->bShowList = dds->bUpDown = dds->bHistory = dds->bNameWithText = 1;
    dds->bToolbar = dds->bMenu = dds->bShowInvalid = dds->bNoneOption = 1;
    dds->nNextSerial = 1;
    dds->nCallSetting = 10;
    // Zero does not mean closed for these members, so a file handle added to the record belongs in
    // this list too.
    HANDLE* files[] = {&dds->hDataFile,
                       &dds->hVerbatimFile,
                       &dds->hHistoryFile,
                       &dds->hPartialFile,
                       &dds->hRebuildFile,
                       &dds->hScanReport,
                       &dds->hFileA,
                       &dds->hFileB,
                       &dds->vovev.hSerialFile,
                       &dds->vovev.hQuotaFile,
                       &dds->vovev.hSampleFile,
                       &dds->vovev.hSampleIndex,
                       &dds->hInsertReport};
    for (HANDLE* h : files)
        *h = INVALID_HANDLE_VALUE;
    ClearSystemEntries(dds);
    return dds;
}

namespace {
template <typename T> void FreeHeap(T*& p) {
    // free accepts null, so buffers that were never allocated need no test.
    free(p);
    p = nullptr;
}
} // namespace

// Emptying the slot makes a second call harmless and lets RecordsOf build a fresh part later.
void SessionPartFree(DDS* dds, int part) {
    if (dds == nullptr || part < 0 || part >= SESSION_PARTS) return;
    SessionPart& p = dds->parts[part];
    if (p.state != nullptr && p.release != nullptr) p.release(p.state);
    p.state = nullptr;
    p.release = nullptr;
}

RecordsState* RecordsOf(DDS* dds) {
    if (dds == nullptr) {
        // Callers without a session get usable state, but what they write stays for the next such
        // caller.
        static RecordsState none{};
        return &none;
    }
    SessionPart& part = dds->parts[SESSION_RECORDS];
    if (part.state == nullptr) {
        part.state = new RecordsState();
        // The slot holds a void pointer; the cast back lets delete run the destructor of the
        // std::string inside.
        part.release = [](void* state) { delete static_cast<RecordsState*>(state); };
    }
    return static_cast<RecordsState*>(part.state);
}

int DataStructureFree(HWND hwnd, DDS* dds) {
    if (dds == nullptr) return 0;
    if (dds->order.nPermute > 0 && dds->order.pItems != nullptr)
        GetRandomList(hwnd, RANDOM_FREE, &dds->order);
    FreeGlobalHandle(hwnd, &dds->hglbSerialMain, "hglbSerialMain");
    FreeGlobalHandle(hwnd, &dds->hglbSerialPart, "hglbSerialPart");
    FreeGlobalHandle(hwnd, &dds->hglbMyAppoints, "hglbMyAppoints");
    FreeGlobalHandle(hwnd, &dds->hglbSampleStatus, "hglbSampleStatus");
    FreeGlobalHandle(hwnd, &dds->vovev.hglbQuotaKept, "hglbQuotaKept");
    FreeGlobalHandle(hwnd, &dds->vovev.hglbQuotaLines, "hglbQuotaLines");
    FreeGlobalHandle(hwnd, &dds->hglbSampleFixed, "hglbSampleFixed");
    FreeGlobalHandle(hwnd, &dds->hglbVerbatim, "hglbVerbatim");
    FreeGlobalHandle(hwnd, &dds->hglbRespAllText, "hglbRespAllText");
    FreeHeap(dds->pUsers);
    FreeHeap(dds->lpVerify);
    FreeHeap(dds->lpOutput);
    FreeHeap(dds->DataRead);
    FreeHeap(dds->StatusAsZDF);
    FreeHeap(dds->pdsAll);
    FreeHeap(dds->lpValues);
    FreeHeap(dds->lpOutside);
    // This points into the lpOutside block just freed, so it is cleared and not freed again.
    dds->lpOutsidePunch = nullptr;
    FreeHeap(dds->Locations);
    FreeHeap(dds->pWindowA);
    FreeHeap(dds->pWindowB);
    dds->nWindowB = 0;
    for (int part = 0; part < SESSION_PARTS; ++part)
        SessionPartFree(dds, part);
    // Another session may have become the current one since; its pointer must stay.
    if (lpdds == dds) lpdds = nullptr;
    HeapFree(GetProcessHeap(), 0, dds);
    return 0;
}
