// Records out of a DATA stage (the .IDF, the WRITEBACK hold file, WRITE files), the reading of
// the .IDF in TABLES passes, and the end-of-data summary.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"

int txOpenIdfForWriting();
int txCheckIdfForReading();
int txAcceptRecord();

// Writes the records gathered for the .IDF, ends its writer and, in a DATA stage that writes the
// .IDF, cuts the file at the end of the words written. False after message 137 (stop flag 2).
bool txFlushIdf();
// Waits for the flush of the .IDF that the end of a DATA stage started (before the file is opened
// anew, closed or deleted).
void txWaitIdfFlush();
void txWriteMark(int level);
int txUpdateHeld();
int txWrite();
void txReadIDF();

// Words of a record slot of layouts 2 and 3 into the current order and markers.
void txConvertOldValues(int16_t* slot, int32_t words);
void txEndOfData();
