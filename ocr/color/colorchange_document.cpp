/*
 * Walks the tree of areas, blocks, cells, lines and characters and gives colour slots new palette
 * colours. Areas hold blocks and table cells hold areas, so the walks recurse, and the first
 * nonzero code ends a walk with the slots changed so far left as they are. A change registers the
 * slot anew instead of editing the colour it points at. The text colour of a block is counted from
 * its characters, so their colours have to be settled first. The colour limit counts the palette
 * entries in use and leaves the reduction to a clustering or snapping step.
 */
#include "colorchange_document.h"

#include "colorchange.h"
#include "colorclust.h"
#include "core_services.h"

namespace {

bool rect_set(const ocr_rect& r) { return r.left || r.top || r.right || r.bottom; }

// Snaps one slot with the role; 0, or 1 on memory failure.
int snap_slot(ocr_color_slot* s, int role, ocr_palette* p) {
    if (!s->color) return 0;
    // A copy, because the snap test writes hue, chroma and luma into the colour it is given, and
    // other slots may point at the same one.
    ocr_palette_color probe = *s->color;
    int v = 0;
    if (!colorchange_snap_black_white(&probe, role, &v)) return 0;
    return palette_add_rgb(p, s, v, v, v) ? 0 : 1;
}

// Sets valid after registering, so the flag is the caller's choice. With valid 0 the slot holds a
// colour that the statistics in gather pass over.
int set_slot(ocr_palette* p, ocr_color_slot* s, int r, int g, int b, int valid) {
    if (!palette_add_rgb(p, s, r, g, b)) return 1;
    s->valid = valid;
    return 0;
}

colorchange_rgb colour_of(const ocr_color_slot& s) {
    if (!s.color) return {255, 255, 255};  // an area without a measured background is paper
    return {s.color->red, s.color->green, s.color->blue};
}
bool differs(const ocr_color_slot& s, colorchange_rgb c) {
    const colorchange_rgb o = colour_of(s);
    return o.red != c.red || o.green != c.green || o.blue != c.blue;
}

int snap_blocks(ocr_doc_area* area, ocr_palette* p) {
    for (uint32_t b = 0; b < area->block_count; ++b)
        if (int rc = colorchange_snap_block(area->blocks[b], p)) return rc;
    return 0;
}

// The text colour and character backgrounds of a text block, or the cells' second colours
// of a table, from colour c; cell areas unlike `outer` are marked.
int hand_down(ocr_doc_block* b, colorchange_rgb outer, colorchange_rgb c, ocr_palette* p) {
    if (!b) return 0;
    if (b->kind == 0) {
        // The block's colour comes from the characters' own colours; the loop below fills only
        // their color2 and detaches both slots of the line.
        if (int rc = colorchange_block_text_colour(b, c, p)) return rc;
        for (uint32_t l = 0; l < b->line_count; ++l) {
            ocr_doc_line* line = b->lines[l];
            if (!line) continue;
            line->color.color = nullptr;
            line->color2.color = nullptr;
            for (uint32_t k = 0; k < line->char_count; ++k) {
                ocr_doc_char* ch = line->chars[k];
                if (ch && rect_set(ch->rect) && !palette_add_rgb(p, &ch->color2, c.red, c.green, c.blue)) return 1;
            }
        }
    } else if (b->kind == 1) {
        for (uint32_t k = 0; k < b->cell_count; ++k) {
            ocr_doc_cell* cell = b->cells[k];
            if (!cell) continue;
            if (set_slot(p, &cell->color2, c.red, c.green, c.blue, 1)) return 1;
            // Areas are compared with `outer`, the colour of the area the walk started from, not
            // with the cell around their table. On a white page, a white area of a table nested in
            // a yellow cell stays unmarked. The bit is only set here, so marks from an earlier run
            // remain.
            for (uint32_t a = 0; a < cell->area_count; ++a)
                if (cell->areas[a] && differs(cell->areas[a]->background, outer)) cell->areas[a]->attribute |= 0x4;
            for (uint32_t a = 0; a < cell->area_count; ++a) {
                ocr_doc_area* area = cell->areas[a];
                if (!area) continue;
                // One level down, the area's own background is the colour handed on, while outer
                // stays the same.
                const colorchange_rgb own = colour_of(area->background);
                for (uint32_t n = 0; n < area->block_count; ++n)
                    if (int rc = colorchange_propagate_nested(area->blocks[n], outer, own, p)) return rc;
            }
        }
    }
    return 0;
}

}  // namespace

