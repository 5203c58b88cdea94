// The light word extraction, kept as an entry that finds nothing.
#include "O9ipocrcore.h"

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_word_light(uint32_t, uint32_t, uint32_t, uint32_t) try {
    return 0xFFFFFFFFu;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
