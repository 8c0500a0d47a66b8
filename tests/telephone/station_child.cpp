// One telephone station working a shared sample, as the call road does:
//   station_child FOLDER STATION CALLS [KEYING [HOLD]]  takes CALLS sample records and calls each; an
//                                                interview is keyed for up to KEYING ms (0 when not given);
//                                                the HOLD-th interview that fits its cell is keyed until the
//                                                station is ended, after a line "keying SERIAL"
//   station_child FOLDER STATION appointments    takes every appointment by serial and completes it
//   station_child FOLDER STATION recover         starts, as a station does, and ends
// Each call ends as its serial decides: an interview (quota check, saved to the main file), an
// appointment (saved to the partial file) or a dead number; the call's result goes to the sample first,
// as the program does, then the interview is keyed and saved. Every start first finds what a station
// that stopped mid-interview left. Writes FOLDER\stationN.txt: one line a call ("serial result outcome"
// or "serial box text"), and "boxes N" at the end; "recover" writes "handed back SERIAL" and
// "quota LINE" lines. Each line is on the file when written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../records/fixtures/sample/sample_project.h"
#include "common/ads.h"
#include "common/messages.h"
#include "datawindow/record_end.h"
#include "datawindow/record_reset.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "records/items.h"
#include "records/partial_file.h"
#include "records/quota_file.h"
#include "records/record_locks.h"
#include "records/sample_index.h"
#include "records/sample_select.h"
#include "records/serial_scan.h"
#include "records/setup.h"
#include "records/side_files.h"
#include "records/system_entries.h"
#include "routing/conditions_eval.h"
#include "routing/entry_order.h"
#include "routing/record_system.h"
#include "telephone/station_recovery.h"

namespace {

FILE* g_out = nullptr;
int g_boxes = 0;
std::string g_lastBox;

std::string g_quotaPath;
int g_quotaRetries = 0;

const char* Box(const char* text, UINT type) {
    UINT buttons = type & 0xF;
    // The quota file held by the other stations past the lock's retries (a busy machine): the operator
    // retries, as the box asks.
    if (buttons == MB_RETRYCANCEL && !g_quotaPath.empty() &&
        strncmp(text, g_quotaPath.c_str(), g_quotaPath.size()) == 0 &&
        strstr(text, "Unable to lock the file shown above.") != nullptr && g_quotaRetries < 100) {
        ++g_quotaRetries;
        if (g_out != nullptr) {
            fprintf(g_out, "# retried quota lock\n");
            fflush(g_out);
        }
        return "R";
    }
    ++g_boxes;
    g_lastBox = text;
    for (char& c : g_lastBox)
        if (c == '\r' || c == '\n') c = ' ';
    if (g_out != nullptr) {
        fprintf(g_out, "# box %s\n", g_lastBox.c_str());
        fflush(g_out);
    }
    if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) return "N";
    if (buttons == MB_RETRYCANCEL || buttons == MB_OKCANCEL) return "C";
    return "O";
}

std::string Path(const std::string& folder, const char* name) {
    return folder + "\\" + name;
}

int Row(DDS* dds, const char* name) {
    for (int i = 0; i < dds->nPdsAll; ++i)
        if (lstrcmpiA(dds->pdsAll[i].szName, name) == 0) return i;
    return -1;
}

