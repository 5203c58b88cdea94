// Helpers for the image library tests: pixel access by the book, seeded random images,
// and buffers that end at an unreadable page so that any read past them faults.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <random>

#include "ImpImage.h"

// Expects `stmt` to throw the library's exception with code `expected`.
#define EXPECT_IMP_CODE(stmt, expected)                       \
    do {                                                      \
        try {                                                 \
            stmt;                                             \
            ADD_FAILURE() << "no exception from " #stmt;      \
        } catch (const CImpException& e) {                    \
            EXPECT_EQ((uint32_t)e.code, (uint32_t)(expected)); \
        }                                                     \
    } while (0)

namespace imgtest {

inline int bit(const IMP_IMAGE& im, LONG x, LONG y) { return (im.img[(size_t)y * im.xbyte + x / 8] >> (7 - x % 8)) & 1; }

inline void set_bit(IMP_IMAGE& im, LONG x, LONG y, int v) {
    BYTE& b = im.img[(size_t)y * im.xbyte + x / 8];
    if (v) b |= (BYTE)(0x80 >> (x % 8)); else b &= (BYTE)~(0x80 >> (x % 8));
}

// Every byte of the buffer random, padding included.
inline void randomize(CImpImage& im, unsigned seed) {
    std::mt19937 gen(seed);
    for (LONG y = 0; y < im.height; y++)
        for (LONG i = 0; i < im.xbyte; i++) im.lp(y)[i] = (BYTE)gen();
}

// Padding bits of a 1-bit row (after the last pixel up to the end of the row) are all 0.
inline bool padding_clear(const CImpImage& im) {
    for (LONG y = 0; y < im.height; y++)
        for (LONG x = im.width; x < im.xbyte * 8; x++)
            if (bit(im, x, y)) return false;
    return true;
}

// `bytes` readable bytes whose end touches an inaccessible page.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t bytes) {
        page_ = (size_t)sysconf(_SC_PAGESIZE);
        span_ = (bytes + page_ - 1) / page_ * page_ + page_;
        base_ = static_cast<BYTE*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + span_ - page_, page_, PROT_NONE);
        data_ = base_ + span_ - page_ - bytes;
    }
    ~GuardedBuffer() { munmap(base_, span_); }
    BYTE* data() { return data_; }

private:
    size_t page_, span_;
    BYTE* base_;
    BYTE* data_;
};

}  // namespace imgtest
