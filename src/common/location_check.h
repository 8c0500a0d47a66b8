// Whether a data location fits the project's record layout, offering to widen the layout.
#pragma once
#include <cstdint>

// 0 accepted, -1 refused. May ask message 372 (longer record) or 373 (optional card).
int DataLocationCheck(int32_t location);
