// The flag snapshot: the node words a search may change, saved before it and put back
// when a new round starts from the saved state.
#include "cell_matrix.h"
#include "ls_bp.h"
#include "set_records_v1.h"
#include "logical/logical_alloc.h"
#include "logical/node_info.h"

namespace {

constexpr int kDeepest = 4096;  // a guard against a looped parent chain

// A node that is null or has no definition gets -1, which restore() rejects, so such a node and
// everything below it stay as they are.
int32_t number(const ls_node_info* n) { return n && n->def ? n->def->node_no : -1; }

}  // namespace

// Entry k of the snapshots belongs to position k of node_infos, so the caller's array needs
// node_count entries. restore() looks entries up by definition number instead, so it relies on
// nodes standing at their own number.
ocr_status ls_push_flag_save(const ls_cell_matrix* matrix, ls_flag_snapshot* snapshots) {
    if (!matrix || !snapshots) return 0x10000u;
    const uint16_t n = matrix->node_infos ? matrix->node_count : 0;
    // All entries are cleared before the first allocation, because the failure path below frees
    // the whole array and must find null pointers in entries not yet reached. Arrays from an
    // earlier save must be released first, since their pointers are overwritten here.
    for (uint16_t k = 0; k < n; ++k) snapshots[k] = ls_flag_snapshot{};
    for (uint16_t k = 0; k < n; ++k) {
        const ls_node_info* r = matrix->node_infos[k];
        if (!r) continue;
        ls_flag_snapshot& s = snapshots[k];
        s.flags = r->flags, s.chosen_score = r->chosen_score, s.chosen_score2 = r->chosen_score2;
        s.origin = r->origin, s.bp_flag = uint16_t(r->bp_flag);
        s.item_count = r->item_set_count, s.data_count = r->data_set_count;
        // The extra element keeps the request above zero for a node without sets, so a null result
        // can be read as running out of memory.
        s.item_flags = LS_ALLOC(uint16_t, size_t(s.item_count) + 1);
        s.item_scores = LS_ALLOC(float, size_t(s.item_count) + 1);
        s.item_words = LS_ALLOC(int32_t, size_t(s.item_count) + 1);
        s.data_flags = LS_ALLOC(uint16_t, size_t(s.data_count) + 1);
        s.data_scores = LS_ALLOC(float, size_t(s.data_count) + 1);
        s.data_words = LS_ALLOC(int32_t, size_t(s.data_count) + 1);
        if (!s.item_flags || !s.item_scores || !s.item_words || !s.data_flags || !s.data_scores || !s.data_words) {
            ls_push_flag_free(snapshots, n);
            return 0x10001u;
        }
        for (uint16_t i = 0; i < s.item_count; ++i)
            if (const ls_item_set* x = r->item_sets[i])
                s.item_flags[i] = uint16_t(x->flags), s.item_scores[i] = x->score, s.item_words[i] = x->word4;
        for (uint16_t i = 0; i < s.data_count; ++i)
            if (const ls_data_set* x = r->data_sets[i])
                s.data_flags[i] = uint16_t(x->flags), s.data_scores[i] = x->score, s.data_words[i] = x->word4;
    }
    return 0;
}

namespace {
// Puts back one node and then its whole subtree. Children are followed by pointer, but each takes
// its snapshot by its own number.
void restore(ls_cell_matrix& m, ls_node_info* r, const ls_flag_snapshot* snapshots, int depth) {
    const int32_t k = number(r);
    if (!r || depth > kDeepest || k < 0 || k >= m.node_count) return;
    const ls_flag_snapshot& s = snapshots[k];
    // This must come before the flags are overwritten: bit 8 is tested on the current state, not
    // on the saved one.
    if (r->flags & 8) ls_nodeinfo_drop_chosen(r);
    r->flags = s.flags, r->origin = s.origin;
    r->chosen_score = s.chosen_score, r->chosen_score2 = s.chosen_score2;
    // This is 1 whatever was saved, and the belief fields of all sets go to zero below, so no
    // belief values survive from the previous round.
    r->bp_flag = 1;
    for (uint16_t i = 0; i < r->item_set_count; ++i) {
        ls_item_set* x = r->item_sets[i];
        if (!x) continue;
        // Sets added since the save have no saved values. With 3 saved and 5 present, sets 3 and 4
        // keep their flags, score and word4 and only lose their beliefs.
        if (i < s.item_count && s.item_flags)
            x->flags = int16_t(s.item_flags[i]), x->score = s.item_scores[i], x->word4 = s.item_words[i];
        x->bp_down = x->bp_up = x->certainty = 0;
    }
    for (uint16_t i = 0; i < r->data_set_count; ++i) {
        ls_data_set* x = r->data_sets[i];
        if (!x) continue;
        if (i < s.data_count && s.data_flags)
            x->flags = int16_t(s.data_flags[i]), x->score = s.data_scores[i], x->word4 = s.data_words[i];
        x->bp_down = x->bp_up = x->certainty = 0;
    }
    for (uint16_t c = 0; c < r->child_count; ++c) restore(m, r->children[c], snapshots, depth + 1);
}
}  // namespace

// Each listed index is the top of a subtree to put back; indices out of range are skipped without
// an error. The snapshots are only read, so one save can serve several restores until it is freed.
ocr_status ls_push_flag_restore(ls_cell_matrix* matrix, const int32_t* nodes, int32_t count,
                                const ls_flag_snapshot* snapshots) {
    if (!matrix || !snapshots || (count > 0 && !nodes)) return 0x10000u;
    for (int32_t i = 0; i < count; ++i)
        if (nodes[i] >= 0 && nodes[i] < matrix->node_count && matrix->node_infos)
            restore(*matrix, matrix->node_infos[nodes[i]], snapshots, 0);
    return 0;
}

// Entries are reset after release, so a second call finds only null pointers. The snapshot array
// itself stays with the caller.
void ls_push_flag_free(ls_flag_snapshot* snapshots, int32_t count) {
    for (int32_t k = 0; snapshots && k < count; ++k) {
        ls_flag_snapshot& s = snapshots[k];
        LS_FREE(s.item_flags), LS_FREE(s.item_scores), LS_FREE(s.item_words);
        LS_FREE(s.data_flags), LS_FREE(s.data_scores), LS_FREE(s.data_words);
        s = ls_flag_snapshot{};
    }
}
