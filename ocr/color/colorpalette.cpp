/*
 * Keeps a list of distinct colours and, with each, back-references to the slots that were given
 * it. A slot points straight at its entry's colour record, and that pointer decides whether a
 * reference still counts, so recolouring a slot needs no removal from its former entry. Once the
 * colours are settled, palette_build_table renumbers the surviving entries and passes their
 * colours on, and palette_free releases what is left.
 */
#include "colorpalette.h"

#include <string.h>

#include "core_services.h"

namespace {

// Grows an array of pointers by one element to exactly count + 1 (nothing pre-reserved).
template <typename T>
bool append_pointer(T*** array, uint32_t count, T* value) {
    // The old array is released after the larger one is filled, so a failed allocation leaves the
    // caller's array as it was. The caller raises its own count.
    T** grown = COLOR_ALLOC(T*, size_t(count) + 1);
    if (!grown) return false;
    if (*array && count) memcpy(grown, *array, sizeof(T*) * count);
    grown[count] = value;
    COLOR_FREE(*array);
    *array = grown;
    return true;
}

bool is_live(const ocr_palette_entry* e, const ocr_color_slot* slot) { return slot && slot->color == e->color; }

// Appends an entry holding a copy of the colour; its index, or -1 when memory ran out.
int64_t append_entry(ocr_palette* p, const ocr_palette_color& colour) {
    ocr_palette_entry* e = COLOR_ALLOC(ocr_palette_entry, 1);
    ocr_palette_color* c = COLOR_ALLOC(ocr_palette_color, 1);
    if (!e || !c || !append_pointer(&p->entries, p->count, e)) {
        COLOR_FREE(e);
        COLOR_FREE(c);
        return -1;
    }
    *c = colour;
    e->color = c;
    return p->count++;
}

bool same_color(const ocr_palette_color* a, const ocr_palette_color* b) {
    return a == b || (a->red == b->red && a->green == b->green && a->blue == b->blue && a->hue == b->hue &&
                      a->chroma == b->chroma && a->luma == b->luma && a->extra == b->extra);
}

// With entries 0 and 2 kept and 1 dropped, entry 2 gets k = 1 and its live slots change from index
// 2 to 1. Setting handed_over keeps palette_free from releasing a colour that the table now holds.
void hand_over(ocr_palette_entry* e, ocr_palette_color** table, uint32_t k) {
    table[k] = e->color;
    for (uint32_t r = 0; r < e->ref_count; ++r) {
        ocr_color_slot* s = e->refs[r];
        if (!is_live(e, s)) continue;
        s->index = int32_t(k);
        s->valid = 1;
    }
    e->handed_over = 1;
}

}  // namespace

int palette_init(ocr_palette* p, int32_t max_colors, uint32_t n, const ocr_palette_color* reserved) {
    p->max_colors = max_colors;
    p->count = 0;
    p->reserved_count = 0;
    p->entries = nullptr;
    if (n) {
        p->entries = COLOR_ALLOC(ocr_palette_entry*, n);
        if (!p->entries) return 0;
        for (uint32_t i = 0; i < n; ++i) {
            // refs, ref_count and handed_over are not set here and have to come zeroed from
            // COLOR_ALLOC.
            ocr_palette_entry* e = COLOR_ALLOC(ocr_palette_entry, 1);
            ocr_palette_color* c = COLOR_ALLOC(ocr_palette_color, 1);
            if (!e || !c) {
                COLOR_FREE(e);
                COLOR_FREE(c);
                palette_free(p);
                return 0;
            }
            *c = reserved[i];
            e->color = c;
            p->entries[i] = e;
            // The count follows the completed entries, so palette_free after a failure halfway
            // releases exactly those.
            p->count = i + 1;
        }
    }
    p->count = p->reserved_count = n;
    return 1;
}

void palette_free(ocr_palette* p) {
    for (uint32_t i = 0; i < p->count && p->entries; ++i) {
        ocr_palette_entry* e = p->entries[i];
        if (!e) continue;
        if (!e->handed_over) COLOR_FREE(e->color);
        COLOR_FREE(e->refs);
        COLOR_FREE(e);
    }
    COLOR_FREE(p->entries);
    p->entries = nullptr;
    p->count = p->reserved_count = 0;
}

