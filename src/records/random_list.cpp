// Repeatable random orders from two seed parts, with the C runtime's linear congruential generator.
#include "common/messages.h"
#include "records/random_list.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Every copy of the program must derive the same order from the same seeds, so the generator is
// spelled out here rather than taken from whichever runtime the program is linked with.
uint32_t g_state = 1;

void SeedRandom(uint32_t seed) {
    g_state = seed;
}

int NextRandom() {
    g_state = g_state * 214013u + 2531011u;
    return (int)((g_state >> 16) & 0x7FFF);
}

} // namespace

int GetRandomList(HWND hwnd, int operation, RandomList* list) {
    switch (operation) {
    case RANDOM_CREATE: {
        list->nNext = 0;
        uint32_t seed = list->nSeed1 + list->nSeed2;
        if (seed < 2) seed = 2;
        SeedRandom(seed);
        NextRandom();
        NextRandom();
        if (list->nPermute <= 0) return 0;
        int n = list->nItems;
        if (n <= 0) {
            // An empty list has no order to hand out.
            MessageShowText(hwnd, 99, "GetRandomList (empty list)", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        size_t bytes = std::max<size_t>((size_t)n * 4, 32);
        int32_t* items = (int32_t*)calloc(1, bytes);
        if (items == nullptr) {
            MessageShowText(hwnd, 102, "GetRandomList (a)", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        for (int i = 0; i < n; ++i) {
            int r = NextRandom() % (n - i);
            for (int j = 0; j < i; ++j)
                if (r >= items[j]) ++r;
            for (int j = 0; j < i;) {
                if (r == items[j]) {
                    ++r;
                    j = 0;
                } else {
                    ++j;
                }
            }
            items[i] = r;
        }
        free(list->pItems);
        list->pItems = items;
        return 0;
    }
    case RANDOM_NEXT: {
        int n = list->nItems;
        if (n <= 0) {
            MessageShowText(hwnd, 99, "GetRandomList (empty list)", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (list->nPermute <= 0) {
            int a = NextRandom();
            int b = NextRandom();
            return (int)(((int64_t)a * 8192 + (b % 8192)) % n);
        }
        if (list->pItems == nullptr) {
            MessageShowText(hwnd, 102, "GetRandomList (b)", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (list->nNext >= n) list->nNext = 0;
        return list->pItems[list->nNext++];
    }
    case RANDOM_FREE:
        if (list->nPermute > 0) free(list->pItems);
        list->pItems = nullptr;
        return 0;
    case RANDOM_REWIND:
        list->nNext = 0;
        return 0;
    default:
        MessageShowText(hwnd, 99, "GetRandomList", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
}
