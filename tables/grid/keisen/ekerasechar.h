// Character erasure: long straight ink runs are marked in an erase-flag map, the remaining
// ink and paper components are labelled and classified, and the components taken for
// characters are painted over with the colour of their surroundings in the working colour
// copy of the page, so that characters touching or crossing rules stop disturbing the line
// search.
#pragma once

#include <stdint.h>

#include "eklabeling.h"
#include "extractkeisen.h"
#include "hrimageinfo.h"

// Erase-flag bits (one byte per pixel, rows of stride8 bytes).
#define ERASE_HRUN 0x01       // on a long horizontal ink run
#define ERASE_HNEAR 0x02      // end of a horizontal run, or directly above or below one
#define ERASE_INK 0x08        // work bit while the map is built
#define ERASE_VRUN 0x10       // on a long vertical ink run
#define ERASE_VNEAR 0x20      // end of a vertical run, or directly left or right of one
#define ERASE_LARGE 0x80      // work bit: surroundings of a large ink component

// Component classes in bits 1-2 of a character item's flags (bit 0 is the colour).
#define CHAR_CLASS_MASK 0x06
#define CHAR_CLASS_CHARACTER 2
#define CHAR_CLASS_THIN 4
#define CHAR_CLASS_OTHER 6

inline int char_class(const LABELITEM& item) { return item.flags & CHAR_CLASS_MASK; }

// The whole stage. colour: the working copy of the page (blue, green, red, rows of stride24)
// that is painted; charMap receives the components of region_bits with their classes,
// pageMap the components of bits1, eraseMap (stride8 x height bytes) the run flags. 0; 1 no
// memory; 8 a labelling reached the label limit; 2 missing images. grey (when not null): the
// grey page of the colour one (table_grey_row, rows of stride8), whose painted pixels are
// made again.
int EraseChar(const HRIMAGEINFO* info, uint8_t* colour, LABELMAP* charMap, LABELMAP* pageMap, uint8_t* eraseMap,
              const KEISENPARAM* kp, uint8_t* grey = nullptr);

// Fills the erase-flag map from a 1-bit image over the inclusive region (kept a pixel away
// from the border) and labels the image's components into pageMap.
int BuildEraseMap(const HRIMAGEINFO* info, const uint8_t* bits, const HRRECT* region, uint8_t* eraseMap,
                  LABELMAP* pageMap, const KEISENPARAM* kp);

// Gives every item of the character map its class from the 1-bit image the map was made of.
void ClassifyComponents(const HRIMAGEINFO* info, const uint8_t* bits, LABELMAP* charMap, const KEISENPARAM* kp);

struct EDGEPROFILE {
    int transitions;  // colour changes along the four chosen outer lines
    int top, bottom, left, right;  // pixels of the item's colour on them
};
void EdgeProfile(const LABELITEM& item, const uint8_t* bits, int bytesPerRow, EDGEPROFILE* out);
// Colour changes along every row and column of the item's box, in percent of its area.
int TransitionRate(const LABELITEM& item, const uint8_t* bits, int bytesPerRow);
// 1 when a thin item has labelled pixels on one side within lineClearance and none on the other.
int IsLineLike(const LABELMAP* charMap, const LABELITEM& item, const KEISENPARAM* kp);

// Paints every character item of the map in the colour copy; grey as for EraseChar.
void EraseCharacters(const HRIMAGEINFO* info, uint8_t* colour, const LABELMAP* charMap, const uint8_t* eraseMap,
                     uint8_t* grey = nullptr);
// The colour around an item (its one-pixel ring, pixels on long runs left out); 0 when no
// pixel could be sampled, else 1 with bgr filled.
int EstimateBackground(const HRIMAGEINFO* info, const uint8_t* colour, const LABELMAP* charMap, int32_t label,
                       const uint8_t* eraseMap, uint8_t bgr[3]);
// Paints the item's pixels with the colour, then smooths them with the 7 x 7 weights.
void FillComponent(const HRIMAGEINFO* info, uint8_t* colour, const LABELMAP* charMap, int32_t label,
                   const uint8_t bgr[3]);
// The 7 x 7 smoothing weights, row by row (dy = -3 .. 3).
const int32_t* erase_fill_weights();
