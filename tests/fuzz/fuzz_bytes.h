// The fuzzer's input read a byte at a time; past its end every read gives 0, so a target
// can take what it needs without checking the length first.
#pragma once

#include <cstddef>
#include <cstdint>

struct fuzz_bytes {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    int8_t small() { return int8_t(byte()); }
    // Little-endian, low byte first.
    int16_t word() {
        const unsigned low = byte();
        return int16_t(low | unsigned(byte()) << 8);
    }
    uint16_t uword() { return uint16_t(word()); }
};