// Characters snap with role 3, whose limits are wide towards both white and black; rules and
// figures with role 2, wide only towards black; backgrounds with 131, narrow both ways.
int colorchange_snap_block(ocr_doc_block* b, ocr_palette* p) {
    if (!b) return 0;
    if (b->kind == 0) {
        for (uint32_t l = 0; l < b->line_count; ++l) {
            ocr_doc_line* line = b->lines[l];
            for (uint32_t k = 0; line && k < line->char_count; ++k) {
                ocr_doc_char* ch = line->chars[k];
                if (ch && rect_set(ch->rect))
                    if (int rc = snap_slot(&ch->color, 3, p)) return rc;
            }
        }
    } else if (b->kind == 1) {
        for (uint32_t c = 0; c < b->cell_count; ++c) {
            ocr_doc_cell* cell = b->cells[c];
            if (!cell) continue;
            // A rule listed by several cells is snapped once for each; pure white and black snap
            // to themselves, so the repeats change nothing.
            for (uint32_t r = 0; r < cell->rule_count; ++r)
                if (cell->rules[r])
                    if (int rc = snap_slot(&cell->rules[r]->color, 2, p)) return rc;
            for (uint32_t a = 0; a < cell->area_count; ++a)
                if (cell->areas[a])
                    if (int rc = snap_slot(&cell->areas[a]->background, 131, p)) return rc;
            for (uint32_t a = 0; a < cell->area_count; ++a)
                if (cell->areas[a])
                    if (int rc = snap_blocks(cell->areas[a], p)) return rc;
        }
    } else if (b->kind == 4 || b->kind == 5) {
        return snap_slot(&b->color, 2, p);
    }
    return 0;
}

int colorchange_snap_document(ocr_doc_area* page, ocr_palette* p) {
    if (!page) return 0;
    if (int rc = snap_blocks(page, p)) return rc;
    return snap_slot(&page->background, 131, p);
}

int colorchange_monochrome(ocr_doc_area* area, ocr_palette* p) {
    if (!area) return 0;
    if (set_slot(p, &area->background, 255, 255, 255, 1)) return 1;
    for (uint32_t i = 0; i < area->block_count; ++i) {
        ocr_doc_block* b = area->blocks[i];
        if (!b) continue;
        if (b->kind == 0) {
            // A block without characters still gets its colours, but with valid 0, and its lines
            // take the same flag.
            const int v = b->char_count > 0 ? 1 : 0;
            if (set_slot(p, &b->color, 0, 0, 0, v) || set_slot(p, &b->color2, 255, 255, 255, v)) return 1;
            for (uint32_t l = 0; l < b->line_count; ++l) {
                ocr_doc_line* line = b->lines[l];
                if (!line) continue;
                if (set_slot(p, &line->color, 0, 0, 0, v) || set_slot(p, &line->color2, 255, 255, 255, v)) return 1;
                for (uint32_t k = 0; k < line->char_count; ++k) {
                    ocr_doc_char* ch = line->chars[k];
                    if (!ch || !rect_set(ch->rect)) continue;
                    if (set_slot(p, &ch->color, 0, 0, 0, v) || set_slot(p, &ch->color2, 255, 255, 255, v)) return 1;
                }
            }
        } else if (b->kind == 1) {
            for (uint32_t c = 0; c < b->cell_count; ++c) {
                ocr_doc_cell* cell = b->cells[c];
                if (!cell) continue;
                if (set_slot(p, &cell->color2, 255, 255, 255, 1)) return 1;
                cell->word = 1;
                if (set_slot(p, &cell->background, 0, 0, 0, 1)) return 1;
                for (ocr_doc_rule* r : cell->borders)
                    if (r && set_slot(p, &r->color, 0, 0, 0, 1)) return 1;
                for (uint32_t r = 0; r < cell->rule_count; ++r)
                    if (cell->rules[r] && set_slot(p, &cell->rules[r]->color, 0, 0, 0, 1)) return 1;
                for (uint32_t a = 0; a < cell->area_count; ++a)
                    if (int rc = colorchange_monochrome(cell->areas[a], p)) return rc;
            }
        } else if (b->kind == 4 || b->kind == 5) {
            if (set_slot(p, &b->color, 0, 0, 0, 1)) return 1;
        }
    }
    return 0;
}

