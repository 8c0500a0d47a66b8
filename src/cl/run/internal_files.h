// The four CL internal files (.ICF, .ILF, .IDF, .ITF) beside the script, and label sets of the .ILF.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/run/clvars.h"

// Heads of the internal files: the 40-byte doubled magic of the .IDF and .ITF, and the 16-byte tags
// of the .ICF and .ILF. Readers of the .IDF and .ITF compare bytes 14 to 39; of the .ICF and .ILF
// bytes 8 to 15.
extern const char kIdfMagic[41];
extern const char kItfMagic[41];
extern const char kIcfTag[17];
extern const char kIlfTag[17];

// how: 1 create anew (closing it first), 2 open an existing .IDF or .ITF for reading and writing,
// 3 as 1 but a file already there is opened to be written over in place, its bytes left for the
// caller to write over and cut at its new end (emptying a large file first costs about as much as
// writing it again), other values open an existing file for reading.
int OpenInternalFileCL(clvars* run, int kind, int how);
int CloseInternalFileCL(clvars* run, int kind);
// Creates "kfile" in the folder; 0 when made or already there, -1 otherwise.
int MakeKfileFolderCL(const char* folder);

enum : int {
    LABEL_ENTRY_MAX = 50000,
    LABEL_TEXT_MAX = 1000000,
    LABEL_ITEM_MAX = 100000,
    LABEL_LIST_MAX = 398, // values of an F=, K= or T= list
};

#pragma pack(push, 1)
struct LABELENTRY {
    double dL; // "<L" value
    double dH; // "<H" value
    double dV; // "<V" value
    int32_t nFirstText;
    int32_t nTexts;
    int32_t nKind;  // digit of the closing text record, 2 to 5; 0 for only "1*" texts
    int32_t nKind2; // running number of "2*" entries, from 1
    int32_t nMarkup[26];
    int32_t nItemPairs;
    int32_t nFirstItem;
};
#pragma pack(pop)
static_assert(sizeof(LABELENTRY) == 152, "label set entry");

struct LABELSET {
    LABELENTRY* lpEntries; // reserved range, committed as used
    char* lpTexts;
    int32_t* lpItems;
    int32_t nTextCap;
    int32_t nTextUsed;
    int32_t nEntryCap;
    int32_t nEntries;
    int32_t nKind2Count;
    int32_t nItemCap;
    int32_t nItemsUsed;
    int32_t nSetPairs;
    int32_t nSetStart;
    // Bytes committed in each range.
    int32_t nEntryBytes, nTextBytes, nItemBytes;
};

// Reads the label set that starts at the 0-based file offset into the set.
int ReadLabelSetCL(HWND owner, HANDLE file, const char* name, int64_t offset, LABELSET* set);
// Entry's texts joined by " * " (index from 0).
void LabelSetTextCL(const LABELSET* set, int index, char* buffer, int size, int* kind, int* kind2);
void FreeLabelSetCL(LABELSET* set);
