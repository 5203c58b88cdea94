// A standard-library allocator over the engine allocator, so that containers of the engine
// allocate as every other engine block does. Exhaustion throws std::bad_alloc, which the
// code using the container catches before it returns.
#pragma once

#include <cstddef>
#include <new>
#include <string>

#include "memcorewrapper.h"

template <class T>
struct ocr_allocator {
    using value_type = T;
    ocr_allocator() = default;
    template <class U>
    ocr_allocator(const ocr_allocator<U>&) {}
    T* allocate(std::size_t n) {
        void* p = ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { ocr_mem_free(p, OCR_MEM_HERE); }
    template <class U>
    bool operator==(const ocr_allocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const ocr_allocator<U>&) const { return false; }
};

using ocr_string = std::basic_string<char, std::char_traits<char>, ocr_allocator<char>>;
