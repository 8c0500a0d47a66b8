// Expression compiler: stack-machine code for CL arithmetic, function names and numeric literals.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int rtexpr(int n);
int rtfunc();
double rtnumb();

// Loads a double constant (135 and four words).
void rtloaddouble(double value);
