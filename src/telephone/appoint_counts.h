// The counts heading the my-appointments list.
#pragma once
#include <cstdint>

// Appointments that passed the sample-point test, and those of each priority 1 to 99.
struct AppointCounts {
    int32_t nAppoints;
    int32_t nPriority[100];
};
