// Table and variable directories of the compilation.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int rttabf(int action, TABLEDIRENTRY* entry, int xref);
int rtvarfind(const char* name, VARENTRY* out);
int rtvarf(VARENTRY* entry, int reference);
