// Bit-row helpers of the overlay and shear units.
#pragma once

#include "imp_internal.h"

namespace imp {

// ORs pixels 0 .. n-1 (n > 0) of the 1-bit row src into dst from pixel x on. Only the
// source bytes that hold those pixels are read and only the destination bytes they cover
// are written.
inline void or_row_bits(BYTE* dst, int64_t x, const BYTE* src, int64_t n) {
    const size_t nb = ((size_t)n + 7) / 8;
    const BYTE last = (n & 7) ? (BYTE)(0xFF << (8 - (n & 7))) : (BYTE)0xFF;
    BYTE* d = dst + (x >> 3);
    const unsigned sh = (unsigned)x & 7;
    if (sh == 0) {
        for (size_t i = 0; i + 1 < nb; i++) d[i] |= src[i];
        d[nb - 1] |= (BYTE)(src[nb - 1] & last);
        return;
    }
    // Destination byte i takes the tail of source byte i-1 and the head of byte i.
    const unsigned back = 8 - sh;
    const size_t cover = ((size_t)sh + (size_t)n + 7) / 8;
    d[0] |= (BYTE)((nb == 1 ? (BYTE)(src[0] & last) : src[0]) >> sh);
    for (size_t i = 1; i + 1 < nb; i++) d[i] |= (BYTE)((BYTE)(src[i - 1] << back) | (src[i] >> sh));
    if (nb >= 2) d[nb - 1] |= (BYTE)((BYTE)(src[nb - 2] << back) | ((BYTE)(src[nb - 1] & last) >> sh));
    if (cover > nb) d[nb] |= (BYTE)((BYTE)(src[nb - 1] & last) << back);
}

}  // namespace imp
