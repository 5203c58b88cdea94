// What keyword and data extraction use of the colour documents and the image conversion:
// the document result and its records (area, text block, cell-tag line and character
// record), and the page-image steps. Character records are copied whole, by sizeof.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// The records of the document result under the names the extraction steps use.
typedef ocr_doc_area ext_area_record;
typedef ocr_doc_block ext_text_block;
typedef ocr_doc_line ext_tag_record;
typedef ocr_doc_char ext_char_record;

// Text-block kinds the extraction reads or makes.
constexpr int32_t kExtBlockTextArea = 1;  // holds sub-area records
constexpr int32_t kExtBlockKeyword = 8;
constexpr int32_t kExtBlockValue = 9;
constexpr int32_t kExtBlockExtractResult = -10;
