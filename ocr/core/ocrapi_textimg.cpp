// The text-image exports and the character-size estimation: thin entries over the colour
// conversions and the block reading.
#include "O9ipocrcore.h"
#include "bitmaptograyimg.h"
#include "bitmaptotextimg.h"
#include "calcpptarea.h"
#include "graytobinimg.h"
#include "graytotextimg.h"
#include "segmentcolorrecognition.h"

// A null header, bits or grey skips the conversion and still returns 0, so a 0 does not prove that
// the grey buffer was written. The handler belongs to the whole function body.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_BitmapToGrayImg(const BITMAPINFOHEADER* header, const BYTE* bits,
                                                          BYTE* grey) try {
    if (header && bits && grey) bitmaptograyimg_convert(header, bits, grey);
    return 0;
} catch (...) {
    // Whatever C++ exception the conversion throws ends here and becomes a status code, because
    // callers of a WINAPI export cannot be expected to unwind C++ exceptions. The code says no
    // memory whatever the exception was.
    return OCR_STATUS_NO_MEMORY;
}

// The parameter block goes in by pointer here, while the conversion entry takes it by value. Null
// handling and the returned code are left to graytotextimg_extract_text_para.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_ExtractTextPara(uint32_t resolution, int32_t width, int32_t height,
                                                          ocr_text_image_param* param, int32_t* text_width,
                                                          int32_t* text_height, int32_t* text_size) try {
    return graytotextimg_extract_text_para(resolution, width, height, param, text_width, text_height, text_size);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_GrayToTextImg(const BYTE* grey, int32_t width, int32_t height,
                                                        uint32_t flags, ocr_text_image_param param,
                                                        BYTE* text_image) try {
    // param is a copy made for this call, so a change to it further down does not reach the
    // caller's block.
    return graytotextimg_convert(grey, width, height, flags, param, text_image);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_BitmapToTextImg(const BITMAPINFOHEADER* header, const BYTE* bits,
                                                          uint32_t flags, ocr_text_image_param param,
                                                          BYTE* text_image) try {
    // The two closing arguments are fixed at 1 here, so a caller of this export cannot vary them.
    return bitmaptotextimg_convert(header, bits, flags, param, text_image, 1, 1);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// param passes through as an untyped pointer, so the compiler checks nothing about it: its layout
// must match what segmentcolorrecognition_charsize_estimation reads.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_charsize_estimation(const ocr_document_input* input, const void* param,
                                                              ocr_document_structure** out) try {
    return segmentcolorrecognition_charsize_estimation(input, param, out);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_GrayToBinImgPara(uint32_t resolution, int32_t width, int32_t height,
                                                           ocr_bin_image_param* param, int32_t* bin_width,
                                                           int32_t* bin_height, int32_t* bin_size) try {
    return graytobinimg_para(resolution, width, height, param, bin_width, bin_height, bin_size);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Takes grey pixels directly; the bitmap entry below goes to the same module but lets it read the
// size from the header.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_GrayToBinImg(const BYTE* grey, int32_t width, int32_t height,
                                                       ocr_bin_image_param param, BYTE* bin_image) try {
    return graytobinimg_convert(grey, width, height, param, bin_image);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_BitmapToBinImg(const BITMAPINFOHEADER* header, const BYTE* bits,
                                                         ocr_bin_image_param param, BYTE* bin_image) try {
    return graytobinimg_convert_bitmap(header, bits, param, bin_image);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_ColorToGrayImg(const BYTE* bgr, int32_t width, int32_t height,
                                                         BYTE* grey) try {
    return graytobinimg_color_to_gray(bgr, width, height, grey);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// The four arrays come back through pointers to the caller's pointers, with one count for them.
// Hand the same five values to zuvo_ocr_end_CalcPptArea when done.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_CalcPptArea(const BYTE* grey, int32_t width, int32_t height, int32_t padded,
                                                      ocr_rect** areas, float** left_slopes, float** right_slopes,
                                                      float** top_slopes, uint16_t* count) try {
    return calcpptarea_find(grey, width, height, padded, areas, left_slopes, right_slopes, top_slopes, count);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// The arrays arrive by value, so the caller's own variables keep their old addresses after this
// call and must not be used again.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end_CalcPptArea(ocr_rect* areas, float* left_slopes, float* right_slopes,
                                                          float* top_slopes, uint16_t count) try {
    return calcpptarea_end(areas, left_slopes, right_slopes, top_slopes, count);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
