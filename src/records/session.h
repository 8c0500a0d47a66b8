// The data-entry session record DDS and the records it holds.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "records/random_list.h"

// One row of a serial list; also the layout of the current record key.
struct SerialItem {
    int64_t nSerial;
    int64_t nSecond;   // partial and appointment lists; 0 in the main index
    int32_t nFirst;    // offset of the record's first byte in its file
    int32_t nLast;     // offset of its last byte
    int32_t bOnList;   // in the current selection of records
    int32_t nFileKind; // SERIAL_FILE_...
    int32_t bLocked;   // byte range locked (current record key)
};
static_assert(sizeof(SerialItem) == 40, "SerialItem is 40 bytes");

enum : int32_t {
    SERIAL_FILE_MAIN = 1,
    SERIAL_FILE_PARTIAL = 2,
    SERIAL_FILE_SAMPLE = 3,
    SERIAL_FILE_NONE = 12,
    SERIAL_FILE_REBUILD = 21,
};

// Record item descriptor: one per entry, one per grid element.
struct IDS {
    int32_t nFirstLocation; // index into Locations, -1 none
    int32_t nEntryText;     // offset of the entry's first line in the ZWF image
    int32_t nValueOffset;   // byte offset of the slot in lpValues
    int32_t nEntry;         // 0-based entry number
    int32_t nRespLocations; // last response with a location / set or filter variant
    int32_t nKind;          // 1 grid element, 2 question, 3 filter, 4 variable, 5 set, 70, 80
    int32_t nValueType;     // VALUE_...
    int32_t nWidth;
    int32_t nNumberFields;
    int32_t nExtent;
    int32_t nRow; // 1-based among the item rows
    int32_t nLinkedRow;
    int32_t nLinkedDesc; // 1-based position in pdsAll
    int32_t nMinusOne;
    int16_t nDecimals;
    int16_t nState; // 0 no value, 3 value set
    int16_t nMarks; // 1 sample point, 2 quota, 3 both
    int16_t nAnswerMark;
    char szName[32];
};
static_assert(sizeof(IDS) == 96, "IDS is 96 bytes");

enum : int32_t {
    VALUE_SINGLE = 1,
    VALUE_MULTIPLE = 2,
    VALUE_REAL = 3,
    VALUE_INTEGER = 4,
    VALUE_TEXT = 5,
    VALUE_DISPLAY = 6,
    VALUE_VERBATIM = 7,
    VALUE_DATE = 8,
    VALUE_TIME = 9,
};

struct UserItem {
    int32_t nUser;
    char szLogin[104];
};

// The input-definition settings and the side files they name.
struct VovevDef {
    HANDLE hSerialFile;
    HANDLE hQuotaFile;
    HANDLE hSampleFile;
    HANDLE hSampleIndex;
    HGLOBAL hglbQuotaLines;
    HGLOBAL hglbQuotaKept; // faulty lines of the quota file, written back as they were read
    int32_t nVovevType;    // 1 paper, 2 CAPI, 3 telephone
    int32_t bHasSample;
    int32_t bHasQuotas;
    int32_t nSerialMethod; // 1 issue, 2 remember
    int32_t nLocation;     // 1 local, 2 remote
    int32_t nQuotaLines;
    int32_t nQuotaKept;
    int32_t nQuotaSort; // column the quota view is sorted by, plus 100 for the other direction
    int32_t nQuotaClaims;
    int32_t bLogUsage;
    int32_t nClaimStage[100];
    int32_t nClaimEntry[100];
    int32_t nClaimCode[100];
    char szTitle[257];
    char szQuotaMessage[539];
    char szVovevPath[261];
    char szQuestionnaire[261];
    char szDataFile[261];
    char szSampleFile[261];
    char szSampleIndex[261];
    char szQuotaFile[261];
    char szSerialFile[261];
    unsigned char SampleHeader[512]; // copy of the sample index header (telephone subsystem)
};

enum { VOVEV_PAPER = 1, VOVEV_CAPI = 2, VOVEV_TELEPHONE = 3 };
enum { SERIAL_ISSUE = 1, SERIAL_REMEMBER = 2 };

// Interview outcomes (DDS::nOutcome).
enum : int {
    OUTCOME_NONE = 0,
    OUTCOME_COMPLETE = 1,
    OUTCOME_OUT_OF_QUOTA = 2,
    OUTCOME_NOT_ELIGIBLE = 3,
    OUTCOME_ABORTED = 4,
    OUTCOME_PARTIAL = 5,
    OUTCOME_ABANDONED = 10, // shown by the end-of-interview dialog, stored as aborted
};

