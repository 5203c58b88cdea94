// The text-line extraction drivers: one routine, with the differences of the four callers
// as options.
#include <stdint.h>

#include "segline_text.h"

namespace {

// Turns component objects into characters, characters into lines and lines into blocks, by running
// the segline passes in a fixed order over four shared lists: characters C, lines L, blocks B and
// separators S. The public entry points fill a driver through start(), and run() carries it
// through the line stage and then the block stage. Passes talk to each other through the objects
// themselves (state, links, marks, boxes), so their order matters. Growth steps repeat until a
// round changes nothing. A non-zero code from a checked pass ends the run at once and leaves the
// lists as they stand.
struct driver {
    bool aligned;   // the aligned family
    bool layout;    // limit-box variants, unique-line checks, block post-processing
    bool merged;    // fragment merging before linking
    bool directed;  // seeding restricted by the seeding mode
    int32_t resolution;
    int32_t seeding_mode;
    ocr_object_list *C, *L, *B, *S;
};

// Hands the first non-zero code straight to the caller. The do/while wrapper makes it one
// statement, so it can follow an unbraced if, as in attach().
#define TRY(call)                 \
    do {                          \
        int rc_ = (call);         \
        if (rc_ != 0) return rc_; \
    } while (0)

// The searches for extensions and partners read a line's box, char_size, gap, space and limit, so
// this runs before them to replace what the last merge made stale. Boxes come first because they
// follow from the children.
void refresh_lines(driver& d) {
    segline_fit_boxes_to_children(d.L);
    segline_measure_objects(d.C);
    segline_measure_objects(d.L);
    segline_compute_space(d.L);
}

void refresh_blocks(driver& d) {
    segline_fit_boxes_to_children(d.L);
    segline_fit_boxes_to_children(d.B);
    segline_measure_objects(d.C);
    segline_measure_objects(d.L);
    segline_measure_objects(d.B);
    segline_compute_space(d.L);
    segline_compute_space(d.B);
}

void statistics(driver& d) {
    segline_measure_objects(d.C);
    segline_measure_objects(d.L);
}

// Merging one class of overlapping objects can make the merged box touch another, so boxes are
// refitted and the search repeated until it finds none. A search that reports a status ends with
// 1.
int resolve(driver& d, ocr_object_list* x) {
    for (;;) {
        segline_fit_boxes_to_children(x);
        if (d.layout) segline_compute_space(x);
        int status = 0;
        int found = d.layout ? segline_find_overlapping_lines_in_limit(x, &status)
                             : segline_find_overlapping_lines(x, &status);
        if (status) return 1;
        if (found == 0) return 0;
        TRY(d.layout ? segline_merge_overlap_classes_once(x) : segline_merge_overlap_classes(x));
    }
}

// Free characters into the lines they meet; with single_lines, every character still free
// becomes a line of its own before the overlap resolution.
int attach(driver& d, bool single_lines = false) {
    TRY(d.layout ? segline_link_units_to_lines_in_limit(d.C, d.L) : segline_link_units_to_lines(d.C, d.L));
    TRY(segline_attach_linked_units(d.C, d.L));
    segline_fit_boxes_to_children(d.L);
    // Must follow the linking above: a character that meets an existing line should join it, and
    // what is left takes its direction from the nearest line, or horizontal when there is none.
    if (single_lines) TRY(segline_make_single_lines(d.C, d.L));
    TRY(resolve(d, d.L));
    return segline_merge_units_in_lines(d.C, d.L);
}

int link(driver& d) {
    return d.aligned ? segline_link_unit_neighbours_aligned(d.C) : segline_link_unit_neighbours(d.C);
}
int seed(driver& d) {
    return d.directed ? segline_seed_lines_dir(d.C, d.L, d.seeding_mode) : segline_seed_lines(d.C, d.L);
}

// The find step notes candidates on the lines, and the claim step settles which line gets a
// character wanted by several. The count goes out through attached because the return value
// carries the error.
int extensions(driver& d, int* attached) {
    TRY(d.aligned ? segline_find_extensions_aligned(d.C, d.L) : segline_find_extensions(d.C, d.L));
    int status = 0;
    *attached = segline_claim_extensions(d.C, d.L, &status);
    return status;
}

// The pairing leaves next_h links between lines, and segline_merge_chains folds each chain into
// its head. On failure merged is 0, so the status has to be checked first.
int join(driver& d, int (*pairing)(ocr_object_list*), int* merged) {
    TRY(pairing(d.L));
    int status = 0;
    *merged = segline_merge_chains(d.L, &status);
    return status;
}

int growth_loop(driver& d) {
    for (;;) {
        int e = 0, f = 0;
        refresh_lines(d);
        TRY(extensions(d, &e));
        statistics(d);
        TRY(resolve(d, d.L));
        TRY(attach(d));
        refresh_lines(d);
        TRY(join(d, d.aligned ? segline_pair_lines_near_aligned : segline_pair_lines_near, &f));
        statistics(d);
        TRY(resolve(d, d.L));
        TRY(attach(d));
        // Each counted event uses up a free character or a line. The loop stops after a full round
        // with neither; an extension alone is enough for another round, since a longer line may
        // reach a new partner.
        if (e + f == 0) return 0;
    }
}

bool any_free(const ocr_object_list* list) {
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] && list->items[i]->state == OCR_STATE_FREE) return true;
    return false;
}

