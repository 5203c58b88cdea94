/*
 * Grows a data area over neighbouring characters of its row, selects characters inside a
 * rectangle, and searches the page layout. Growth proposes the union of the current box with one
 * character at a time and takes it only if no obstacle objects. The layout searches share one
 * recursive walk that hands each area meeting the target to a callback. Box edges are inclusive,
 * so boxes that merely touch count as overlapping.
 */
#include "vda_area.h"

int ltc_check_box_size(int32_t a, int32_t b, int32_t, int32_t, int32_t left, int32_t top, int32_t right,
                       int32_t bottom) {
    // Cross-multiplied in 64 bits, which avoids division and overflow. The width may be at most 2
    // x a x height, and b must exceed 44 percent of a: with a = 5 and height 20 the width may
    // reach 200, b = 3 passes (300 > 220) and b = 2 fails (200 < 220).
    const int64_t height = int64_t(bottom) - top, width = int64_t(right) - left;
    return 20 * int64_t(a) * height >= 10 * width && 100 * int64_t(b) > 44 * int64_t(a) ? 1 : 0;
}

void vda_freechars(ocr_doc_char** chars, int32_t count) {
    if (!chars) return;
    for (int32_t i = 0; i < count; ++i) ocr_mem_free(chars[i], OCR_MEM_HERE);
    ocr_mem_free(chars, OCR_MEM_HERE);
}

ocr_status vda_makechars2(const ocr_rect* rect, ocr_doc_char* const* chars, int32_t count, ocr_doc_char*** out,
                          int32_t* out_count) {
    *out = nullptr;
    *out_count = 0;
    int32_t n = 0;
    auto inside = [&](const ocr_doc_char* c) {
        const int32_t cx = (int32_t(c->rect.left) + c->rect.right) / 2;
        const int32_t cy = (int32_t(c->rect2.top) + c->rect2.bottom) / 2;
        return cx >= rect->left && cx <= rect->right && cy >= rect->top && cy <= rect->bottom;
    };
    for (int32_t i = 0; i < count; ++i) n += inside(chars[i]) ? 1 : 0;
    // Room for at least one pointer, so an empty selection still returns a list the caller must
    // free, with a count of 0.
    auto** list = static_cast<ocr_doc_char**>(ocr_mem_calloc(size_t(n > 0 ? n : 1), sizeof(ocr_doc_char*), OCR_MEM_HERE));
    if (!list) return 0x10001;
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!inside(chars[i])) continue;
        auto* copy = static_cast<ocr_doc_char*>(ocr_mem_calloc(1, sizeof(ocr_doc_char), OCR_MEM_HERE));
        if (!copy) {
            vda_freechars(list, m);
            return 0x10001;
        }
        for (int j = 0; j < 10; ++j) copy->candidates[j] = chars[i]->candidates[j];
        copy->certainty = chars[i]->certainty;
        copy->rect = chars[i]->rect;
        copy->rect2 = chars[i]->rect2;
        list[m++] = copy;
    }
    // Exchange sort: characters with equal left edges may change their relative order.
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = i + 1; j < m; ++j)
            if (list[j]->rect.left < list[i]->rect.left) {
                ocr_doc_char* t = list[i];
                list[i] = list[j];
                list[j] = t;
            }
    *out = list;
    *out_count = m;
    return 0;
}

namespace {

struct Box {
    int32_t l, t, r, b;
};

Box box_of(const ocr_rect& r) { return Box{r.left, r.top, r.right, r.bottom}; }
Box area_of(const ls_char_info& c) { return Box{c.left, c.top, c.right, c.bottom}; }

bool overlaps(const Box& a, const Box& b) { return a.l <= b.r && b.l <= a.r && a.t <= b.b && b.t <= a.b; }
bool contains(const Box& outer, const Box& inner) {
    return outer.l <= inner.l && outer.t <= inner.t && outer.r >= inner.r && outer.b >= inner.b;
}

// Calls f for every character record of the tree's nodes of the given type.
template <class F>
bool any_record(const ls_logical_tree* tree, uint32_t type, F f) {
    if (!tree || !tree->nodes) return false;
    for (uint32_t i = 0; i < tree->node_count; ++i) {
        const ls_logical_node* n = tree->nodes[i];
        if (!n || n->Node_TYPE != type || !n->connected) continue;
        for (uint32_t k = 0; k < n->connected_count; ++k)
            if (n->connected[k] && f(*n->connected[k])) return true;
    }
    return false;
}

bool blocking_block_kind(int32_t kind) { return kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 8; }

template <class Visit>
void walk_layout(const ocr_doc_area* area, const ocr_rect* target, int32_t* visits, Visit visit, int depth) {
    // Deep trees are cut rather than overflowing the stack.
    if (!area || depth > 64 || !area->blocks) return;
    for (uint32_t i = 0; i < area->block_count; ++i) {
        const ocr_doc_block* b = area->blocks[i];
        if (!b || b->kind != 1 || !b->areas) continue;
        for (uint32_t j = 0; j < b->area_count; ++j) {
            const ocr_doc_area* child = b->areas[j];
            if (!child) continue;
            // Counted before the overlap test, so pruned areas are included.
            ++*visits;
            if (!overlaps(box_of(child->rect), box_of(*target))) continue;
            // The parent is reported before its children, so with a callback that overwrites its
            // result the last area in this order wins, which need not be the deepest.
            visit(child);
            walk_layout(child, target, visits, visit, depth + 1);
        }
    }
}

}  // namespace

