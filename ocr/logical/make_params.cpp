/*
 * Builds and frees the working state and the version-1 parameter set, and ties the layout areas of
 * item keywords to table cells. The state is a height slot plus a zeroed step block whose start
 * serves as a header, and the list of excluded areas hangs from that header, so it has to be freed
 * before the block. The parameter set is filled block by block and stops at the first refusal,
 * leaving the earlier blocks in the structure for ls_free_params_v1 to release. The cell lookup
 * uses neither the state nor the parameters.
 */
#include "make_params.h"

#include "logical_alloc.h"
#include "logical_services.h"

namespace {

// Shift-JIS entries, two bytes or one, NUL-padded to the 3-byte slot.
const char kGeneralList[14][3] = {
    {'|'}, {'I'}, {'1'}, {'l'}, {'!'}, {'i'}, {'M'}, {'N'},
    {'\x87', '\x56'}, {'\x87', '\x55'}, {'\x87', '\x54'},   // roman three, two, one
    {'\x82', '\x50'}, {'\x82', '\x8C'}, {'\x82', '\x68'}};  // full-width one, l, I
// The list lengths appear again as plain numbers where the counts are stored and where the lists
// are freed (5 here, 12 for units, 14 for the general list), so a new entry means changing all of
// them together.
const char kSeparators[5][3] = {{'\x81', '\x44'}, {'.'}, {'\x81', '\x46'}, {':'}, {'\x81', '\x45'}};
const char kUnits[12][3] = {
    {'\x89', '\x7E'}, {'\x91', '\x4B'}, {'\x90', '\xE7'}, {'\x96', '\x9C'}, {'\x89', '\xAD'}, {'\x95', '\x94'},
    {'\x8D', '\xFB'}, {'\x91', '\x67'}, {'\x94', '\x4E'}, {'\x8C', '\x8E'}, {'\x93', '\xFA'}, {'\x81', '\xA7'}};

// Gives either a complete list or null, with the entries made so far released. ls_free_params_v1
// relies on this when it frees a fixed number of entries from any list that is not null.
template <size_t N>
char** make_list(const char (&entries)[N][3]) {
    char** list = LS_ALLOC(char*, N);
    if (!list) return nullptr;
    for (size_t i = 0; i < N; ++i) {
        list[i] = LS_ALLOC(char, 3);
        if (!list[i]) {
            for (size_t k = 0; k < i; ++k) LS_FREE(list[k]);
            LS_FREE(list);
            return nullptr;
        }
        std::memcpy(list[i], entries[i], 3);
        // A two-byte entry fills bytes 0 and 1, so the third byte must end the string.
        list[i][2] = '\0';
    }
    return list;
}

void free_list(char** list, int32_t count) {
    if (!list) return;
    for (int32_t i = 0; i < count; ++i) LS_FREE(list[i]);
    LS_FREE(list);
}

}  // namespace

ocr_status ls_make_params_init(ls_state** state) {
    if (!state) return 0x10000u;
    *state = LS_ALLOC(ls_state, 1);
    if (!*state) return 0x10001u;
    (*state)->char_height = LS_ALLOC(uint32_t, 1);
    (*state)->steps = (*state)->char_height ? ocr_mem_calloc(1, 64, OCR_MEM_HERE) : nullptr;
    // The block is requested only once the height slot exists, so this one test covers both
    // refusals.
    if (!(*state)->steps) {
        ls_free_params_state(*state);
        *state = nullptr;
        return 0x10001u;
    }
    return 0;
}

ls_state_header* ls_state_head(ls_state* state) {
    // The 64 repeats the size allocated in ls_make_params_init; a header that outgrows it stops
    // the build instead of writing past the block.
    static_assert(sizeof(ls_state_header) <= 64, "the head fits the step block");
    return state && state->steps ? static_cast<ls_state_header*>(state->steps) : nullptr;
}