void set_line_directions(ocr_object_list* lines, uint16_t direction) {
    for (int i = 0; i < lines->count; ++i)
        if (lines->items[i]) lines->items[i]->direction = direction;
}

// The page-wide writing direction: vertical only when the vertical pairing leaves clearly
// fewer chains.
}  // namespace

int segline_decide_page_direction(ocr_object_list* C, ocr_object_list* L) {
    struct {
        ocr_object_list *C, *L;
    } d{C, L};
    TRY(segline_make_single_lines_typed(d.C, d.L, 1));
    int status = 0;
    TRY(segline_pair_lines_far(d.L));
    int h = segline_count_chain_heads(d.L, &status);
    set_line_directions(d.L, OCR_DIR_VERTICAL);
    TRY(segline_pair_lines_far(d.L));
    int v = segline_count_chain_heads(d.L, &status);
    segline_clear_links(d.L);
    // The extra one demands a margin. With v = 5 the test is 6 < h, so vertical stays from h = 7
    // on; with v = 1 there is no margin and h = 2 is enough. Otherwise the lines, set to vertical
    // for the second count, go back to horizontal.
    if (!(v + (v > 1 ? 1 : 0) < h)) set_line_directions(d.L, OCR_DIR_HORIZONTAL);
    return 0;
}

