// Repeatable random orders: permutations or draws from a seeded generator.
#pragma once
#include <windows.h>
#include <cstdint>

// One repeatable random order.
struct RandomList {
    int32_t* pItems;
    uint32_t nSeed1;
    uint32_t nSeed2;
    int32_t nItems;
    int32_t nPermute; // above 0: build and use a permutation
    int32_t nNext;
};

enum { RANDOM_CREATE = 1, RANDOM_NEXT = 2, RANDOM_FREE = 3, RANDOM_REWIND = 4 };

int GetRandomList(HWND hwnd, int operation, RandomList* list);
