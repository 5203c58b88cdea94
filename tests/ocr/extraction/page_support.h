// What the driver tests over painted pages share: the fake recogniser's table answering the
// engine's reading, binarization entries that are only looked at, and the Shift-JIS bytes
// of UTF-8 text for the files they write.
#pragma once

#include <stdint.h>

#include <string>

#include "binarization_entries.h"
#include "document_builder.h"
#include "engine_double.h"
#include "fake_recogniser.h"
#include "globaldata.h"
#include "memcorewrapper.h"

namespace exttest {

// The fake recogniser (its table mode) answering the engine's reading in this program.
inline const enginedouble::readers* fake_recognition() {
    static const enginedouble::readers readers{fakeocr::text3, fakeocr::char4, fakeocr::result};
    return &readers;
}

// Both binarization entries bound (never called) or both missing.
using readingtest::bind_binarization;

// Bytes of the text in code page 932.
inline std::string sjis(const std::string& utf8) {
    std::string out;
    for (uint16_t c : ocrtest::sjis_codes(utf8)) {
        if (c > 0xFF) out += char(c >> 8);
        out += char(c & 0xFF);
    }
    return out;
}

}  // namespace exttest
