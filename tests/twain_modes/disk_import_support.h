// Pieces the disk-import tests share: capability records with their containers, and a
// recording stand-in for the data-source manager's entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "twain/twain.h"

namespace ditest {

// A capability record that frees whatever container it holds at the end.
class Cap {
public:
    explicit Cap(TW_UINT16 id, TW_UINT16 conType = 0) {
        rec.Cap = id;
        rec.ConType = conType;
    }
    ~Cap();
    Cap(const Cap&) = delete;
    Cap& operator=(const Cap&) = delete;

    // Replaces the container by a one-value of an integer item or of a string.
    Cap& OneValue(TW_UINT16 itemType, TW_UINT32 value);
    Cap& OneString(TW_UINT16 itemType, const std::string& text);
    Cap& Frame(double left, double top, double right, double bottom);
    // The container's bytes as the block holds them.
    std::vector<uint8_t> Bytes() const;
    // Fields of an answer.
    TW_UINT16 ItemType() const;
    uint32_t Word(size_t at) const;
    uint16_t Half(size_t at) const;
    // Items of an enumeration (index i of item size `size`).
    uint32_t EnumItem(size_t i, size_t size = 2) const { return Item(14 + i * size, size); }
    uint32_t ArrayItem(size_t i, size_t size = 2) const { return Item(6 + i * size, size); }
    std::string EnumString() const;

    TW_CAPABILITY rec{};

private:
    uint32_t Item(size_t at, size_t size) const;
    void Free();
};

// Calls of the manager's entry, in order.
struct DsmCall {
    pTW_IDENTITY origin;
    pTW_IDENTITY dest;
    TW_UINT32 DG;
    TW_UINT16 DAT;
    TW_UINT16 MSG;
    TW_MEMREF data;
};
std::vector<DsmCall>& DsmCalls();
TW_UINT16 WINAPI RecordingDsmEntry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                   TW_MEMREF data);

}  // namespace ditest
