// The quota file (QUOTA V2) and its lines in memory.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

enum : int32_t { QUOTA_OFF = 0, QUOTA_ALL = 1, QUOTA_TARGET = 2, QUOTA_NONE = 3 };

#pragma pack(push, 1)
struct QuotaLine {
    int32_t nWanted;
    int32_t nSaved;
    int32_t nRejected;
    int32_t nFinished;
    int32_t nProgress;
    int32_t nFinishedPercent;
    int32_t nProgressPercent;
    int32_t nEntry;    // entry number
    int32_t nResponse; // response code
    int32_t nKind;     // QUOTA_...
    char szEntry[31];
    char szDescription[501];
};
#pragma pack(pop)
static_assert(sizeof(QuotaLine) == 572, "QuotaLine is 572 bytes");
static_assert(offsetof(QuotaLine, szEntry) == 40, "QuotaLine entry name offset");

// The lines live in VovevDef::hglbQuotaLines, counted by nQuotaLines. 0, or -1 after a message.
int QuotaFileLock(HWND hwnd, VovevDef* def);
int QuotaFileUnlock(HWND hwnd, VovevDef* def);
int QuotaFileRead(HWND hwnd, VovevDef* def, int unlock);
int QuotaFileWrite(HWND hwnd, VovevDef* def);
// The file box for the quota file (save: the save box); the path chosen becomes def's quota file. 0, or -1
// when cancelled or refused (messages 111 and 119).
int QuotaFileChoose(HWND hwnd, VovevDef* def, int save);
// The station's presence among those working the quota file (held until the program ends), and whether
// no other station is present.
int QuotaStationPresent(VovevDef* def);
bool QuotaStationAlone(VovevDef* def);
