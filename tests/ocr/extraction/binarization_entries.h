// The binarization engine's entries as the colour pages' conversion of the extraction looks
// at them: both bound (to entries never called) or both missing.
#pragma once

#include "globaldata.h"

namespace readingtest {

template <class F>
struct unused_entry;
template <class R, class... A>
struct unused_entry<R (*)(A...)> {
    static R call(A...) { return R(); }
};
inline void bind_binarization(bool on) {
    ocr_bincore_entries& e = ocr_globals.bincore_entries;
    e.noize_remove_fast = on ? unused_entry<decltype(e.noize_remove_fast)>::call : nullptr;
    e.free_bin_img = on ? unused_entry<decltype(e.free_bin_img)>::call : nullptr;
}

}  // namespace readingtest