// Grows the list by exactly one: with 2 areas it allocates 3, copies 2 and writes the new one at
// index 2. The old list is freed only after the copy, so a refusal keeps it whole. A null list or
// a count of 0 or less starts afresh.
ocr_status ls_state_add_excluded(ls_state* state, const ocr_rect& area) {
    ls_state_header* h = ls_state_head(state);
    if (!h) return 0x10000u;
    const int32_t n = h->excluded_area_count > 0 && h->excluded_areas ? h->excluded_area_count : 0;
    ocr_rect* grown = LS_ALLOC(ocr_rect, size_t(n) + 1);
    if (!grown) return 0x10001u;
    if (n) std::memcpy(grown, h->excluded_areas, size_t(n) * sizeof(ocr_rect));
    grown[n] = area;
    LS_FREE(h->excluded_areas);
    h->excluded_areas = grown;
    h->excluded_area_count = n + 1;
    return 0;
}

void ls_free_params_state(ls_state* state) {
    if (!state) return;
    // Must come before the step block is freed, because the pointer to the list is stored inside
    // that block. A half-built state without the block skips this.
    if (ls_state_header* h = ls_state_head(state)) LS_FREE(h->excluded_areas);
    LS_FREE(state->steps);
    LS_FREE(state->char_height);
    LS_FREE(state);
}

// The structure is reset first, which drops any pointers it held, so a filled one has to go
// through ls_free_params_v1 before it is passed here again.
ocr_status ls_make_params_v1(ls_params_v1* r) {
    if (!r) return 0x10000u;
    *r = ls_params_v1{};
    ls_v1_switches* sw = r->switches = LS_ALLOC(ls_v1_switches, 1);
    if (!sw) return 0x10001u;
    sw->f1 = 1, sw->f2 = 0, sw->f3 = 3, sw->f4 = 0;

    ls_v1_block6* b6 = r->block6 = LS_ALLOC(ls_v1_block6, 1);
    if (!b6) return 0x10001u;
    b6->f3 = 3, b6->f4 = 2, b6->f5 = 15, b6->f6 = 0.7f;

    ls_v1_characters* c = r->characters = LS_ALLOC(ls_v1_characters, 1);
    if (!c) return 0x10001u;
    // The last switch rule that applies wins.
    if (sw->f4 == 1) c->f5 = 1000;
    if (sw->f2 == 1) c->f5 = 750;
    if (sw->f1 == 1) c->f5 = 1000;
    // With the switches set above only f1 is 1, so f5 ends at 1000. If f1 and f2 were both 1 it
    // would still be 1000, because the f1 rule runs after the f2 rule.
    c->f6 = 500;
    c->f12 = 0.33f, c->min_char_height = 10, c->histogram_size = 150, c->f15 = 0.5f, c->f16 = 5.0f;
    c->f17 = 30, c->f18 = 4, c->certainty_threshold = 700, c->f20 = 1500, c->f21 = 1700, c->f22 = 5, c->f23 = 5;
    // ls_extend_wildcards_v1 multiplies f24 and f25 by the character height to get its gap and
    // alignment limits; they equal the defaults it falls back on.
    c->f24 = 1.5f, c->f25 = 1.3f, c->f26 = 48.0f, c->f27 = 3, c->f28 = 3, c->f29 = 5;
    c->f34 = 40, c->f36 = 400, c->f38 = 10, c->f39 = 10, c->f40 = 2, c->f41 = 4, c->f42 = 8, c->f43 = 10;
    if (!(c->separators = make_list(kSeparators))) return 0x10001u;
    c->separator_count = 5;
    if (!(c->units = make_list(kUnits))) return 0x10001u;
    c->unit_count = 12;

    ls_v1_general* g = r->general = LS_ALLOC(ls_v1_general, 1);
    if (!g) return 0x10001u;
    g->resolution = 400, g->f4 = 0.7f, g->f5 = 10;
    if (!(g->list = make_list(kGeneralList))) return 0x10001u;
    g->list_count = 14;

    ls_v1_block4* b4 = r->block4 = LS_ALLOC(ls_v1_block4, 1);
    if (!b4) return 0x10001u;
    b4->f2 = 100, b4->f3 = 50, b4->f6 = 10, b4->f9 = 200, b4->f11 = 15, b4->f12 = 30, b4->f13 = 50;
    b4->f14 = 10, b4->f15 = 800, b4->f16 = 900, b4->f17 = 3;

    ls_v1_block5* b5 = r->block5 = LS_ALLOC(ls_v1_block5, 1);
    if (!b5) return 0x10001u;
    b5->f15 = 20, b5->f16 = 600, b5->f17 = 500, b5->f18 = 700, b5->f20 = 8, b5->f22 = 600, b5->f25 = 2;
    b5->f26 = 100, b5->f27 = 5, b5->f28 = 50, b5->f29 = 150, b5->f30 = 250, b5->f31 = 250, b5->f32 = 500;
    b5->f33 = 900, b5->f34 = 500, b5->f35 = 50, b5->f36 = 50, b5->f37 = -100, b5->f38 = -100, b5->f39 = 1000;
    b5->f40 = 400, b5->f43 = 5, b5->f44 = 5, b5->f45 = 3;

    ls_v1_block7* b7 = r->block7 = LS_ALLOC(ls_v1_block7, 1);
    if (!b7) return 0x10001u;
    b7->f1 = 0.085f, b7->f2 = 10;
    return 0;
}

