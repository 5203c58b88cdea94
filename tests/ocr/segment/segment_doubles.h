// The table bridge of area segmentation doubled: it answers scripted frames.
#pragma once

#include <vector>

#include "O9ipocrcore_table.h"
#include "document_services.h"
#include "segment_areas.h"

namespace segdouble {

// A frame the table bridge answers, in page coordinates, for the large area whose box lies
// within 8 pixels of `match` (the bridge is told the region offset).
struct frame_spec {
    ocr_rect match;
    ocr_rect box;
    std::vector<ocr_rect> groups;  // sub-regions
    int rules = 0, cells = 0;      // records of the frame's box
};

struct script {
    std::vector<ocr_rect> tables;  // frames of kind 1, region coordinates
    int table_calls = 0;
    int table_calls_unlocked = 0;  // calls made without the area lock held
    std::vector<frame_spec> page_frames;  // non-empty: answered in place of `tables`
    bool patch = false;                   // every answer adds an 8 x 2 patch of 0xFF at the area
};
script& state();
// Installs the doubles over a fresh script.
void install();
// The engine's own steps with the table bridge doubled (and the line stage where the
// engine has none).
void install_real_steps();

// Stand-ins of the binarization engine (black where a 24-bit pixel's green byte is below
// 128, rows as the header orders them; released with free_bits) and of the text-image
// conversion (magnification 3 up to 125 dpi, 2 up to 275, else 1; nearest-pixel
// magnification, black where the blue byte is below 128).
int WINAPI binarize_green(const BITMAPINFOHEADER* h, const BYTE* pixels, int, float, float, float, int, char** out,
                          int* pitch, int, int, int, int);
int WINAPI free_bits(void* p);
int text_image_para(int resolution, int width, int height, ocr_text_image_para* p, int* text_width,
                    int* text_height, int* size);
int text_image_magnify(const BITMAPINFOHEADER* h, const BYTE* rows, int mode, uint32_t n, uint32_t, double, double,
                       BYTE* out);

}  // namespace segdouble
