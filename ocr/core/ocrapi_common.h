// Small helpers shared by the layout and table exports.
#ifndef OCR_CORE_OCRAPI_COMMON_H
#define OCR_CORE_OCRAPI_COMMON_H

#include <stdint.h>

#include "apitools.h"
#include "globaldata.h"
#include "memfree.h"

namespace ocrapi_detail {

// A failure detail of a stage as the status the exports return.
inline ocr_status stage(int detail, uint32_t s) {
    ocr_status st = ocr_status(detail);
    return apitools_make_status(&st, s);
}

// A stage's code as the status the exports return: a code that already is a status (it
// carries a stage of its own, as the 0x20010 of a library that is not bound) is passed on.
inline ocr_status stage_or_status(int rc, uint32_t s) {
    return static_cast<uint32_t>(rc) > 0xFFFFu ? ocr_status(rc) : stage(rc, s);
}

// A result left pending by the previous call is dropped when a new call starts.
inline void drop_pending(ocr_thread_data* t) {
    if (t->pending_type) {
        memfree_free_result(&t->pending, &t->pending_info);
        t->pending_type = 0;
    }
}

}  // namespace ocrapi_detail

#endif
