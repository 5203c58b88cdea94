// Cell tags of the areas of colour table cells: item area (a heading) or value area, the part
// of a value area that holds its text, and the item areas heading it from the left and from
// above along the frame lines the areas share.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

constexpr uint32_t kCellTaggingAreaLimit = 5999;

// Hangs a new tag on every area of the n cells (an earlier tag of an area is released, its
// name and value records are not: they belong to the result that handed them out). 0; 14 when
// a cell has more than 5999 areas or flag word 0 and no areas (nothing tagged); 1 when memory
// runs out (the tags made so far stay on their areas). Only the colour-tagging flag 0 exists.
int celltagging_color_tag_cells(int32_t count, ocr_doc_cell* const* cells, int32_t flag);

// A one-element array with a new name or value record for the area (box = its rectangle,
// an empty 257-byte text); null when memory runs out.
ocr_item_name** celltagging_color_new_name(ocr_doc_area* area);
ocr_item_value** celltagging_color_new_value(ocr_doc_area* area);

// Releases the tag of the area with its arrays and, when `records` is set, its name and
// value records with their texts; clears the area's reference.
void celltagging_color_free_tag(ocr_doc_area* area, bool records);
