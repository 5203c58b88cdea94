/*
 * Frees the three arrays of a CMNINFO, then zeroes it so no freed pointer remains.
 */
#include <string.h>

#include "memcorewrapper.h"
#include "srccmn/cmninfo.h"

int32_t freecmn(CMNINFO* cmn) {
    ocr_mem_free(cmn->hboxes, OCR_MEM_HERE);
    ocr_mem_free(cmn->vboxes, OCR_MEM_HERE);
    ocr_mem_free(cmn->areas, OCR_MEM_HERE);
    memset(cmn, 0, sizeof *cmn);
    return 0;
}
