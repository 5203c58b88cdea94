// FNV-1a over bytes: the hashes that pin what a kernel gives its callers, recorded from the
// form it replaces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

struct OutputHash {
    uint64_t value = 1469598103934665603ull;
    void add(const void* data, size_t size) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ b[i]) * 1099511628211ull;
    }
    // A value's own bytes.
    template <class T>
    void add(T v) {
        add(&v, sizeof v);
    }
};

}  // namespace testsupport
