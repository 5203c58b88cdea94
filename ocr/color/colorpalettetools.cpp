/*
 * Runs the colour steps of a page one after another on a shared palette and document tree,
 * stopping at the first non-zero code, which becomes the result. Later steps work on the colours
 * that earlier ones registered, so the order matters; the cell frames come last, on the final
 * colours. One-bit images take a shorter path without frames.
 */
#include "colorpalettetools.h"

#include "colorchange_document.h"
#include "colorclust.h"
#include "colorreconstruction.h"
#include "getcolor.h"

namespace {

int entries_in_use(const ocr_palette* palette) {
    int n = 0;
    for (uint32_t i = 0; i < palette->count; ++i)
        if (palette->entries[i] && palette_entry_in_use(palette->entries[i])) ++n;
    return n;
}

}  // namespace

int colorpalettetools_colour_frames(ocr_doc_area* page, ocr_palette* palette, colorcorner_output* out) {
    colorcorner_cell* cells;
    colorcorner_group* groups;
    uint32_t cell_count, group_count;
    const int rc = colorcorner_build(page, &cells, &cell_count, &groups, &group_count, palette);
    // Nothing to frame counts as success, and the output record stays untouched, so the caller has
    // to initialise it.
    if (rc == 1) return 0;
    if (rc == 2) return 1;
    if (rc) return 8;
    if (group_count == 1) {
        for (uint32_t k = 0; k < cell_count; ++k) cells[k].entries[0] = 1;
        groups[0].id = 1;
    } else {
        // The cursor runs on from one table block to the next, since the cells of the whole page
        // lie in one array.
        uint32_t cursor = 0;
        for (uint32_t i = 0; i < page->block_count; ++i) {
            if (!page->blocks[i] || page->blocks[i]->kind != 1) continue;
            const int r = colorcorner_table_group(page, i, cells, &cursor, cell_count, groups, group_count, palette);
            if (r == 0 || r == 4) continue;
            colorcorner_free_output(groups, cells, cell_count);
            return r == 2 ? 1 : 8;
        }
    }
    // From here the output owns both arrays; on the failure path above they are released instead.
    out->cells = cells;
    out->cell_count = cell_count;
    out->groups = groups;
    out->group_count = group_count;
    return 0;
}

int colorpalettetools_determine_colors(const BITMAPINFOHEADER* image, const ocr_image_args* binary,
                                       const ocr_image_args* text, int32_t color_option,
                                       ocr_doc_char* const* given, uint32_t given_count, const uint32_t* flags,
                                       int32_t reserved, ocr_doc_area* page, ocr_palette* palette,
                                       colorcorner_output* corners) {
    (void)reserved;
    if (!image || !page || !palette || !corners) return 14;
    if (image->biBitCount == 1) return colorchange_monochrome(page, palette) ? 1 : 0;
    int32_t slots = 0;
    palette_count_color_objects(page, &slots);
    // Given characters need their flags; without them the count must be 0 and flags null.
    if (given ? !flags : (given_count || flags)) return 14;
    const int mode4 = color_option == 4;
    int rc = mode4 ? getcolor_page_background_mode4(image, text, binary, page, palette)
                   : getcolor_page_background(image, text, page, palette);
    if (!rc) rc = getcolor_object_colors(image, binary, text, page, palette, given != nullptr);
    if (!rc) rc = colorreconstruction_document(image, page, mode4, palette);
    if (!rc) rc = colorclustisnear_unify_document(page, slots, palette);
    if (!rc) rc = colorchange_snap_document(page, palette);
    // The entries are counted at this call, after unification and the first snapping, so those
    // that lost their slots are left out.
    if (!rc) rc = colorclustreservedcolor_snap(page, entries_in_use(palette), 3, color_option, palette);
    if (!rc) rc = colorchange_limit_colors(page, color_option, palette);
    if (!rc) rc = colorchange_propagate_background(page, palette);
    if (!rc) rc = colorpalettetools_colour_frames(page, palette, corners);
    return rc;
}