// What the record's status word says (DDS::nRecordStatus).
enum : int {
    RECORD_STATUS_NONE = 0,
    RECORD_STATUS_BACK = 3,   // back in the record after a cancelled end
    RECORD_STATUS_RESUME = 4, // after a resume
    RECORD_STATUS_SAVING = 6, // while an update is being saved
};

// Whether the record differs from the file (DDS::nChanged), the one flag the window, the call dialogs
// and the save decide on.
enum : int32_t {
    RECORD_UNCHANGED = 0,
    RECORD_TYPED = 1,         // changed from the window; the record is locked
    RECORD_LOGIC_CHANGED = 2, // changed by the entry logic, or being verified: saved without asking
};

// The state kept for one session beside its record: the routing, the data window's fields, the call
// flow and the records' own. Each is made on first use (RoutingOf, DataWindowOf, CallFlowOf,
// RecordsOf) and released with the session record, or before by SessionPartFree.
enum : int {
    SESSION_ROUTING = 0,
    SESSION_WINDOW = 1,
    SESSION_CALLS = 2,
    SESSION_RECORDS = 3,
    SESSION_PARTS = 4
};
struct SessionPart {
    void* state;
    void (*release)(void* state);
};

// The data-entry session record.
struct DDS {
    HWND hwnd;
    HINSTANCE hInstance;
    SYSTEMTIME stSeconds;   // ZZZSEC counts from here
    SYSTEMTIME stInterview; // restarted at each save
    SYSTEMTIME stRecord;    // when the current record was started

    SessionPart parts[SESSION_PARTS];
    // Set by the window that shows the record: called with the record-lock text when it changes.
    void (*pfnLockShown)(DDS* dds, const char* text);
    // Set by the data window: asks for a new serial for a duplicate being inserted (0 when one was
    // given and stored in the record key).
    INT_PTR (*pfnNewSerial)(HWND hwnd, DDS* dds);
    // Set by the data window: the question of a verbatim item for the verbatim file, the values its text
    // names (Which) and the entry it is coded into (Entry, left as it is when there is none).
    void (*pfnVerbatimQuestion)(HWND hwnd, DDS* dds, int item, char* which, int whichSize, char* entry,
                                int entrySize);

    // Display options.
    int32_t bShowList, bShowVariables, bShowFilters, bNameWithText, bToolbar, bMenu, bUpDown, bShowInvalid,
        bHistory, bHoldQuestions, bShowDialStatus, bNoneOption, bAssumeNone;
    int32_t bPaperLook; // the window keys the paper questionnaire's look (Enter saves at the end)

    // Mode and record state.
    int32_t nMode, nModeCopy, nStartMode;
    int32_t bTest, bView, bUpdate, bInput, bVerify;
    int32_t nChanged; // RECORD_UNCHANGED ...
    int32_t nOutcome, nQuotaStage, nLastRow, nLastRowSaved, bAppointment;
    int32_t nRecordStatus; // RECORD_STATUS_...
    int32_t nBeeps;        // warning beeps given (counted for tests)
    int32_t bQuiet, bPartialData;

    // Files (INVALID_HANDLE_VALUE while closed).
    HANDLE hDataFile, hVerbatimFile, hHistoryFile, hPartialFile, hRebuildFile, hScanReport, hFileA, hFileB;
    char szDataFile[261];
    char szVerbatimFile[261];
    char szHistoryFile[261];
    char szPartialFile[261];
    char szPartialVerbatim[261];
    char szUsageFolder[261];
    char szUsageFile[261];
    char szRebuildFile[261];
    char szStartDir[261];
    char szScanReport[261];
    char szTitle[257];
    DWORD dwOpenTicks;
    int32_t nSavedInput, nSavedUpdate, nSavedVerify;
    int32_t nCallsDialled, nCallsInterview, nCallsFailed;
    int32_t bDataOpen, bDataEmpty, bDataWritten;
    int32_t nHistoryLock;
    int32_t bVerbatimUtf8;
    // Bytes from the start of the verbatim and History files known to end on a whole line (outside quotes).
    int32_t nVerbatimWhole, nHistoryWhole;
    int32_t nPartialCutTold; // 1 + the offset of the partial file's cut last line already told; 0 none
    VovevDef vovev;

    // Record buffers.
    char* DataRead;           // 350,003 bytes
    char* lpOutside;          // record buffer, ASCII view
    uint16_t* lpOutsidePunch; // the same block as punch codes
    char* lpVerify;
    char* lpOutput;
    int32_t nOutputSize;
    int32_t nColumnExtent;
    int32_t nRecordBytes;
    int32_t nMinLine;
    int32_t bAsciiData;
    int32_t* Locations;
    int32_t nLocations;

