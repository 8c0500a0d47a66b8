// The items of a loaded master file in a test's session record.
#pragma once
#include <functional>
#include <string>

#include "records/session.h"

// The status items built from the loaded master file and copied into the session's items, values
// set missing and system-entry rows found. beforeCopy, when given, runs once the items are counted
// and before they are copied. The number of items, or -1 when they could not be built.
int LoadSessionItems(DDS* dds, const std::function<void(int items)>& beforeCopy = nullptr);
// Frees the item and value blocks LoadSessionItems made.
void FreeSessionItems(DDS* dds);
// A master file of the test fixtures (path below the source tree) with CR LF line ends, as the
// program writes them; "" when it cannot be read.
std::string MasterFixtureText(const char* path);