DDS* OpenStation(const std::string& folder, int station) {
    memset(lpads, 0, sizeof *lpads);
    strcpy(lpads->szShortVersion, "25.1");
    strcpy(lpads->szVersion, "25.1h");
    snprintf(lpads->szLogin, sizeof lpads->szLogin, "station%d", station);
    strcpy(lpads->szComputer, "BENCH");
    lpads->nStation = station;
    memset(&projset, 0, sizeof projset);
    SetGlobalDefaults(lpads);
    std::string master = Path(folder, "Tel.zdf");
    lstrcpynA(szProjectPath, master.c_str(), sizeof szProjectPath);
    lstrcpynA(szProjectName, "Tel.zdf", sizeof szProjectName);
    lstrcpynA(lpads->szStartDir, folder.c_str(), sizeof lpads->szStartDir);
    if (MasterFileLoad(nullptr, 0) != 0) return nullptr;
    DDS* dds = DataStructureAlloc(nullptr);
    if (dds == nullptr || DataStructureSetup(nullptr, dds, 2) != 0 || DataBuffersAlloc(nullptr, dds) != 0)
        return nullptr;
    strcpy(dds->szDataFile, Path(folder, "Tel.asc").c_str());
    strcpy(dds->szPartialFile, Path(folder, "Tel Partial.asc").c_str());
    VovevDef* def = &dds->vovev;
    strcpy(def->szSampleFile, Path(folder, "Sample.asc").c_str());
    strcpy(def->szSampleIndex, Path(folder, "Sample.zsp").c_str());
    strcpy(def->szQuotaFile, Path(folder, "Tel Quota.csv").c_str());
    g_quotaPath = def->szQuotaFile;
    def->bHasSample = def->bHasQuotas = 1;
    def->nVovevType = VOVEV_TELEPHONE;
    def->nSerialMethod = SERIAL_REMEMBER;
    dds->hDataFile = CreateFileA(dds->szDataFile, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    dds->bDataOpen = 1;
    dds->bInput = 1;
    dds->nMode = 2;
    if (dds->hDataFile == INVALID_HANDLE_VALUE || SampleIndexOpen(nullptr, def, 0, 1) != 0 ||
        SampleFileOpen(nullptr, def, 0, 1) != 0 || QuotaFileOpen(nullptr, def, 0, 1) != 0)
        return nullptr;
    if (dds->DataRead == nullptr) dds->DataRead = (char*)malloc(DATA_READ_SIZE);
    EntryListFill(nullptr, dds);
    if (SampleIndexCheck(nullptr, dds) != 0) return nullptr;
    // The first start of a station.
    StationRecovery found;
    if (StationStartRecover(nullptr, dds, &found) != 0) return nullptr;
    for (int64_t serial : found.handedBack)
        fprintf(g_out, "handed back %lld\n", (long long)serial);
    for (const std::string& line : found.quotaFixed)
        fprintf(g_out, "quota %s\n", line.c_str());
    return dds;
}

int g_keying = 0; // ms an interview may take to key
int g_holdAt = 0, g_fitted = 0;

// Keys the interview (the end of the questionnaire reached, the interviewer takes up to the keying time
// before the save) and saves it to the main file; the outcome saved.
int Interview(DDS* dds, int code) {
    int q1 = Row(dds, "Q1"), end = Row(dds, "ZZZEND");
    ItemPutCode(dds, q1, code);
    dds->nChanged = 1;
    int64_t serial = dds->key.nSerial;
    int quota = QuotaCheckRecord(nullptr, dds, QUOTA_STAGE_PROGRESS, q1);
    if (quota == QUOTA_FITS) {
        RoutingOf(dds)->nPreviousItem = end;
        SetSystemEntry(nullptr, dds, end);
        if (g_holdAt > 0 && ++g_fitted == g_holdAt) {
            // Keyed until the station is ended (a bound keeps a station nobody ends from staying).
            fprintf(g_out, "keying %lld\n", (long long)serial);
            fflush(g_out);
            Sleep(300000);
        } else if (g_keying > 0) {
            Sleep((DWORD)(serial * 104729 % (g_keying + 1)));
        }
    } else {
        ItemPutCode(dds, end, dds->nOutcome);
    }
    if (RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED) != 0) return -1;
    // As saved: a cell filled by another station's save meanwhile makes it out of quota.
    return dds->nOutcome;
}

