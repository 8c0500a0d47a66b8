// What a station that stopped mid-interview (ended by force, a crash) left behind, found and set right at
// the start of a station.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/session.h"

struct StationRecovery {
    // Sample records marked used whose serial is on no data file and that no running station holds:
    // made free, to be called again.
    std::vector<int64_t> handedBack;
    // Quota lines whose Finished and Progress claims were withdrawn (only with no other station running:
    // no interview is then in progress). Saved and Rejected are left as the file holds them.
    std::vector<std::string> quotaFixed;
    bool bAlone = false;
};

// At the start of a station, once the data files are open, before any record is taken. The sample index
// header is checked and the main and partial files are scanned afresh. What was set right is told in one box,
// and written to the usage log when that is kept. 0, or -1 when the files could not be read (a message was
// shown).
int StationStartRecover(HWND hwnd, DDS* dds, StationRecovery* out);

// Called, when set, once the data files were first read, before the records found on neither are held
// (tests place another station's work there).
extern void (*g_stationRecoveryBetweenScans)();
