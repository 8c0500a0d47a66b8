// The compiler's error reporter and compile listing.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rterror(int n);
void rtlist(int action, const char* text, int length);
void rtlistline(const char* text);
