// Data-file types and the reading and writing of one survey data record of any type as punch codes.
#pragma once
#include <windows.h>
#include <cstdint>

struct ADS;

// Data-file type numbers (slot number + 1 in the extension table; ".dts" is read as .cba).
enum : int {
    DFT_PACKED = 1, // no extension: packed, three words per four columns
    DFT_CBU = 2,
    DFT_ASC = 3,
    DFT_CSV = 4,
    DFT_CBI = 5,
    DFT_CBJ = 6,
    DFT_CBA = 7,
    DFT_CBC = 8,
    DFT_CSI = 9,
    DFT_CSJ = 10,
    DFT_CSU = 11,
    DFT_CBT = 12,
    DFT_CST = 13,
    DFT_CSA = 14,
    DFT_CBD = 15,
    DFT_CBR = 16,
    DFT_CBE = 17,
    DFT_CBG = 18,
    DFT_CSG = 19,
    DFT_UNI = 20,
};

enum : int {
    DATA_MAX_COLUMNS = 350000,    // most columns of a record, and longest line udwrite builds
    DATA_UNIT_WORK = 700000,      // work area of a unit: the converted output of fixed types
    DATA_UNIT_CAPACITY = 358400,  // usual read buffer capacity
    DATA_UNIT_FAULT_BOXES = 10,   // message 113 is shown while the fault count was at most this
    DATA_CBC_GROUP_LIMIT = 1023,  // a multi-punch column of a .cbc line begins no later than this
    DATA_CBE_PAIR_LIMIT = 349999, // .cbe pairs stop before a line of this many characters
    UDWRITE_FAILED = 999,
};

// The 22 four-character slots of the extension table.
extern const char kDataFileSlots[22][5];

// One row of the copy tool's type list.
struct DataFileTypeRow {
    int nType;
    const char* szExt; // ".cba"
    const char* szDescription;
    const char* szRow; // the row as the list shows it: "7  .cba Velto Binary data (cba)"
};
extern const DataFileTypeRow kDataFileTypeList[18];

// The control block of one open survey data file.
struct RawDataUnit {
    HANDLE hFile;
    char* lpBuffer; // capacity + 1 bytes
    int32_t nWritten;
    int32_t nRead;    // non-blank records read
    int32_t nFaulty;  // faulty records met; limits message 113
    int32_t nBlank;   // blank records read
    int32_t nSkipped; // records that could not be read (record-at-a-time reading)
    int64_t llOffset; // file offset of the buffer's first byte (writing: of the record written)
    int32_t nCapacity;
    int32_t nInBuffer;
    int32_t nPosition;    // next unread byte
    int32_t nRecordStart; // start of the record just returned
    int32_t bEnd;
    int32_t nType;
    int32_t bOpen;
    int32_t bLongLine;
    int32_t nStride; // 0 stream; above 0 one record per stride bytes
    uint8_t bWork[DATA_UNIT_WORK];
    char szFileName[260];
};

// Open modes of DataUnitOpen.
enum : int {
    DATA_UNIT_APPEND = 3, // writing at the end; created when missing
    DATA_UNIT_CREATE = 4, // writing; created anew
    DATA_UNIT_READ = 10,  // reading, shared for reading and writing
};

// The type of a file name from its last four characters: 0 shorter or unknown, -1 ending "....".
int DataFileType(const char* name);

// Words of a fixed or two-character type to punch codes, in place. 0, or -1 after message 112.
int UDGECI(const ADS* ads, int type, int n, uint16_t* words);
// Punch codes to words of a type (out cleared first). 0, or -1 after message 112.
int UDGECO(const ADS* ads, int type, int n, const uint16_t* codes, uint16_t* words);

// A zeroed unit (nullptr after message 102 "DataUnitAlloc"); free with DataUnitFree.
RawDataUnit* DataUnitAlloc();
void DataUnitFree(RawDataUnit* unit);
// Opens the unit's file (Retry/Cancel on message 136). Reading takes a buffer of capacity bytes
// (358,400 when 0 or below) and the stride. 0, or -1 after a message.
int DataUnitOpen(HWND hwnd, RawDataUnit* unit, const char* path, int type, int mode, int capacity = 0,
                 int stride = 0);
// Closes the file (Retry/Cancel on message 144) and frees the buffer. 0, or -1.
int DataUnitClose(HWND hwnd, RawDataUnit* unit);

// Next line (wanted 0) or fixed record of wanted bytes; the record starts at lpBuffer + nRecordStart.
// Returns its length, -1 at the end or after a failure.
int DataUnitRead(HWND hwnd, RawDataUnit* unit, int wanted, char* buffer);

// Next record as n codes: 0 read, 1 at the end or on failure.
int udread(HWND hwnd, const ADS* ads, RawDataUnit* unit, uint16_t* codes, int n);
// Appends one record of n codes (at most 350,000): 0 written, 999 on failure.
int udwrite(HWND hwnd, const ADS* ads, RawDataUnit* unit, const uint16_t* codes, int n);