    // Serial lists and the current record.
    HGLOBAL hglbSerialMain;
    int32_t nSerialMain, nSerialMainAlloc;
    int32_t bSerialUnordered; // a row's serial was changed in place: rows may be out of serial order
    HGLOBAL hglbSerialPart;
    int32_t nSerialPart, nSerialPartAlloc;
    HGLOBAL hglbMyAppoints;
    int32_t nMyAppoints, nMyAppointsAlloc;
    SerialItem key;
    int64_t nNextSerial;
    int64_t nHighSerial;
    int32_t nSerialRow, nListPos, nListCount, nPartRow;
    int32_t bSerialIssued; // the current record holds a serial newly issued from the serial number file
    uint32_t nRandomValue;
    RandomList order;
    int32_t* pDisplayOrder;
    uint32_t nOrderBuiltFor;

    // Items and values.
    int32_t nEntries;
    int32_t nStatusAsZDF;
    int32_t nPds, nPdsAll;
    IDS* StatusAsZDF;
    IDS* pdsAll;
    unsigned char* lpValues;
    int32_t nValueSize;
    HGLOBAL hglbRespAllText;
    HGLOBAL hglbVerbatim;
    int32_t nVerbatimUsed, nVerbatimAlloc;
    int32_t nDiffTotal, nDiffPass;

    // System-entry table: pdsAll rows, -1 for none.
    int32_t nSysRow[128]; // SYS_... slots (records/system_entries.h)
    int32_t nPriExtent;   // value extent of ZZZPRI
    int32_t nSamplePoints;
    int32_t nSamplePointRow[4];
    int32_t nQuotaRow;
    int32_t nTelNumRow[5];
    int32_t nTelNums;
    int32_t nEncryptRow;
    int32_t bHasStation, bHasUsers, bHasVerbatim;

    // Users.
    UserItem* pUsers;
    int32_t nUsers;

    // Telephone interviewing and dialler.
    int32_t nDialler, nDiallerState, bDiallerLogoff, nCallSetting;
    char szTelNum[33];
    char szTelNums[5][41];
    int32_t bHasFirstNumber;
    int32_t nTelNumChosen;   // position 1 to 5 of the number to dial, 0 none
    int32_t nContactResult;  // contact result code of the last call
    int32_t nTrellanCode;    // completion code of the current call for the Trellan link
    int32_t bHistoryShifted; // the call notes of this record have moved on once

    // Sample index: its status and fixed areas in memory (N x 4 and N x 40 bytes) and the record
    // whose index entry this station holds.
    HGLOBAL hglbSampleStatus, hglbSampleFixed;
    int32_t nSampleStatusSize, nSampleFixedSize;
    int32_t nSampleRecord;
    int32_t bHideNumbers;

    // Partial file: records already scanned, rows not usable when scanned, the highest serial listed.
    int32_t nPartScanned, nPartUnusable;
    int64_t nHighPartial;

    // The data window's two further heap blocks.
    void* pWindowA;
    void* pWindowB;
    int32_t nWindowB;

    // Insert-file merge: the insert file, its four counters, the serial-change flags and the report.
    char szInsertFile[261];
    int64_t nInsertRecords;    // on the insert file (scan pass)
    int64_t nInsertCopied;     // copied (copy pass)
    int64_t nInsertDuplicates; // serials already on the data file (scan pass)
    int64_t nInsertIgnored;    // duplicates ignored (copy pass)
    int32_t bInsertNewSerial;  // offer a new serial for a duplicate
    int32_t bChangeStoreOnly;  // DATACHANGEBOX only stores the new serial in the key
    HANDLE hInsertReport;      // open report of a command merging several files; INVALID_HANDLE_VALUE
    char szInsertReport[261];

    // List filter: the condition and its description, kept between uses of the dialog.
    char szListFilter[2049];
    char szListFilterWords[501];

    // Per-study record backups: the study's backup folder once built.
    char szBackupFolder[261];
};

extern DDS* lpdds;

DDS* DataStructureAlloc(HWND hwnd);
int DataStructureFree(HWND hwnd, DDS* dds);
// Releases one part of the session's state (nothing when it was not made).
void SessionPartFree(DDS* dds, int part);

// The records' own part: the lock status shown last and the faults of the last serial scan.
struct RecordsState {
    char szLockStatus[32];
    long nScanFaults;
    std::string scanFirstFault;
};
// The part of a session, made on first use (one shared part for no session).
RecordsState* RecordsOf(DDS* dds);
void ClearSystemEntries(DDS* dds);
