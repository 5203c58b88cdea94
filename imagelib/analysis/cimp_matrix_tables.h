// Tables over the neighbour code of the thinning and the vectorizer, built at compile
// time: neighbour count, transition count, the deletion tables of the thinning methods,
// the tracing step table and the diagonal-pruning table.
#pragma once

#include <array>
#include <cstdint>

namespace cimp_matrix {

enum : unsigned { NW = 0x80, N = 0x40, NE = 0x20, W = 0x10, E = 0x08, SW = 0x04, S = 0x02, SE = 0x01 };

// The bit of each direction 0 (E) .. 7 (SE), counter-clockwise.
constexpr unsigned kDirBit[8] = {E, NE, N, NW, W, SW, S, SE};
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

using Table = std::array<uint8_t, 256>;

constexpr int count_bits(unsigned c) {
    int n = 0;
    for (; c; c &= c - 1) n++;
    return n;
}

// White-to-black changes going once around N, NE, E, SE, S, SW, W, NW.
constexpr int transitions(unsigned c) {
    constexpr unsigned ring[8] = {N, NE, E, SE, S, SW, W, NW};
    int t = 0;
    for (int i = 0; i < 8; i++)
        if (!(c & ring[i]) && (c & ring[(i + 1) % 8])) t++;
    return t;
}

constexpr Table make_b() {
    Table t{};
    for (unsigned c = 0; c < 256; c++) t[c] = (uint8_t)count_bits(c);
    return t;
}
constexpr Table make_a() {
    Table t{};
    for (unsigned c = 0; c < 256; c++) t[c] = (uint8_t)transitions(c);
    return t;
}

inline constexpr Table kB = make_b();
inline constexpr Table kA = make_a();

constexpr bool all(unsigned c, unsigned bits) { return (c & bits) == bits; }
constexpr bool none(unsigned c, unsigned bits) { return (c & bits) == 0; }

// A 2 x 2 black block with the centre: E S SE, W SW S, NW N W or N NE E.
constexpr bool has_block(unsigned c) {
    return all(c, E | S | SE) || all(c, W | SW | S) || all(c, NW | N | W) || all(c, N | NE | E);
}

// Deletion tables: bit 1 deletes in the first sub-iteration, bit 2 in the second.
constexpr Table make_zhang_suen() {
    Table t{};
    for (unsigned c = 0; c < 256; c++) {
        const int b = count_bits(c);
        if (b < 2 || b > 6 || transitions(c) != 1) continue;
        if (!all(c, N | E | S) && !all(c, E | S | W)) t[c] |= 1;
        if (!all(c, N | E | W) && !all(c, N | S | W)) t[c] |= 2;
    }
    t[0] = 3;
    return t;
}

constexpr Table make_deutsch() {
    Table t{};
    for (unsigned c = 0; c < 256; c++) {
        const int a = transitions(c);
        if (count_bits(c) < 2 || (a != 1 && a != 2)) continue;
        const bool alt1 = all(c, N | E) && none(c, NE | W | SW | S) && (c & (NW | SE));
        if (!all(c, N | W | E) && !all(c, N | E | S) && (a == 1 || alt1)) t[c] |= 1;
        const bool alt2 = all(c, E | S) && none(c, NW | N | W | SE) && (c & (NE | SW));
        const bool alt3 = all(c, W | S) && none(c, N | NE | E | SW) && (c & (NW | SE));
        if (!all(c, N | W | S) && !all(c, W | E | S) && (a == 1 || alt2 || alt3)) t[c] |= 2;
    }
    t[0] = 3;
    return t;
}

// Tamura's patterns over NW, N, NE, W, E, SW, S, SE: '0' white, '1' black, '*' either.
constexpr const char* kTamuraPatterns[20] = {
    "*0******", "****0***", "******0*", "***0****", "*0**1*10", "01*10***", "01*1**0*",
    "***01*10", "***00*1*", "*0*1**0*", "*1*00***", "*0**1*0*", "***0*10*", "10*0****",
    "*01*0***", "****0*01", "010110*0", "010*1010", "0*011010", "0101*010"};

constexpr bool matches(unsigned c, int pattern) {
    constexpr unsigned order[8] = {NW, N, NE, W, E, SW, S, SE};
    const char* p = kTamuraPatterns[pattern - 1];
    for (int i = 0; i < 8; i++) {
        if (p[i] == '*') continue;
        if ((p[i] == '1') != ((c & order[i]) != 0)) return false;
    }
    return true;
}

constexpr Table make_tamura() {
    Table t{};
    for (unsigned c = 0; c < 256; c++) {
        bool kept = false;
        for (int p = 9; p <= 20; p++) kept = kept || matches(c, p);
        if (kept) continue;
        if ((matches(c, 1) || matches(c, 2)) && !matches(c, 5) && !matches(c, 6)) t[c] |= 1;
        if ((matches(c, 3) || matches(c, 4)) && !matches(c, 7) && !matches(c, 8)) t[c] |= 2;
    }
    return t;
}

inline constexpr Table kZhangSuen = make_zhang_suen();
inline constexpr Table kDeutsch = make_deutsch();
inline constexpr Table kTamura = make_tamura();

// Tracing steps: row d (0-7) is the way out of a pixel entered by a step in direction d,
// row 8 the first step of a chain; 8 means stop.
using StepTable = std::array<std::array<uint8_t, 256>, 9>;

constexpr uint8_t step_entry(int row, unsigned code) {
    unsigned pos = row == 8 ? code : code | kDirBit[(row + 4) % 8];
    const int a = transitions(pos);
    if (!(a == 2 || (row == 8 && a >= 1))) return 8;
    if (has_block(pos)) return 8;
    if (row != 8)
        for (int k = 3; k <= 5; k++) pos &= ~kDirBit[(row + k) % 8];
    constexpr int straight[4] = {0, 2, 4, 6}, diagonal[4] = {1, 3, 5, 7};
    for (int d : straight)
        if (pos & kDirBit[d]) return (uint8_t)d;
    for (int d : diagonal)
        if (pos & kDirBit[d]) return (uint8_t)d;
    return 8;
}

constexpr StepTable make_steps() {
    StepTable t{};
    for (int r = 0; r < 9; r++)
        for (unsigned c = 0; c < 256; c++) t[r][c] = step_entry(r, c);
    return t;
}

// A diagonal neighbour goes when one of its two straight neighbours is black.
constexpr Table make_pruning() {
    Table t{};
    for (unsigned c = 0; c < 256; c++) {
        unsigned p = c;
        if (c & (N | E)) p &= ~NE;
        if (c & (N | W)) p &= ~NW;
        if (c & (W | S)) p &= ~SW;
        if (c & (S | E)) p &= ~SE;
        t[c] = (uint8_t)p;
    }
    return t;
}

inline constexpr StepTable kSteps = make_steps();
inline constexpr Table kPruning = make_pruning();

}  // namespace cimp_matrix
