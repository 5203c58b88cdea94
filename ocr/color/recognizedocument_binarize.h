// Page images of the layout-structure recognition: the binary image of a two-colour page,
// the region copy, the scaling of a caller's binary page and the request record of the
// stamp library.
#pragma once

#include <stdint.h>

#include <pthread.h>

#include "O9ipocrcore.h"
#include "win32/types.h"

// Request record of the stamp library: a page copy (owned, freed after the call), the value
// (the page resolution), the box and the fixed tail 0, 0, 2.
struct ocr_stamp_request {
    BITMAPINFOHEADER* page;
    int32_t value;
    int32_t x1, y1, x2, y2;
    int32_t zero1, zero2;
    int32_t kind;
};

// Copies the region and a new copy of the hint rectangles; 0 on memory failure, else 1.
int recognizedocument_copy_region(const ocr_image_args* request, ocr_point* start, ocr_point* end, ocr_rect** rects,
                                  int32_t* count);
// The bits of a two-colour DIB as a record (1 = black: inverted when the first palette entry
// is black), with the request's resolution, region and hint rectangles. 1 on success or
// when no record is given; 0 on memory failure (the record cleared).
int recognizedocument_dib_to_bin_image(const ocr_image_args* request, const BITMAPINFOHEADER* dib,
                                       ocr_image_args* out);
// Scales a caller's binary page of resolution s to the working resolution t into the zeroed
// target, from the origin of the page; the rows and columns scanned start at the region's.
// Always 1.
int recognizedocument_scale_bin_image(const BYTE* bits, const ocr_rect* rect, int32_t bytes_per_line,
                                      int32_t resolution, BYTE* target, int32_t target_width, int32_t target_height,
                                      int32_t target_bytes_per_line, int32_t start_x, int32_t start_y,
                                      int32_t working_resolution);
// Fills the stamp request: a new copy of the page, the value, the box of the two points,
// 0, 0, 2. 0 on memory failure (the record cleared), else 1.
int recognizedocument_make_stamp_request(ocr_stamp_request* request, const BITMAPINFOHEADER* page, ocr_point start,
                                         ocr_point end, int32_t value);

// ---- Re-binarization of table cells. The text-image flag is the engine's
// UseContrastFreeWithNewTB, read by the caller. Rectangles are inclusive page boxes.

// The rectangle binarized again into the page-scale image at its place: as a text image at
// magnification 1 with the flag, else with the page parameters. 0; 8 when the binarization or
// the conversion fails; 1 on memory failure.
int recognizedocument_rebinarize_cell(int32_t resolution, const BITMAPINFOHEADER* dib, ocr_image_args* page_image,
                                      const ocr_rect* rect, int text_image, int full);
// A magnified text image of the rectangle into the sub-pixel text image at m times its place.
int recognizedocument_rebinarize_cell_subpixel(int32_t resolution, const BITMAPINFOHEADER* dib,
                                               ocr_image_args* subpixel_image, const ocr_rect* rect, int full);
// Every area of every cell of every table block of the area (areas of one row or column
// only are skipped), then the areas inside it. 0 or the first error.
int recognizedocument_rebinarize_cells(const BITMAPINFOHEADER* dib, int32_t resolution, ocr_image_args* page_image,
                                       ocr_image_args* subpixel_image, const ocr_doc_area* area, int full,
                                       int text_image);

// ---- Helpers shared by the page, cell and block images.
// The inclusive box of a top-row-first 8- or 24-bit DIB as a DIB of its own (clipped at the
// right and bottom); null for other depths, a box outside the page or on memory failure.
BITMAPINFOHEADER* recognizedocument_crop_dib(const BITMAPINFOHEADER* dib, int32_t x1, int32_t y1, int32_t x2,
                                             int32_t y2);
// Sets the black pixels of a w x h 1-bit image (rows of pitch bytes) into the record's bits at
// (x0, y0), clipped to the record.
void recognizedocument_paste_bits(ocr_image_args* image, int32_t x0, int32_t y0, const BYTE* bits, size_t pitch,
                                  int32_t w, int32_t h);
// A text image of the box at magnification m (0: the one of the resolution) pasted at m times
// its place. 0; 8 when the crop, the parameters or the conversion fail; 1 on memory failure.
int recognizedocument_text_image_into(int32_t resolution, const BITMAPINFOHEADER* dib, ocr_image_args* image,
                                      const ocr_rect* rect, int magnification, int full, int frame_check);

// ---- The page images (the engine's UseContrastFreeWithNewTB and UseThread are read here).

// As recognizedocument_copy_region with every coordinate multiplied by the magnification.
int recognizedocument_scale_rects(const ocr_image_args* request, const ocr_text_image_param* param,
                                  ocr_point* start, ocr_point* end, ocr_rect** rects, int32_t* count);
// The page image, the sub-pixel page image (a zeroed buffer that the text blocks fill later)
// and the text image, each when its record is given; the text-image parameters and whether
// the sub-pixel image was made. 0; 1 memory; 8 when the binarization fails; the detail of the
// parameters or of the conversion otherwise. On failure every record is cleared.
int recognizedocument_binarize_page(const ocr_image_args* request, const BITMAPINFOHEADER* dib,
                                    ocr_image_args* page_image, ocr_image_args* subpixel_page_image,
                                    ocr_text_image_param* param, int* subpixel_made, ocr_image_args* text_image,
                                    int text_image_flag, int full);
// The magnified text image of the region in a new page-sized record; the magnification into
// *magnification. 0 or an error as above.
int recognizedocument_make_subpixel_text_image(const ocr_image_args* request, const BITMAPINFOHEADER* dib,
                                               ocr_image_args* out, int32_t* magnification, int full);
// The block start..end (page pixels, inclusive) widened by the magnification inside the page,
// converted and pasted into the sub-pixel page image at m times its place. 0 or an error.
int recognizedocument_binarize_text_block(const BITMAPINFOHEADER* dib, ocr_image_args* subpixel_page_image,
                                          const ocr_text_image_param* param, ocr_point start, ocr_point end,
                                          int full, int32_t resolution);
// The same with the paste into the shared image made under the lock when one is given (the
// conversion runs outside it); a failing lock gives 1 for error 12, else 14.
int recognizedocument_binarize_text_block_locked(const BITMAPINFOHEADER* dib, ocr_image_args* subpixel_page_image,
                                                 const ocr_text_image_param* param, ocr_point start, ocr_point end,
                                                 int full, int32_t resolution, pthread_mutex_t* paste_lock);
