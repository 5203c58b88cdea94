// Row copies of large pages that go past the caches.
//
// A filter's output page is a copy of its input, then rewritten in a few places. On a page
// larger than the caches the copy's lines would be read in from memory only to be
// overwritten, and would push out what the caches still hold: the 64-byte lines that a row
// fills whole are stored straight to memory instead (on x86-64), the partial lines at its
// ends, shared with the neighbouring rows, as usual. The bytes are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace stream_copy {

// Pages of this many bytes and more are copied past the caches; a smaller page is still in
// the caches when its reader comes, which it would then read from memory.
constexpr int64_t kLargePage = int64_t(16) << 20;

inline bool large(int64_t pageBytes) { return pageBytes >= kLargePage; }

// n bytes from s to d, as memcpy.
inline void row(unsigned char* d, const unsigned char* s, size_t n) {
#if defined(__SSE2__)
    size_t i = (64 - (reinterpret_cast<uintptr_t>(d) & 63)) & 63;
    if (i > n) i = n;
    std::memcpy(d, s, i);
    for (; i + 64 <= n; i += 64)
        for (size_t k = i; k < i + 64; k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
    std::memcpy(d + i, s + i, n - i);
#else
    std::memcpy(d, s, n);
#endif
}

// After the last row: the stores past the caches are ordered before any that follow.
inline void done() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace stream_copy
