// Rim weighting: one weight per cell of the cross-classification of the rims, found by raking all
// rims at once until every rim's weighted margins meet its targets.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"

// Rim weights of the actual table in the work array; the rims in rimCounts and rimStarts.
void TXRIM(double total, int32_t rims);
int txRim(const int16_t* w);
