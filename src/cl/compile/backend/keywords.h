// Keyword match, name readers and position labels.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int rtkeyw(const char* text);
int rtnamel(char* out, int most);
int rtnamep(char* out);
int rtnames(char* out);
int IsNameChar(char c);
int rtposn(int opcode, int use, int source);
