// The binarization engine as the engine core binds it by name, standing in for the built
// library in tests that must see or steer the page binarization: the page entry is the
// test's, the entries the colour steps do not call refuse, and the library counts as bound
// while the object lives (without a page entry it counts as missing).
#pragma once

#include "globaldata.h"

namespace colortest {

class bound_page_binarization {
public:
    bound_page_binarization(Niblack_DeltaG_NoizeRemove_fastFn page, FreeBinImgFn release)
        : saved_module_(ocr_globals.bincore), saved_(ocr_globals.bincore_entries) {
        ocr_bincore_entries e{};
        e.noize_remove_fast = page;
        e.noize_remove_tensen_fast = refuse_tensen;
        e.spnibfast = refuse_subpixel;
        e.free_bin_img = release;
        ocr_globals.bincore_entries = e;
        ocr_globals.bincore = reinterpret_cast<HMODULE>(this);
    }
    ~bound_page_binarization() {
        ocr_globals.bincore = saved_module_;
        ocr_globals.bincore_entries = saved_;
    }
    bound_page_binarization(const bound_page_binarization&) = delete;
    bound_page_binarization& operator=(const bound_page_binarization&) = delete;

private:
    static int WINAPI refuse_tensen(const BITMAPINFOHEADER*, const BYTE*, int, float, float, float, int, int, char**,
                                    int*, int, int, int, int) {
        return 1;
    }
    static int WINAPI refuse_subpixel(const BITMAPINFOHEADER*, const BYTE*, int, float, float, int, int, int, float,
                                      float, int, char**, int*, int*, int*, int, int, int, int) {
        return 1;
    }
    const HMODULE saved_module_;
    const ocr_bincore_entries saved_;
};

}  // namespace colortest
