// Seeds from texts and the numbering of pairs.
#include "common/seeds.h"

// Folds a text into 32 bits by XORing its bytes into four byte positions in turn, and numbers the
// unordered pairs of 1 to n from 1.
uint32_t TextHash(const char* text) {
    uint32_t hash = 0;
    for (int i = 0; text[i] != 0; i++)
        hash ^= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * (i % 4));
    return hash;
}

uint32_t TextHashTicks(const char* text) {
    return TextHash(text) ^ GetTickCount();
}

int PairCount(int n) {
    return static_cast<int>(static_cast<int64_t>(n) * (n - 1) / 2);
}

int PairNumber(int n, int b, int c) {
    if (n < 2 || b < 1 || b > n || c < 1 || c > n || b == c) return 0;
    int s = b < c ? b : c;
    int t = b < c ? c : b;
    // For n = 4, the pair 2 and 3 gives 3 + 6 - 2 - 3 = 4, following 1-2, 1-3 and 1-4.
    return t + PairCount(n) - s - PairCount(n - s + 1);
}
