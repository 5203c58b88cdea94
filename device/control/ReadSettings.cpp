/*
 * Keeps one process-wide record of block sizes, handed out by reference, and an atomic reverse
 * flag that the reader thread loads for each block.
 */
#include "ReadSettings.h"

#include <atomic>

namespace vq {

namespace {
ReadBlockSettings g_blocks;
std::atomic<BOOL> g_readReverse{0};
}  // namespace

ReadBlockSettings& ReadBlocks() { return g_blocks; }

DWORD ReadBlockSize(WORD depth) {
    // With currentDepth 8 and fixedBlock 0, a depth of 0 gives size8.
    if (depth == 0) depth = g_blocks.currentDepth;
    switch (depth) {
    case 1: return g_blocks.fixedBlock ? kFixedReadBlockSize : g_blocks.size1;
    case 8: return g_blocks.fixedBlock ? kFixedReadBlockSize : g_blocks.size8;
    case 24: return g_blocks.fixedBlock ? kFixedReadBlockSize : g_blocks.size24;
    // Other depths ignore fixedBlock: depth 4 gives size1 even while 1, 8 and 24 give 0x10000.
    default: return g_blocks.size1;
    }
}

void SetReadReverse(BOOL on) { g_readReverse = on; }
BOOL ReadReverse() { return g_readReverse.load(); }

void ResetReadSettings() {
    g_blocks = ReadBlockSettings();
    g_readReverse = 0;
}

}  // namespace vq