int colorchange_block_text_colour(ocr_doc_block* b, colorchange_rgb a, ocr_palette* p) {
    // One counter per palette entry, sized by p->count, so nothing may be registered until the
    // counting is over. The minimum of one keeps an empty palette from asking for 0 elements.
    uint32_t* counter = static_cast<uint32_t*>(ocr_mem_calloc(p->count ? p->count : 1, sizeof(uint32_t), OCR_MEM_HERE));
    if (!counter) return 1;
    int counted = 0;
    for (uint32_t l = 0; l < b->line_count; ++l) {
        const ocr_doc_line* line = b->lines[l];
        for (uint32_t k = 0; line && k < line->char_count; ++k) {
            const ocr_doc_char* ch = line->chars[k];
            if (!ch || !rect_set(ch->rect)) continue;
            ++counted;
            if (!ch->color.color) continue;
            // Matched by pointer, not by bytes: a character counts for the entry whose colour
            // object it shares.
            for (uint32_t i = 0; i < p->count; ++i)
                if (p->entries[i]->color == ch->color.color) {
                    ++counter[i];
                    break;
                }
        }
    }
    int64_t best = -1;
    // The strict comparison leaves a tie with the lower index: counts 4, 9, 9 choose entry 1 when
    // all are in use.
    for (uint32_t i = 0; i < p->count; ++i)
        if (palette_entry_in_use(p->entries[i]) && (best < 0 || counter[i] > counter[best])) best = i;
    ocr_mem_free(counter, OCR_MEM_HERE);
    // Without a boxed character or an entry in use, the block gets black with valid 0.
    if (counted > 0 && best >= 0) {
        if (!palette_register(p->entries[best], &b->color, int32_t(best))) return 1;
        b->color.valid = 1;
    } else if (set_slot(p, &b->color, 0, 0, 0, 0)) {
        return 1;
    }
    return palette_add_rgb(p, &b->color2, a.red, a.green, a.blue) ? 0 : 1;
}

int colorchange_propagate_background(ocr_doc_area* area, ocr_palette* p) {
    if (!area) return 0;
    // At the top level the area's colour is both the reference for marking and the colour handed
    // on.
    const colorchange_rgb a = colour_of(area->background);
    for (uint32_t i = 0; i < area->block_count; ++i)
        if (int rc = hand_down(area->blocks[i], a, a, p)) return rc;
    return 0;
}

int colorchange_propagate_nested(ocr_doc_block* block, colorchange_rgb outer, colorchange_rgb own,
                                 ocr_palette* p) {
    return hand_down(block, outer, own, p);
}

int colorchange_limit_colors(ocr_doc_area* page, int32_t color_option, ocr_palette* p) {
    const int64_t M = p->max_colors, R = p->reserved_count;
    int64_t r = 0, u = 0;
    for (uint32_t i = 0; i < p->count; ++i) {
        if (!palette_entry_in_use(p->entries[i])) continue;
        ++u;
        if (i < p->reserved_count) ++r;
    }
    // Reserved entries are not merged, so only the others are held against the M - R places left.
    // With M 64, R 16 and 60 other colours in use, those are clustered down to 48.
    const int64_t n = u - r;
    if (n <= M - R) return 0;
    if (M - R > 0) return colorclust_cluster_to_count(page, int32_t(n), int32_t(M - R), p);
    // With M equal to R there is no free place, and every colour has to move to a reserved entry.
    // With M below R nothing is changed and 0 is returned.
    if (M != R) return 0;
    // Type 1 answers with fixed indexes of the standard table, so it is chosen only when the 16
    // reserved entries equal that table in its order; otherwise type 2 looks for the nearest
    // reserved colour.
    bool standard = R == 16;
    for (int k = 0; standard && k < 16; ++k) {
        const ocr_palette_color* c = p->entries[k]->color;
        standard = c->red == colorchange_standard_colors[k][0] && c->green == colorchange_standard_colors[k][1] &&
                   c->blue == colorchange_standard_colors[k][2];
    }
    return colorclustreservedcolor_snap(page, int32_t(u), standard ? 1 : 2, color_option, p);
}
