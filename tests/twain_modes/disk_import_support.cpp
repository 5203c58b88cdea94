/*
 * Builds and reads the capability containers the tests pass to the driver entry, and records calls
 * made to a data-source manager. Each setter frees the old container, fills a new zeroed block
 * while it is locked and returns the record for chaining. Reading goes through a copy of the
 * block, from which little-endian fields are assembled. The recorded calls live in one list for
 * the whole process, so a test that uses it has to clear it.
 */
#include "disk_import_support.h"

#include <cstring>

#include "win32/memory.h"

namespace ditest {

Cap::~Cap() { Free(); }

void Cap::Free() {
    if (rec.hContainer) GlobalFree(rec.hContainer);
    rec.hContainer = nullptr;
}

Cap& Cap::OneValue(TW_UINT16 itemType, TW_UINT32 value) {
    Free();
    rec.ConType = TWON_ONEVALUE;
    rec.hContainer = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* p = static_cast<TW_ONEVALUE*>(GlobalLock(rec.hContainer));
    p->ItemType = itemType;
    p->Item = value;
    GlobalUnlock(rec.hContainer);
    return *this;
}

Cap& Cap::OneString(TW_UINT16 itemType, const std::string& text) {
    Free();
    rec.ConType = TWON_ONEVALUE;
    rec.hContainer = GlobalAlloc(GHND, 2 + 256);
    auto* p = static_cast<uint8_t*>(GlobalLock(rec.hContainer));
    p[0] = static_cast<uint8_t>(itemType);
    p[1] = static_cast<uint8_t>(itemType >> 8);
    // At most 255 of the 256 text bytes are filled; GHND zeroes the block, so a terminator
    // remains.
    std::memcpy(p + 2, text.data(), text.size() < 255 ? text.size() : 255);
    GlobalUnlock(rec.hContainer);
    return *this;
}

Cap& Cap::Frame(double left, double top, double right, double bottom) {
    Free();
    rec.ConType = TWON_ONEVALUE;
    rec.hContainer = GlobalAlloc(GHND, 2 + sizeof(TW_FRAME));
    auto* p = static_cast<uint8_t*>(GlobalLock(rec.hContainer));
    p[0] = TWTY_FRAME;
    const double v[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i) {
        // Converts to 16.16 fixed point, rounding values from zero up: 8.5 becomes 557056, stored
        // as whole 8 and fraction 32768.
        const auto fixed = static_cast<int32_t>(v[i] * 65536 + 0.5);
        const TW_FIX32 f{static_cast<TW_INT16>(fixed >> 16), static_cast<TW_UINT16>(fixed & 0xFFFF)};
        std::memcpy(p + 2 + 4 * i, &f, 4);
    }
    GlobalUnlock(rec.hContainer);
    return *this;
}

std::vector<uint8_t> Cap::Bytes() const {
    if (!rec.hContainer) return {};
    const auto* p = static_cast<const uint8_t*>(GlobalLock(rec.hContainer));
    std::vector<uint8_t> bytes(p, p + GlobalSize(rec.hContainer));
    GlobalUnlock(rec.hContainer);
    return bytes;
}

uint32_t Cap::Item(size_t at, size_t size) const {
    const std::vector<uint8_t> b = Bytes();
    uint32_t v = 0;
    // The lowest byte comes first, and bytes past the end of the block count as 0.
    for (size_t i = 0; i < size && at + i < b.size(); ++i) v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

TW_UINT16 Cap::ItemType() const { return static_cast<TW_UINT16>(Item(0, 2)); }
uint32_t Cap::Word(size_t at) const { return Item(at, 4); }
uint16_t Cap::Half(size_t at) const { return static_cast<uint16_t>(Item(at, 2)); }

std::string Cap::EnumString() const {
    const std::vector<uint8_t> b = Bytes();
    std::string s;
    // Items start at 14, after a 2-byte type and three 4-byte fields.
    for (size_t i = 14; i < b.size() && b[i]; ++i) s.push_back(static_cast<char>(b[i]));
    return s;
}

std::vector<DsmCall>& DsmCalls() {
    static std::vector<DsmCall> calls;
    return calls;
}

TW_UINT16 WINAPI RecordingDsmEntry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                   TW_MEMREF data) {
    DsmCalls().push_back({origin, dest, DG, DAT, MSG, data});
    return TWRC_FAILURE;  // ignored by the caller
}

}  // namespace ditest
