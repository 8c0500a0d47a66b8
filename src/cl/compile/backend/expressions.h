// Expression compiler: stack-machine code for CL arithmetic, function names and numeric literals,
// and the code count CT( of a list of variables.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int rtexpr(int n);
int rtfunc();
double rtnumb();

// Loads a double constant (135 and four words).
void rtloaddouble(double value);
// The code count CT( of a list of variables: the count of codes, or negative with the fault pending.
int rtcntl();
