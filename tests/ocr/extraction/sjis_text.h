// Shift-JIS copies of UTF-8 texts, engine-allocated as the definition readers leave them.
#pragma once

#include <string>
#include <vector>

#include "document_builder.h"
#include "ext_core_services.h"

namespace exttest {

inline char* sjis_text(const std::string& utf8) {
    const std::vector<uint16_t> codes = ocrtest::sjis_codes(utf8);
    char* t = EXT_ALLOC(char, codes.size() * 2 + 1);
    size_t at = 0;
    for (uint16_t c : codes) {
        if (c > 0xFF) t[at++] = char(c >> 8);
        t[at++] = char(c & 0xFF);
    }
    return t;
}

}  // namespace exttest
