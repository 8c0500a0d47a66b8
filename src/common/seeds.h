// Seeds from texts and the numbering of pairs.
#pragma once
#include <windows.h>
#include <cstdint>

uint32_t TextHash(const char* text);
uint32_t TextHashTicks(const char* text);
int PairCount(int n);
int PairNumber(int n, int b, int c);
