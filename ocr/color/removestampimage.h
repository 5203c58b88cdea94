// Red seal stamps of colour forms: the candidates among the page's components, their
// extraction by the optional stamp library, the layout objects that were only a stamp,
// and the stamp images pasted back into a binary image.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore.h"
#include "ocr_cc.h"
#include "win32/types.h"

// A candidate box in page coordinates; a list ends with an all-zero box.
struct ocr_stamp_box {
    uint16_t x1, y1, x2, y2;
};

struct ocr_stamp_entry {
    BITMAPINFOHEADER* image;  // owned copy of the stamp's packed DIB
    ocr_point start;          // the candidate box before extraction
    ocr_point end;
};

struct ocr_stamp_list {
    ocr_stamp_entry* entries;
    int32_t count;
};

// Records exchanged with the stamp library.
struct ocr_stamp_params {
    int32_t first;  // 7
    float k;        // -0.1
    int32_t third, fourth, fifth, sixth, seventh;  // 230, 60, 130, 0, 1
};
// The candidate box as a quadrilateral: (x2, y1), (x1, y1), (x2, y2), (x1, y2).
struct ocr_stamp_quad {
    int32_t xy[8];
};
// The result record, zeroed before the call; the library sets found, image and the box
// relative to the candidate's top-left corner.
struct ocr_stamp_result {
    ocr_stamp_quad* quad;
    BITMAPINFOHEADER* image;  // the library's; copied, not released here
    int32_t found;
    int32_t right, bottom, left, top;
    int32_t reserved[12];
};
struct ocr_stamp_result_list {
    ocr_stamp_result* slot;
    int32_t count;
};

// The library's entry: (request, parameters, result list, 0, 0); 0 on success, 4 when the
// library or its entry is missing. Bound by the engine; null answers 4.
typedef int (*ocr_extract_stamp_fn)(uintptr_t request, uintptr_t params, uintptr_t results, uintptr_t,
                                    uintptr_t);
void removestampimage_set_extractor(ocr_extract_stamp_fn extract);

// Whether the hue of a 24-bit pixel (blue, green, red bytes) is one of the red hues of the
// candidate test: strictly between 134 and 180 degrees on the luma/hue scale.
int removestampimage_red_hue(const BYTE* bgr);

// Marks of the component work word.
enum { kStampMarkSmall = 0, kStampMarkCandidate = 1, kStampMarkLarge = 2 };

// The reddish blob boxes among the components (region coordinates) of the region's binary
// image (page-sized bits), as a new zero-terminated list in page coordinates (engine
// allocator, the caller's). The components are marked and sorted. 0; 0x10001 on memory
// failure; 0x50000 | detail when the box merging fails.
ocr_status removestampimage_find_candidates(const BITMAPINFOHEADER* color, const ocr_image_args* binary,
                                            ocr_cc_rect* components, int32_t count, ocr_stamp_box** out);
// Hands each candidate to the stamp library; a success replaces the page's pixels (in place)
// and the box, and adds an entry. 1 at the end (also for a null or empty list); 0 on memory
// failure, the list released.
int removestampimage_extract(BITMAPINFOHEADER* page, int32_t resolution, ocr_stamp_list* list,
                             ocr_stamp_box* candidates);
// Deletes the table and figure blocks of the page area that were stamps. 1.
int removestampimage_remove_objects(ocr_doc_area* page, const ocr_stamp_box* boxes, int32_t count);
// Pastes every stamp image (1 bit) into the binary image at its start point. 1 on success
// (also for an empty list); 0 on memory failure or when a stamp does not fit.
int removestampimage_paste(ocr_image_args* binary, const ocr_stamp_list* list);
void removestampimage_free_list(ocr_stamp_list* list);
