// Condition and expression evaluation over the values of the current record.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "records/session.h"
#include "routing/routing_state.h"

// 1 true, 0 false, -1 faulty. The text is normalised in place.
int EvaluateCondition(HWND hwnd, DDS* dds, char* text, int ignoreCase);
// The value of a numeric expression, or the default. The text is normalised in place.
double EvaluateExpression(HWND hwnd, DDS* dds, char* text, double defaultValue);

// Item of a name among the listed items (case ignored), -1 when absent.
int FindListedItem(DDS* dds, const char* name);
