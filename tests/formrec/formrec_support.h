// Shared pieces of the form recognition tests: a log set up in a fresh root, pages as
// packed DIBs, and line lists freed on scope exit.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include "form_render.h"
#include "fpcore.h"
#include "test_root.h"

namespace fptest {

// The log state of the static library, set up as if the library lived in <root>/lib.
struct LogSetup {
    std::string logFolder;  // Linux path of ...\Omnix\FieldPicker
    LogSetup(const testsupport::TempRoot& root, uint32_t mask, const std::string& ini = "");
    std::string log() const;
    std::string page_folder(uint32_t page) const;  // Linux path, created by the caller's SetImageLogFolder
};

struct LineLists {
    RuledLine* dh = nullptr;
    RuledLine* dv = nullptr;
    RuledLine* lh = nullptr;
    RuledLine* lv = nullptr;
    int ndh = 0, ndv = 0, nlh = 0, nlv = 0;
    ~LineLists() {
        free(dh), free(dv), free(lh), free(lv);
    }
    int extract(const std::vector<uint8_t>& dib, unsigned mode, const LogContext* ctx = nullptr, int band = 10) {
        static const LogContext none{0, 0, 0};
        return RuledLineExtract_Projected_hv(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), &dh, &ndh, &dv,
                                             &ndv, &lh, &nlh, &lv, &nlv, ctx ? ctx : &none, mode, band);
    }
};

}  // namespace fptest
