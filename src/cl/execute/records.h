// The instructions of compiled CL code that work on the data record's columns, the text registers,
// the temporary array area and the record-list forms of code lists, and the column and bit tests.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"

// The same for the column, text, array and record-list instructions.
int txRecordOp(const int16_t* w, int op, int32_t next);
