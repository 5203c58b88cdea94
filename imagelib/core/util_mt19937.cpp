// MT19937 with one process-wide state (Matsumoto and Nishimura's published generator).
#include "ImpUtil.h"

namespace {

constexpr int kN = 624;
constexpr int kM = 397;
constexpr DWORD kMatrixA = 0x9908B0DFu;
constexpr DWORD kUpper = 0x80000000u;
constexpr DWORD kLower = 0x7FFFFFFFu;

DWORD g_mt[kN];
// Below kN this is the next word to hand out; kN means the words are used up, and kN + 1 that no
// seed was ever set.
int g_index = kN + 1;  // not seeded

// Renews the 624 words in place, in rising order. The first 227 (624 - 397) read the word 397
// places ahead, the rest the already renewed word 227 places back, and the last wraps round to
// word 0.
void regenerate() {
    static const DWORD mag01[2] = {0u, kMatrixA};
    int kk = 0;
    for (; kk < kN - kM; ++kk) {
        DWORD y = (g_mt[kk] & kUpper) | (g_mt[kk + 1] & kLower);
        g_mt[kk] = g_mt[kk + kM] ^ (y >> 1) ^ mag01[y & 1u];
    }
    for (; kk < kN - 1; ++kk) {
        DWORD y = (g_mt[kk] & kUpper) | (g_mt[kk + 1] & kLower);
        g_mt[kk] = g_mt[kk + (kM - kN)] ^ (y >> 1) ^ mag01[y & 1u];
    }
    DWORD y = (g_mt[kN - 1] & kUpper) | (g_mt[0] & kLower);
    g_mt[kN - 1] = g_mt[kM - 1] ^ (y >> 1) ^ mag01[y & 1u];
    g_index = 0;
}

}  // namespace

void MT19937ar::init_genrand(DWORD seed) {
    g_mt[0] = seed;
    for (int i = 1; i < kN; ++i)
        g_mt[i] = 1812433253u * (g_mt[i - 1] ^ (g_mt[i - 1] >> 30)) + static_cast<DWORD>(i);
    // Makes the next draw call regenerate() before it hands out a word.
    g_index = kN;
}

void MT19937ar::init_by_array(const DWORD* key, int length) {
    if (!key || length <= 0) return;  // nothing to mix in
    init_genrand(19650218u);
    int i = 1, j = 0;
    // Runs max(624, length) rounds, so a long key is used in full and a short one repeats through
    // j.
    for (int k = kN > length ? kN : length; k; --k) {
        g_mt[i] = (g_mt[i] ^ ((g_mt[i - 1] ^ (g_mt[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<DWORD>(j);
        ++i;
        ++j;
        if (i >= kN) {
            g_mt[0] = g_mt[kN - 1];
            i = 1;
        }
        if (j >= length) j = 0;
    }
    for (int k = kN - 1; k; --k) {
        g_mt[i] = (g_mt[i] ^ ((g_mt[i - 1] ^ (g_mt[i - 1] >> 30)) * 1566083941u)) - static_cast<DWORD>(i);
        ++i;
        if (i >= kN) {
            g_mt[0] = g_mt[kN - 1];
            i = 1;
        }
    }
    // The next regeneration reads only the top bit of word 0; setting it rules out an all-zero
    // state, which would yield zeros for ever.
    g_mt[0] = 0x80000000u;
}

DWORD MT19937ar::genrand_int32() {
    if (g_index >= kN) {
        if (g_index == kN + 1) init_genrand(5489u);
        regenerate();
    }
    DWORD y = g_mt[g_index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// Dropping the lowest bit leaves 0 to 0x7FFFFFFF, so the result is never negative.
LONG MT19937ar::genrand_int31() { return static_cast<LONG>(genrand_int32() >> 1); }
