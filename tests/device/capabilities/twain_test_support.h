// Containers as an application builds them, and readers for the answers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "twain/twain.h"
#include "win32/memory.h"

namespace captest {

// GHND gives a movable block, so its handle must be locked before the bytes can be copied in. The
// caller owns the handle and has to free it.
inline HGLOBAL Block(const std::vector<BYTE>& bytes) {
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// Low byte first and without padding, which gives the packed layout of the TWAIN containers:
// 0x1234 is written as 34 12.
inline void Put16(std::vector<BYTE>& b, WORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}
inline void Put32(std::vector<BYTE>& b, DWORD v) {
    Put16(b, static_cast<WORD>(v));
    Put16(b, static_cast<WORD>(v >> 16));
}

// A request for one capability carrying a container the test owns.
struct Request {
    // Starts zeroed, so the destructor of an unused request finds no handle to free.
    TW_CAPABILITY cap{};
    explicit Request(TW_UINT16 id) { cap.Cap = id; }
    ~Request() {
        if (cap.hContainer) GlobalFree(cap.hContainer);
    }
    // A copy would hold the same handle, and both destructors would free it.
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    void Clear() {
        if (cap.hContainer) GlobalFree(cap.hContainer);
        cap.hContainer = nullptr;
        cap.ConType = 0;
    }
    // The item takes four bytes whatever its type; a 16-bit value sits in the low half.
    Request& OneValue(TW_UINT16 type, DWORD item) {
        Clear();
        std::vector<BYTE> b;
        Put16(b, type);
        Put32(b, item);
        cap.ConType = TWON_ONEVALUE;
        cap.hContainer = Block(b);
        return *this;
    }
    // Neither index is checked against the items, so a test can build a container whose current
    // index is out of range.
    Request& Enumeration(TW_UINT16 type, const std::vector<WORD>& items, DWORD current, DWORD deflt) {
        Clear();
        std::vector<BYTE> b;
        Put16(b, type);
        Put32(b, static_cast<DWORD>(items.size()));
        Put32(b, current);
        Put32(b, deflt);
        for (WORD v : items) Put16(b, v);
        b.push_back(0);
        cap.ConType = TWON_ENUMERATION;
        cap.hContainer = Block(b);
        return *this;
    }
    Request& Range(TW_UINT16 type, DWORD min, DWORD max, DWORD step, DWORD deflt, DWORD current) {
        Clear();
        std::vector<BYTE> b;
        Put16(b, type);
        // Default comes before current here, the opposite of the two indexes in an enumeration.
        for (DWORD v : {min, max, step, deflt, current}) Put32(b, v);
        cap.ConType = TWON_RANGE;
        cap.hContainer = Block(b);
        return *this;
    }
};

// What an answer container holds.
struct Answer {
    TW_UINT16 conType = 0;
    std::vector<BYTE> bytes;
    // at() throws when a container is too short, so a test fails instead of reading past the end.
    WORD U16(size_t at) const { return static_cast<WORD>(bytes.at(at) | (bytes.at(at + 1) << 8)); }
    DWORD U32(size_t at) const { return U16(at) | (static_cast<DWORD>(U16(at + 2)) << 16); }
    WORD ItemType() const { return U16(0); }
    DWORD OneValueItem() const { return U32(2); }
    // The same offset as OneValueItem; the container type decides which of the two is meaningful.
    DWORD Count() const { return U32(2); }
    DWORD CurrentIndex() const { return U32(6); }
    DWORD DefaultIndex() const { return U32(10); }
    std::vector<WORD> EnumItems16() const {
        std::vector<WORD> v;
        // The items follow a header of 2 + 4 + 4 + 4 = 14 bytes.
        for (DWORD i = 0; i < Count(); ++i) v.push_back(U16(14 + 2 * i));
        return v;
    }
};

// Reads and frees the answer the request now holds.
inline Answer TakeAnswer(TW_CAPABILITY& cap) {
    Answer a;
    a.conType = cap.ConType;
    if (!cap.hContainer) return a;
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(cap.hContainer));
    // GlobalSize can be larger than the size asked for, so readers must go by Count and not by the
    // length of bytes.
    a.bytes.assign(p, p + GlobalSize(cap.hContainer));
    GlobalUnlock(cap.hContainer);
    GlobalFree(cap.hContainer);
    // Keeps the request's destructor from freeing the handle a second time.
    cap.hContainer = nullptr;
    return a;
}

// The whole part is the low word, and the cast to WORD keeps the sign of a negative one out of the
// fraction: Fix(-1, 0x8000) is 0x8000FFFF, which means -0.5.
inline DWORD Fix(SHORT whole, WORD frac) { return static_cast<WORD>(whole) | (static_cast<DWORD>(frac) << 16); }

}  // namespace captest
