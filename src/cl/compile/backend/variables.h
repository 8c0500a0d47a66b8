// Variable definitions and references, record space, substrings and the CHECK list.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int rtnamev(char* out);
int rtdefv(int location, int labelKinds, int* kinds);
int rtvarr(int mode);
int rtsubs();
void rtchki();

// Bits an S variable of n codes takes; -1 when n is out of range.
int SingleBits(int32_t n);

// Words a C variable of n characters takes in the record.
int TextWords(int32_t n);

// Opcode and operands that load the operand's value (S: 31 address, first bit, 16 - width).
void rtload(const VARENTRY& v);

// 140 for an element of a temporary array: mode 1 read, 2 write, 3 inside an expression.
void rtarrayop(const VARENTRY& v, int mode);

// Reads '(' and the subscripts of an array element, each a reduced expression, and ')'; then 140
// with the mode (1 read, 2 write). 0, or the fault left pending.
int rtelement(const VARENTRY& v, int mode);

// Allots record space for the entry (type and code count or characters in it): address, first bit
// and width. Temporary entries draw from the temporary area. Returns 0, or the fault left pending.
int rtidfs(VARENTRY* entry);
