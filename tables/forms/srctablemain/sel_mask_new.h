// The candidate image of a table candidate: for each member component, the rows (columns)
// where its own pixels are dense over a sliding window are copied from the working image,
// so that only the line-like parts of the members are left for the segment extraction.
#pragma once

#include <stdint.h>

#include "formrecords.h"
#include "srccmn/lbl.h"

// Masks hold the pixels of one box, row r = image row y1 + r, bit c (most significant first)
// = column x1 + c, rows of (x2 - x1 + 8) / 8 bytes. Rectangles are inclusive, in image
// coordinates; a mask's origin is the image position of its first bit.
void copy_image_rect(const uint8_t* image, int32_t rowPixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     uint8_t* mask);
void clear_mask_rect(uint8_t* mask, int32_t maskRowBytes, int32_t originX, int32_t originY, int32_t x1, int32_t y1,
                     int32_t x2, int32_t y2);
void copy_rect_bits(uint8_t* dst, int32_t dstRowBytes, int32_t dstX, int32_t dstY, const uint8_t* src,
                    int32_t srcRowBytes, int32_t srcX, int32_t srcY, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The mask of one component from the label map (rows of rowPixels int32).
void make_label_mask_from_map(const int32_t* map, int32_t rowPixels, const XYLABEL* record, uint8_t* mask);
// The mask of label L from the label table; scratch holds a mask of the same size.
void make_label_mask(const uint8_t* image, int32_t rowPixels, const LBLINF* inf, const LBLFRAME* frames,
                     const LBLISO* iso, int32_t unused, int32_t isoCount, int32_t examinedCount, uint8_t* mask,
                     uint8_t* scratch, int32_t label);
// Applies a label's inner list to its mask (box x1..x2, y1..y2): other components cleared,
// its own outline pieces copied back.
void apply_inner_list(uint8_t* mask, const uint8_t* image, uint8_t* scratch, int32_t rowPixels, int32_t x1,
                      int32_t y1, int32_t x2, int32_t y2, const LBLFRAME* frames, int32_t examinedCount,
                      const LBLFRAME* entry, const LBLINF* inf);

// The horizontal and vertical mask steps: members are indexes of *labels; W the band width;
// extent is work_height (horizontal) or work_width (vertical). Return 0, or 10 when the
// projection buffer cannot be allocated.
int32_t sel_mask_new_yoko(const int32_t* members, int32_t memberCount, XYLABEL** labels, int32_t W,
                          const uint8_t* work, uint8_t* candidate, int32_t rowPixels, const LBLINF* inf,
                          const LBLFRAME* frames, const LBLISO* iso, int32_t labelCount, int32_t isoCount,
                          int32_t examinedCount, uint8_t* mask1, uint8_t* mask2, int32_t extent,
                          const int32_t* labelMap, int32_t unused);
int32_t sel_mask_new_tate(const int32_t* members, int32_t memberCount, XYLABEL** labels, int32_t W,
                          const uint8_t* work, uint8_t* candidate, int32_t rowPixels, const LBLINF* inf,
                          const LBLFRAME* frames, const LBLISO* iso, int32_t labelCount, int32_t isoCount,
                          int32_t examinedCount, uint8_t* mask1, uint8_t* mask2, int32_t extent,
                          const int32_t* labelMap, int32_t unused);
// Both steps over the members at once (horizontal with extent work_height, vertical with
// work_width), each member's mask made once; the candidate comes out as after
// sel_mask_new_yoko then sel_mask_new_tate. With a label map, member readyMember takes
// readyMask, its mask made from the map already (null: none).
int32_t sel_mask_new_both(const int32_t* members, int32_t memberCount, XYLABEL** labels, int32_t W,
                          const uint8_t* work, uint8_t* candidate, int32_t rowPixels, const LBLINF* inf,
                          const LBLFRAME* frames, const LBLISO* iso, int32_t isoCount, int32_t examinedCount,
                          uint8_t* mask1, uint8_t* mask2, const int32_t* labelMap, int32_t readyMember,
                          const uint8_t* readyMask);
