// Process-wide settings that the image READ operations follow: the READ block size of
// each bit depth (set through the escape pass-through) and the read-reverse flag.
#pragma once

#include "win32/types.h"

namespace vq {

constexpr DWORD kDefaultReadBlockSize = 0x80000;
constexpr DWORD kFixedReadBlockSize = 0x10000;

struct ReadBlockSettings {
    DWORD size1 = kDefaultReadBlockSize;   // 1 bit per pixel (and every depth not named)
    DWORD size8 = kDefaultReadBlockSize;
    DWORD size24 = kDefaultReadBlockSize;
    DWORD fixedBlock = 1;                   // nonzero: 0x10000 for 1, 8 and 24 bits
    WORD currentDepth = 1;                  // the last nonzero depth asked for
};

ReadBlockSettings& ReadBlocks();

// The block size of a bit depth; 0 asks for the current depth.
DWORD ReadBlockSize(WORD depth);
inline DWORD CurrentReadBlockSize() { return ReadBlockSize(0); }

void SetReadReverse(BOOL on);
BOOL ReadReverse();

// Back to the values at load (tests).
void ResetReadSettings();

}  // namespace vq