// The reference is stored first, so when memory runs out the slot keeps its former colour and
// index. valid is left to the caller.
int palette_register(ocr_palette_entry* e, ocr_color_slot* slot, int32_t index) {
    if (!append_pointer(&e->refs, e->ref_count, slot)) return 0;
    ++e->ref_count;
    slot->color = e->color;
    slot->index = index;
    return 1;
}

// Matches by red, green and blue alone, so the first entry with these three wins even if its hue,
// chroma, luma or extra differ. 256 wraps to 0 and -1 to 255.
int palette_add_rgb(ocr_palette* p, ocr_color_slot* slot, int red, int green, int blue) {
    const BYTE r = BYTE(red), g = BYTE(green), b = BYTE(blue);
    for (uint32_t i = 0; i < p->count; ++i) {
        const ocr_palette_color* c = p->entries[i]->color;
        if (c->red == r && c->green == g && c->blue == b) return palette_register(p->entries[i], slot, int32_t(i));
    }
    ocr_palette_color fresh{};
    fresh.red = r;
    fresh.green = g;
    fresh.blue = b;
    const float one = 1.0f;
    memcpy(&fresh.extra, &one, sizeof one);
    const int64_t at = append_entry(p, fresh);
    if (at < 0) return 0;
    if (!palette_register(p->entries[at], slot, int32_t(at))) return 0;  // the unused entry stays until compaction
    return 1;
}

int palette_add_color(ocr_palette* p, ocr_color_slot* slot, const ocr_palette_color* colour) {
    for (uint32_t i = 0; i < p->count; ++i)
        if (same_color(p->entries[i]->color, colour)) return palette_register(p->entries[i], slot, int32_t(i));
    const int64_t at = append_entry(p, *colour);
    if (at < 0) return 0;
    return palette_register(p->entries[at], slot, int32_t(at));
}

int palette_entry_in_use(const ocr_palette_entry* e) {
    for (uint32_t r = 0; r < e->ref_count; ++r)
        if (is_live(e, e->refs[r])) return 1;
    return 0;
}

// Needed before a slot's memory goes away, because is_live reads through the stored pointers that
// are not null. Clearing the element instead of removing it keeps ref_count and the order.
void palette_forget_slot(ocr_palette* p, const ocr_color_slot* slot) {
    for (uint32_t i = 0; i < p->count; ++i) {
        ocr_palette_entry* e = p->entries[i];
        for (uint32_t r = 0; r < e->ref_count; ++r)
            if (e->refs[r] == slot) e->refs[r] = nullptr;
    }
}

// Reserved entries come first and keep their indices even when unused; later ones move down over
// the gaps. The palette's own list is not compacted, so its positions may differ from the slots'
// indices afterwards.
int palette_build_table(ocr_palette* p, ocr_palette_color*** table, uint32_t* count) {
    ocr_palette_color** out = COLOR_ALLOC(ocr_palette_color*, p->count ? p->count : 1);
    if (!out) return 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < p->count; ++i) {
        ocr_palette_entry* e = p->entries[i];
        if (i < p->reserved_count || palette_entry_in_use(e)) hand_over(e, out, k++);
    }
    *table = out;
    *count = k;
    return 1;
}

// Adds to the counter without resetting it, so the recursion into cell areas shares one total. An
// area with ten characters, one of them with an all-zero rectangle, and one block of kind 4 adds 1
// + 9 + 1 = 11.
void palette_count_color_objects(const ocr_doc_area* area, int32_t* counter) {
    if (!area) return;
    *counter += 1;
    for (uint32_t b = 0; b < area->block_count; ++b) {
        const ocr_doc_block* block = area->blocks[b];
        if (!block) continue;
        if (block->kind == 0) {
            for (uint32_t l = 0; l < block->line_count; ++l) {
                const ocr_doc_line* line = block->lines[l];
                for (uint32_t c = 0; line && c < line->char_count; ++c) {
                    const ocr_rect& r = line->chars[c]->rect;
                    if (r.left || r.top || r.right || r.bottom) *counter += 1;
                }
            }
        } else if (block->kind == 1) {
            for (uint32_t c = 0; c < block->cell_count; ++c) {
                const ocr_doc_cell* cell = block->cells[c];
                if (!cell) continue;
                *counter += int32_t(cell->rule_count);
                for (uint32_t a = 0; a < cell->area_count; ++a) palette_count_color_objects(cell->areas[a], counter);
            }
        } else if (block->kind == 4 || block->kind == 5) {
            *counter += 1;
        }
    }
}
