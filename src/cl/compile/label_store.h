// Label position store: named labels, their destinations and the GOTO references to them.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

// 0 name and destination of label *number; 1 number and destination of a name; 2 set label
// *number; 3 reference *number: *number := code word, result := label number and source line;
// 4 add reference nRefs: label *number, code word result[0]; -1 release.
void RTPOSD(int action, int32_t* number, char* name, int32_t* result);
