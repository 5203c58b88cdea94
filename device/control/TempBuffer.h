// The device-wide page pool: a whole page kept as a chain of equal blocks, stored by the
// scan exports while the other side of a duplex sheet is read and taken out again when
// that side's page is read. Used only from the export calls, so it has no lock.
#pragma once

#include "win32/types.h"

namespace vq {

constexpr DWORD kPoolBlockEntries = 4095;
constexpr WORD kPoolStatusOk = 0;
constexpr WORD kPoolStatusExhausted = 8;
constexpr WORD kPoolStatusNoMemory = 265;

class CTempBuffer {
public:
    CTempBuffer() = default;
    virtual ~CTempBuffer();

    // Allocates blocks until Capacity reaches `size`; 0 when a block cannot be had, the
    // entries are used up or no block size is set.
    BOOL Grow(ULONGLONG size);
    // 0, or 265 when the pool cannot grow (nothing is stored then).
    WORD Store(const BYTE* source, DWORD length);
    // 0, or 8 when fewer than `maxLength` bytes were left.
    WORD Take(BYTE* destination, DWORD maxLength, DWORD* count);
    // Forgets the stored page (Position and End back to 0) and keeps the blocks, so that
    // no later take can serve a page stored for another sheet.
    void Clear();
    void FreeAll();

    BYTE* Blocks[kPoolBlockEntries] = {};
    DWORD Position = 0;
    DWORD BlockSize = 0;
    DWORD Capacity = 0;
    DWORD End = 0;

    CTempBuffer(const CTempBuffer&) = delete;
    CTempBuffer& operator=(const CTempBuffer&) = delete;
};

// The one pool of the library; SC_Escape function 7 frees it and sets its block size.
CTempBuffer& PagePool();

}  // namespace vq