namespace {

int aligned_tail(driver& d) {
    for (;;) {  // 8: extensions only
        int c = 0;
        refresh_lines(d);
        TRY(extensions(d, &c));
        TRY(resolve(d, d.L));
        TRY(attach(d));
        if (c == 0) break;
    }
    // Fallback 0 makes no line when there is none to take a direction from, so on a page without
    // lines the characters stay free for the page-wide decision below.
    TRY(segline_make_single_lines_typed(d.C, d.L, 0));
    for (;;) {  // 10: joining
        int b = 0;
        refresh_lines(d);
        TRY(join(d, segline_pair_lines_near_aligned, &b));
        TRY(resolve(d, d.L));
        TRY(attach(d));
        if (b == 0) break;
    }
    // Characters are still free here when there was no line to copy a direction from. The call
    // turns them into single lines and picks one direction for all, which the loose and far
    // joining need, as they pair lines of equal direction.
    if (any_free(d.C)) TRY(segline_decide_page_direction(d.C, d.L));
    for (;;) {  // 12: loose joining
        int a = 0;
        refresh_lines(d);
        TRY(join(d, segline_pair_lines_loose, &a));
        TRY(resolve(d, d.L));
        TRY(attach(d));
        if (a == 0) break;
    }
    for (;;) {  // 13: extensions and far joining
        int e = 0, f = 0;
        refresh_lines(d);
        TRY(extensions(d, &e));
        TRY(resolve(d, d.L));
        TRY(attach(d));
        refresh_lines(d);
        TRY(join(d, segline_pair_lines_far, &f));
        TRY(resolve(d, d.L));
        TRY(attach(d));
        if (e + f == 0) break;
    }
    return 0;
}

// Loop 2 of the aligned family without the joining rule: links cleared, nothing joined.
int no_joining(ocr_object_list* blocks) {
    // Without links every block is the head of its own chain, so block_loop merges nothing and
    // ends after one pass, though that pass still resolves overlaps.
    segline_clear_links(blocks);
    return 0;
}

// Applies to the layout variant; a zero answer from the check becomes the error -1, which TRY
// passes up out of the run.
int unique_or_fail(driver& d) { return d.layout && segline_check_unique_lines(d.B) == 0 ? -1 : 0; }

int block_loop(driver& d, int (*pairing)(ocr_object_list*), bool split) {
    // The block count to beat. A pass must both merge something and end with fewer blocks to earn
    // another.
    int noted = d.B->count;
    for (;;) {
        refresh_blocks(d);
        TRY(pairing(d.B));
        int status = 0;
        int m = segline_merge_chains(d.B, &status);
        if (status) return 1;
        TRY(unique_or_fail(d));
        segline_fit_boxes_to_children(d.B);
        TRY(resolve(d, d.B));
        if (split) {
            TRY(unique_or_fail(d));
            // Splitting can undo a join across a separator, and the pieces may overlap other
            // blocks, hence the second overlap resolution below.
            TRY(segline_split_blocks_at_separators(d.B, d.S));
            TRY(unique_or_fail(d));
            TRY(resolve(d, d.B));
        }
        TRY(unique_or_fail(d));
        TRY(segline_merge_units_in_lines(d.L, d.B));
        TRY(segline_merge_units_in_lines(d.C, d.L));
        segline_compute_space(d.L);
        segline_compute_space(d.B);
        // The count test stops joining and splitting from alternating forever: 12 blocks joined to
        // 11 and split back to 12 end the loop, while 12 reduced to 9 sets the new mark at 9 and
        // goes round again.
        if (m == 0 || d.B->count >= noted) return 0;
        noted = d.B->count;
    }
}

int run(driver& d, ocr_object_list* input) {
    // A missing input or output list counts as nothing to do: the call succeeds and no list is
    // cleared.
    if (!input || !d.C || !d.L || !d.B) return 0;
    segline_list_clear(d.L);
    segline_list_clear(d.B);
    segline_list_clear(d.C);
    // Line stage.
    TRY(d.merged ? segline_wrap_components_merged(input, d.C, d.resolution) : segline_wrap_components(input, d.C));
    segline_measure_objects(d.C);
    TRY(link(d));
    TRY(seed(d));
    statistics(d);
    segline_fit_boxes_to_children(d.L);
    // Runs while the new lines are still in the chain state, which marks them as unproven seeds.
    // Rejected seeds give their characters back to the pool of free ones.
    TRY(segline_validate_seed_lines(d.C, d.L, d.resolution));
    TRY(resolve(d, d.L));
    TRY(attach(d));
    TRY(growth_loop(d));
    // Second seeding over what is still free.
    refresh_lines(d);
    // Linking looks at free characters alone, so characters taken by the growth above neither get
    // new links nor serve as neighbours.
    TRY(link(d));
    TRY(seed(d));
    statistics(d);
    // Differs from the first validation: a new seed now has to agree in direction with its nearest
    // accepted line, in exchange for looser demands on its length.
    TRY(segline_revalidate_seed_lines(d.C, d.L, d.resolution));
    TRY(resolve(d, d.L));
    if (d.aligned) {
        TRY(attach(d));
        TRY(aligned_tail(d));
    } else {
        TRY(attach(d, true));
        TRY(growth_loop(d));
    }
    // Block stage.
    segline_fit_boxes_to_children(d.L);
    segline_measure_objects(d.C);
    segline_measure_objects(d.L);
    segline_compute_space(d.L);
    TRY(segline_make_blocks(d.L, d.B));
    TRY(unique_or_fail(d));
    // The flag swaps the pairing rules of the second and third block loops; the first, fourth and
    // fifth are the same either way.
    bool join = segline_join_blocks_flag() == 1;
    if (d.aligned) {
        TRY(block_loop(d, segline_pair_blocks_aligned, true));
        TRY(block_loop(d, join ? segline_pair_blocks_by_lines_close_aligned : no_joining, false));
        TRY(block_loop(d, join ? segline_pair_blocks_aligned : segline_pair_blocks_wide_aligned, true));
        TRY(block_loop(d, segline_pair_blocks_by_lines_close_aligned, false));
        TRY(block_loop(d, segline_pair_blocks_tight_aligned, false));
    } else {
        TRY(block_loop(d, segline_pair_blocks, true));
        TRY(block_loop(d, join ? segline_pair_blocks_by_lines_close : segline_pair_blocks_by_lines, false));
        TRY(block_loop(d, join ? segline_pair_blocks : segline_pair_blocks_wide, true));
        TRY(block_loop(d, segline_pair_blocks_by_lines_close, false));
        TRY(block_loop(d, segline_pair_blocks_tight, false));
    }
    segline_order_blocks(d.B);
    if (d.layout) TRY(segline_merge_blocks(d.B, d.S));
    return 0;
}

int start(segline_extract_args* args, bool aligned, bool layout, bool hinted) {
    if (!args) return 0;
    // Without hints the resolution is 0, which makes the validation use its fixed minimum sizes,
    // and mode 2 stands for seeding in both directions.
    driver d{aligned, layout, hinted, hinted, hinted ? args->resolution : 0, hinted ? args->seeding_mode : 2,
             args->characters, args->lines, args->blocks, args->separators};
    ocr_object_list none{};
    // Gives the split and the final merge an empty list to work with when the caller has no
    // separators. It lives on this stack frame, which outlasts run().
    if (!d.S) d.S = &none;
    return run(d, args->input);
}

}  // namespace

int segline_extract_text_lines(segline_extract_args* args) { return start(args, false, false, false); }
int segline_extract_text_lines_layout(segline_extract_args* args) { return start(args, false, true, false); }
int segline_extract_text_lines_strict(segline_extract_args* args) { return start(args, true, false, false); }
// The one entry that reads resolution and seeding_mode from the arguments; it also merges
// fragments before linking.
int segline_extract_text_lines_hinted(segline_extract_args* args) { return start(args, true, false, true); }
