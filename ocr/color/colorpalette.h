// The palette of a colour document: each distinct colour once, with every colour slot that was
// registered with it; compacted at the end into the result's colour table.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

static_assert(sizeof(ocr_palette_color) == 20, "a colour of the result table is 20 bytes");

struct ocr_palette_entry {
    ocr_palette_color* color;  // owned until handed to the result
    ocr_color_slot** refs;     // every slot ever registered, in order; null once forgotten
    uint32_t ref_count;
    int32_t handed_over;
};

struct ocr_palette {
    int32_t max_colors;
    uint32_t count;
    uint32_t reserved_count;  // the first entries, never dropped
    ocr_palette_entry** entries;
};

// 1 on success, 0 when memory ran out (nothing kept).
int palette_init(ocr_palette* palette, int32_t max_colors, uint32_t reserved_count,
                 const ocr_palette_color* reserved);
void palette_free(ocr_palette* palette);
// Registers the slot with the entry of these bytes (each modulo 256), appending one. 1, or 0.
int palette_add_rgb(ocr_palette* palette, ocr_color_slot* slot, int red, int green, int blue);
// The same with a whole colour record (equal in every field, or the very record).
int palette_add_color(ocr_palette* palette, ocr_color_slot* slot, const ocr_palette_color* color);
int palette_register(ocr_palette_entry* entry, ocr_color_slot* slot, int32_t index);
int palette_entry_in_use(const ocr_palette_entry* entry);
void palette_forget_slot(ocr_palette* palette, const ocr_color_slot* slot);
// The result's colour table (engine allocator, owned by the result with its colours). 1, or 0.
int palette_build_table(ocr_palette* palette, ocr_palette_color*** table, uint32_t* count);
// Adds the number of colour slots in the area's tree to *counter.
void palette_count_color_objects(const ocr_doc_area* area, int32_t* counter);
