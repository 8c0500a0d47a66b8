// Raw data units and the readers of survey data: CSV files with a header, and card images from
// fixed-column text, UTF-16 text and column-binary files.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"

int TX_RawData(HWND hwnd, int action, int unit, const char* name, uint16_t* buffer, int count);
void txDataLines(int unit);
int txReadCSV();
int txReadCards();
int txRecordKindOf(const char* name);