int SampleCalls(DDS* dds, int calls) {
    SampleSelection selection{};
    int done = 0, idle = 0;
    while (done < calls && idle < 2000) {
        if (SampleGetNext(nullptr, dds, &selection, nullptr, nullptr) != 0) {
            // Every free record is being called at another station just now.
            ++idle;
            Sleep(5);
            continue;
        }
        idle = 0;
        int n = dds->nSampleRecord;
        SerialItem sampleKey = dds->key;
        RecordResume(nullptr, dds);
        int64_t serial = dds->key.nSerial;
        int kind = (int)(serial % 10);
        int result = kind <= 5 ? CALL_INTERVIEW : kind <= 7 ? CALL_APPOINTMENT : CALL_DEAD;
        if (result == CALL_APPOINTMENT) {
            // Made in the call dialog.
            ItemPutCode(dds, Row(dds, "ZZZADT"), 20990000 + 101 + (int)(serial % 28));
            ItemPutCode(dds, Row(dds, "ZZZATM"), 90000 + (int)(serial % 60) * 100);
            ItemPutText(dds, Row(dds, "ZZZUNF"), lpads->szLogin);
        }
        if (result == CALL_DEAD) dds->nContactResult = 6;
        // The call's result on the sample first, as the start of a record writes it.
        SampleStatusWrite(nullptr, dds, n, result);
        SampleRecordSave(nullptr, dds, result);
        if (dds->key.nFirst != sampleKey.nFirst || dds->key.nLast != sampleKey.nLast)
            SampleIndexWrite(nullptr, dds, n);
        SampleIndexUnlock(nullptr, dds, n);
        int outcome = 0;
        if (result == CALL_INTERVIEW) {
            outcome = Interview(dds, 1 + (int)(serial % 2));
        } else if (result == CALL_APPOINTMENT) {
            dds->nOutcome = outcome = OUTCOME_PARTIAL;
            ItemPutCode(dds, Row(dds, "ZZZEND"), OUTCOME_PARTIAL);
            dds->nChanged = 1;
            if (RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED) != 0) outcome = -1;
        }
        ResetRecord(nullptr, dds);
        memset(&dds->key, 0, sizeof dds->key);
        fprintf(g_out, "%lld %d %d\n", (long long)serial, result, outcome);
        fflush(g_out);
        ++done;
    }
    return done == calls ? 0 : 1;
}

int Appointments(DDS* dds, int station) {
    if (SerialScanPart(nullptr, dds) != 0) return 1;
    std::vector<int64_t> serials;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
    for (int r = 0; r < dds->nSerialPart; ++r)
        if (rows[r].nSerial > 0) serials.push_back(rows[r].nSerial);
    GlobalUnlock(dds->hglbSerialPart);
    // Two stations start at the first, two halfway: they meet on records held or just finished.
    size_t start = station > 2 ? serials.size() / 2 : 0;
    for (size_t i = 0; i < serials.size(); ++i) {
        int64_t serial = serials[(start + i) % serials.size()];
        g_lastBox.clear();
        ResetRecord(nullptr, dds);
        int got = RecordRetrieveBySerial(nullptr, dds, serial);
        if (got != -3) {
            fprintf(g_out, "%lld box %s\n", (long long)serial, g_lastBox.c_str());
            continue;
        }
        RecordResume(nullptr, dds);
        // Some calls take the interviewer a while: the record stays held meanwhile.
        if (serial / 10 % 5 == 0) Sleep(400);
        int outcome = Interview(dds, 2);
        fprintf(g_out, "%lld done %d\n", (long long)serial, outcome);
        memset(&dds->key, 0, sizeof dds->key);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) return 2;
    std::string folder = argv[1];
    int station = atoi(argv[2]);
    SetHostCallbacks(nullptr, Box);
    char name[40];
    snprintf(name, sizeof name, "station%d%s.txt", station,
             strcmp(argv[3], "appointments") == 0 ? "a"
             : strcmp(argv[3], "recover") == 0    ? "r"
                                                  : "");
    g_out = fopen(Path(folder, name).c_str(), "w");
    if (g_out == nullptr) return 3;
    DDS* dds = OpenStation(folder, station);
    if (dds == nullptr) {
        fprintf(g_out, "open failed: %s\n", g_lastBox.c_str());
        fclose(g_out);
        return 4;
    }
    if (argc > 4) g_keying = atoi(argv[4]);
    if (argc > 5) g_holdAt = atoi(argv[5]);
    int rc = strcmp(argv[3], "recover") == 0        ? 0
             : strcmp(argv[3], "appointments") == 0 ? Appointments(dds, station)
                                                    : SampleCalls(dds, atoi(argv[3]));
    fprintf(g_out, "boxes %d %s\n", g_boxes, g_lastBox.c_str());
    fclose(g_out);
    return rc;
}