// Accepts a partly filled structure: a block or list that was never made is null and is skipped.
// The final reset leaves null pointers, so a second call finds no lists to free.
void ls_free_params_v1(ls_params_v1* r) {
    if (!r) return;
    if (r->general) free_list(r->general->list, r->general->list ? 14 : 0);
    if (r->characters) {
        free_list(r->characters->separators, r->characters->separators ? 5 : 0);
        free_list(r->characters->units, r->characters->units ? 12 : 0);
    }
    LS_FREE(r->general);
    LS_FREE(r->switches);
    LS_FREE(r->characters);
    LS_FREE(r->block4);
    LS_FREE(r->block5);
    LS_FREE(r->block6);
    LS_FREE(r->block7);
    *r = ls_params_v1{};
}

// Keeps, for each item keyword of the nodes, only the layout areas that lie in a table cell and
// records their matrix and cell. Class lists are not visited. A failed lookup does not stop the
// work; the first such status is returned at the end.
ocr_status ls_make_params_locate_item_chars(ocr_document_structure*, const ls_meta_logical_structure* definition,
                                            ls_state*, ls_node_keywords* sets, ls_cell_matrix* matrices,
                                            uint16_t matrix_count) {
    if (!definition || !sets) return 0x10000u;
    ocr_status first = 0;
    for (int32_t n = 0; n < definition->node_count; ++n) {
        const ls_node_keywords& list = sets[n];
        for (int32_t k = 0; list.keywords && k < list.keyword_count; ++k) {
            ls_keyword* kw = list.keywords[k];
            if (!kw) continue;
            int32_t i = 0;
            while (i < kw->area_count) {
                // A layout area's first member is the cell that holds it (the page for a
                // top-level area, which no matrix has).
                const ocr_doc_block* area = kw->areas ? kw->areas[i] : nullptr;
                ls_cell_matrix* matrix = nullptr;
                ls_matrix_cell* cell = nullptr;
                const ocr_status st = ls_find_cell_matrix_of(matrices, matrix_count, area ? area->area : nullptr,
                                                             &matrix, &cell);
                if (st && !first) first = st;
                // The pointers decide and not the status: an area whose lookup gives no matrix or
                // no cell is dropped like one outside the tables.
                if (matrix && cell) {
                    if (kw->area_matrices) kw->area_matrices[i] = matrix;
                    if (kw->area_cells) kw->area_cells[i] = cell;
                    ++i;
                    continue;
                }
                // Outside every table: the later areas move down.
                for (int32_t j = i + 1; j < kw->area_count; ++j) {
                    if (kw->areas) kw->areas[j - 1] = kw->areas[j];
                    if (kw->area_matrices) kw->area_matrices[j - 1] = kw->area_matrices[j];
                    if (kw->table_groups) kw->table_groups[j - 1] = kw->table_groups[j];
                    if (kw->area_cells) kw->area_cells[j - 1] = kw->area_cells[j];
                }
                --kw->area_count;
            }
            // Also set to 1 for a keyword that had no areas to begin with.
            kw->no_area = kw->area_count <= 0 ? 1 : 0;
        }
    }
    return first;
}