ocr_status vda_setarea(const ls_char_info* record, float s, const ocr_document_structure* doc,
                       const ls_logical_tree* tree, ocr_rect* out) {
    Box cur = area_of(*record);
    *out = ocr_rect{record->left, record->top, record->right, record->bottom};
    // The record is told apart by its address, so it must be the object held in the tree, not a
    // copy, which would collide with its own original.
    auto other_data_overlaps = [&](const Box& m) {
        return any_record(tree, 1, [&](const ls_char_info& c) {
            return &c != record && c.Area_flag == 0 && overlaps(area_of(c), m);
        });
    };
    if (other_data_overlaps(cur)) return 0;
    const uint32_t count = doc && doc->chars ? doc->char_count : 0;

    // Growth may reach one row height above and below the original box: rows 100 to 119 give h =
    // 20 and limits 80 to 139. The limits stay fixed while cur grows, so repeated merges cannot
    // drift further.
    const int32_t h = cur.b - cur.t + 1;
    const int32_t top_limit = cur.t > h ? cur.t - h : 0, bottom_limit = cur.b + h;
    auto* band = static_cast<uint32_t*>(ocr_mem_calloc(count > 0 ? count : 1, sizeof(uint32_t), OCR_MEM_HERE));
    if (!band) return 0x10001;
    uint32_t band_count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ocr_doc_char* c = doc->chars[i];
        if (!c) continue;
        const Box b = box_of(c->rect);
        // Collects characters near the row but wholly above or below it. For rows 100 to 119, one
        // at 85 to 95 blocks growth, while one at 95 to 105 does not.
        if (b.t <= bottom_limit && b.b >= top_limit && (b.b < cur.t || b.t > cur.b)) band[band_count++] = i;
    }

    const uint32_t m = record->char_count;
    // The allowed gap is the average character width times s, with m / 2 added for rounding: width
    // 100, m = 5 and s = 1 give 102 / 5 = 20.4, cut to 20. Without a character count the box
    // height is used.
    float wf = m > 0 ? (float(cur.r - cur.l + 1) * s + float(m / 2)) / float(m) : float(cur.b - cur.t + 1) * s;
    if (!(wf >= 0)) wf = 0;  // also a NaN factor
    // The cap keeps the conversion to int32_t defined and the later additions to box edges from
    // overflowing.
    if (wf > 1e6f) wf = 1e6f;
    const int32_t w = int32_t(wf);

    auto rejected = [&](const Box& mbox) {
        if (doc && doc->areas)
            for (uint32_t i = 0; i < doc->area_count; ++i) {
                if (!doc->areas[i]) continue;
                const Box a = box_of(doc->areas[i]->rect);
                // Layout areas block only when newly touched or when the merged box would leave
                // one that holds the current box.
                if (overlaps(a, mbox) && !overlaps(a, cur)) return true;
                if (contains(a, cur) && !contains(a, mbox)) return true;
            }
        for (uint32_t i = 0; i < band_count; ++i)
            if (overlaps(box_of(doc->chars[band[i]]->rect), mbox)) return true;
        if (doc && doc->blocks)
            for (uint32_t i = 0; i < doc->block_count; ++i) {
                const ocr_doc_block* b = doc->blocks[i];
                if (b && blocking_block_kind(b->kind) && overlaps(box_of(b->rect), mbox) &&
                    !overlaps(box_of(b->rect), cur))
                    return true;
            }
        if (any_record(tree, 0, [&](const ls_char_info& c) {
                return overlaps(area_of(c), mbox) && !overlaps(area_of(c), cur);
            }))
            return true;
        return other_data_overlaps(mbox);
    };

    // Each merge restarts the scan, since a larger box can bring characters skipped earlier within
    // reach. A merge moves the left or right edge outwards to a character's edge, so the loop
    // ends.
    for (bool merged = true; merged;) {
        merged = false;
        for (uint32_t i = 0; i < count && !merged; ++i) {
            const ocr_doc_char* c = doc->chars[i];
            if (!c) continue;
            const Box b = box_of(c->rect);
            if (!(b.t <= cur.b && b.b >= cur.t && b.t >= top_limit && b.b <= bottom_limit)) continue;
            // With a right edge of 200 and w = 20, the character must end beyond 200 and start no
            // later than 220; the left side mirrors this.
            const bool right = b.r > cur.r && b.l <= cur.r + w;
            const bool left = b.l < cur.l && b.r + w >= cur.l;
            if (!right && !left) continue;
            const Box mbox{b.l < cur.l ? b.l : cur.l, b.t < cur.t ? b.t : cur.t, b.r > cur.r ? b.r : cur.r,
                           b.b > cur.b ? b.b : cur.b};
            if (rejected(mbox)) continue;
            cur = mbox;
            merged = true;
        }
    }
    ocr_mem_free(band, OCR_MEM_HERE);
    *out = ocr_rect{uint16_t(cur.l), uint16_t(cur.t), uint16_t(cur.r), uint16_t(cur.b)};
    return 0;
}

// visits is added to, not reset, so the caller sets its start value. A null root leaves both out
// and visits unwritten.
int vda_find_block(const ocr_doc_area* root, const ocr_rect* target, ocr_rect* out, int32_t* visits) {
    if (!root) return 0;
    *out = root->rect;
    walk_layout(root, target, visits, [&](const ocr_doc_area* a) { *out = a->rect; }, 0);
    return 0;
}

int vda_widen_block(const ocr_doc_area* root, const ocr_rect* target, const ocr_rect* current, ocr_rect* out,
                    int32_t* visits) {
    if (!root) return 0;
    *out = root->rect;
    const Box cur = box_of(*current);
    walk_layout(root, target, visits,
                [&](const ocr_doc_area* a) {
                    if (!contains(cur, box_of(a->rect))) *out = a->rect;
                },
                0);
    return 0;
}
