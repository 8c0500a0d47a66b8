// The share of a partial interview reached.
#pragma once
#include <windows.h>

#include "records/session.h"

// Percentage of the questionnaire's questions up to the named entry; 0 when it cannot be worked out.
double PercentCompleted(DDS* dds, const char* name);
