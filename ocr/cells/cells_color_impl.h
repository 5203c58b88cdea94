// Helpers shared by the colour-document table steps.
#pragma once

#include <string.h>

#include "cells_alloc.h"
#include "cells_color.h"

namespace cells_color_detail {

// Appends p to a pointer list unless null or already listed: true; false on no memory (the
// list unchanged).
template <class T, class N>
bool add_unique(T*** list, N* count, T* p) {
    if (!list || !count || !p) return true;
    const size_t n = *list ? size_t(*count) : 0;
    for (size_t i = 0; i < n; ++i)
        if ((*list)[i] == p) return true;
    T** grown = cells_alloc<T*>(n + 1);
    if (!grown) return false;
    if (n) memcpy(grown, *list, n * sizeof(T*));
    grown[n] = p;
    cells_free(*list);
    *list = grown;
    *count = N(n + 1);
    return true;
}

// Removes every p from a pointer list (order kept).
template <class T, class N>
void remove_from(T** list, N* count, const T* p) {
    if (!list) return;
    N k = 0;
    for (N i = 0; i < *count; ++i)
        if (list[i] != p) list[k++] = list[i];
    *count = k;
}

inline uint16_t moved(int v, int by) {
    const int r = v + by;
    return uint16_t(r < 0 ? 0 : r > 0xFFFF ? 0xFFFF : r);
}

}  // namespace cells_color_detail
