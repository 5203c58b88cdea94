/*
 * Keeps a stream of bytes in equally sized heap blocks, with one cursor, Position, shared by
 * writing and reading. Store writes at the cursor, growing the chain on demand, and marks the end;
 * Take copies from the cursor up to that end. BlockSize must be set before the first Store and
 * stay the same while blocks are held, because block index and offset are both computed from it.
 */
#include "TempBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vq {

namespace {
// Capacity is a 32-bit count of bytes.
constexpr ULONGLONG kMaxPoolBytes = 0xFFFFFFFFull;
}  // namespace

CTempBuffer::~CTempBuffer() { FreeAll(); }

BOOL CTempBuffer::Grow(ULONGLONG size) {
    if (BlockSize == 0) return 0;
    if (size > kMaxPoolBytes) return 0;
    while (Capacity < size) {
        const DWORD index = Capacity / BlockSize;
        if (index >= kPoolBlockEntries) return 0;
        if (ULONGLONG(Capacity) + BlockSize > kMaxPoolBytes) return 0;
        BYTE* block = new (std::nothrow) BYTE[BlockSize];
        if (!block) return 0;
        // Blocks gained before a later failure stay in the chain and count in Capacity, so a retry
        // continues from there.
        Blocks[index] = block;
        Capacity += BlockSize;
    }
    return 1;
}

WORD CTempBuffer::Store(const BYTE* source, DWORD length) {
    if (ULONGLONG(Position) + length > Capacity && !Grow(ULONGLONG(Position) + length)) return kPoolStatusNoMemory;
    while (length) {
        // A piece ends at the block border: with BlockSize 100 and Position 250, storing 100 bytes
        // puts 50 into block 2 and 50 into block 3.
        const DWORD offset = Position % BlockSize;
        const DWORD n = std::min(length, BlockSize - offset);
        std::memcpy(Blocks[Position / BlockSize] + offset, source, n);
        source += n;
        length -= n;
        Position += n;
    }
    End = Position;
    return kPoolStatusOk;
}

WORD CTempBuffer::Take(BYTE* destination, DWORD maxLength, DWORD* count) {
    const DWORD left = End > Position ? End - Position : 0;
    const DWORD n = std::min(maxLength, left);
    DWORD done = 0;
    while (done < n) {
        const DWORD offset = Position % BlockSize;
        const DWORD piece = std::min(n - done, BlockSize - offset);
        if (destination) std::memcpy(destination + done, Blocks[Position / BlockSize] + offset, piece);
        done += piece;
        Position += piece;
    }
    if (count) *count = n;
    // An empty take at the end rewinds the cursor. After a Store the cursor stands at End, so it
    // takes one such call before the page can be read from its first byte.
    if (n == 0 && Position == End) Position = 0;
    return n < maxLength ? kPoolStatusExhausted : kPoolStatusOk;
}

void CTempBuffer::Clear() {
    Position = 0;
    End = 0;
}

void CTempBuffer::FreeAll() {
    for (BYTE*& block : Blocks) {
        delete[] block;
        block = nullptr;
    }
    Position = 0;
    BlockSize = 0;
    Capacity = 0;
    End = 0;
}

CTempBuffer& PagePool() {
    static CTempBuffer pool;
    return pool;
}

}  // namespace vq
