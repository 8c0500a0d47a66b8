// Code emission: instructions, word blocks and integer constants of the compiler.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int OBJECT(int opcode, int count, const int32_t* operands);
int OBJECT0(int opcode);
int OBJECT1(int opcode, int32_t a);
int OBJECT2(int opcode, int32_t a, int32_t b);
int OBJWORDS(const int16_t* words, int count);

// An instruction whose 32-bit operands (low word first) come before its 16-bit ones.
int OBJECTL(int opcode, std::initializer_list<int32_t> longs, std::initializer_list<int32_t> words);
int OBJCONST(int64_t value, int pair);
int rtfill(int32_t word, int16_t value);
int rtcommit(void* base, int32_t* committed, int32_t needed, int32_t step);
