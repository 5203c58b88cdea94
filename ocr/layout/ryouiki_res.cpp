// The area result: one flat list of typed areas, from the layout objects of the full
// segmentation or from the kind lists and grouped text lines of the simple one.
#include <string.h>

#include <algorithm>
#include <vector>

#include "area_judge.h"
#include "memcorewrapper.h"

namespace {

// Both builders append typed records to a caller's list, beginning at its current count. The full
// builder writes into the capacity it is given, then can hang the boxes of a text object's
// children on its record. The simple builder grows the array, adds the non-text areas first and
// then joins line boxes into text areas, cutting wherever a union would run into something already
// listed. Its clean-up has a fixed order: duplicates go, text areas may merge, a sort gives the
// rough reading order and a last pass corrects neighbours within a band. An all-zero box marks a
// record as deleted until the list is compacted.
bool put(ocr_area_list* list, int kind, int x1, int y1, int x2, int y2, uint8_t a, uint8_t b) {
    if (!list->records || list->count >= list->capacity) return false;
    list->records[list->count++] = {int16_t(kind), uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), a, b, 0,
                                    nullptr};
    return true;
}

// The simple path grows its array rather than dropping areas (the count stays within i16).
bool put_growing(ocr_area_list* list, int kind, int x1, int y1, int x2, int y2, uint8_t a, uint8_t b) {
    if (!list->records || list->count >= list->capacity) {
        if (list->capacity >= 0x7FFF) return false;
        // Capacity goes from 0 to 16, then doubles, and 16384 becomes 32767 rather than 32768,
        // because the field is stored as int16_t.
        const int grown = std::min(0x7FFF, std::max(16, list->capacity * 2));
        auto* r = static_cast<ocr_area_record*>(
            ocr_mem_realloc(list->records, size_t(grown) * sizeof(ocr_area_record), OCR_MEM_HERE));
        if (!r) return false;
        memset(r + list->capacity, 0, size_t(grown - list->capacity) * sizeof(ocr_area_record));
        // The list takes the new block only after the allocation has succeeded, so a failed growth
        // leaves the old array and capacity in use.
        list->records = r;
        list->capacity = int16_t(grown);
    }
    return put(list, kind, x1, y1, x2, y2, a, b);
}

template <class B1, class B2>
bool meets(const B1& a, const B2& b) {
    // Edges are inclusive: boxes that share just a border coordinate, such as x2 = 50 and x1 = 50,
    // already meet.
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}
template <class B1, class B2>
bool within(const B1& a, const B2& outer) {
    return outer.x1 <= a.x1 && a.x2 <= outer.x2 && outer.y1 <= a.y1 && a.y2 <= outer.y2;
}
bool zero_box(const ocr_area_record& r) { return !r.x1 && !r.y1 && !r.x2 && !r.y2; }

// Survivors slide down in place and keep their order. Indexes taken before the call may point at
// other records afterwards.
void remove_zero_boxes(ocr_area_list* list) {
    int n = 0;
    for (int i = 0; i < list->count; ++i)
        if (!zero_box(list->records[i])) list->records[n++] = list->records[i];
    list->count = int16_t(n);
}

struct Box {
    int x1, y1, x2, y2;
};

}  // namespace

// The kind is not compared, so of two areas with equal corners the earlier one stays, whatever it
// is. In the simple builder a figure therefore wins over a frame or text area with the same box.
void ryouiki_res_remove_duplicates(ocr_area_list* list) {
    ocr_area_record* r = list->records;
    for (int i = 0; i < list->count; ++i) {
        if (zero_box(r[i])) continue;
        for (int j = i + 1; j < list->count; ++j)
            if (r[j].x1 == r[i].x1 && r[j].y1 == r[i].y1 && r[j].x2 == r[i].x2 && r[j].y2 == r[i].y2)
                r[j].x1 = r[j].y1 = r[j].x2 = r[j].y2 = 0;
    }
    remove_zero_boxes(list);
}

// Text areas from index from onward that touch or overlap become one bounding box: (10,10)-(50,20)
// and (50,15)-(90,30) give (10,10)-(90,30). Other kinds are left alone.
void ryouiki_res_merge_overlapping_text_areas(ocr_area_list* list, int from) {
    ocr_area_record* r = list->records;
    int before;
    // A box that has grown may now meet one it was compared with earlier. Every merge lowers the
    // count, so an unchanged count means that nothing is left to join.
    do {
        before = list->count;
        for (int i = from; i < list->count; ++i) {
            if (r[i].kind != 0 || zero_box(r[i])) continue;
            for (int j = i + 1; j < list->count; ++j) {
                if (r[j].kind != 0 || zero_box(r[j]) || !meets(r[i], r[j])) continue;
                r[i].x1 = std::min(r[i].x1, r[j].x1);
                r[i].y1 = std::min(r[i].y1, r[j].y1);
                r[i].x2 = std::max(r[i].x2, r[j].x2);
                r[i].y2 = std::max(r[i].y2, r[j].y2);
                r[j].x1 = r[j].y1 = r[j].x2 = r[j].y2 = 0;
            }
        }
        remove_zero_boxes(list);
    } while (list->count != before);
}

// Only coordinates are exchanged, and only between records of kind 0, so the other kinds keep
// their places in the list.
void ryouiki_res_order_text_areas(ocr_area_list* list, int vertical) {
    ocr_area_record* r = list->records;
    const int band = 45;
    // Every exchange moves a box that lies wholly before another ahead of it, so passes end;
    // the cap only guards against a fault.
    for (int pass = 0; pass < 4 * list->count + 4; ++pass) {
        bool changed = false;
        for (int i = 0; i < list->count; ++i) {
            if (r[i].kind != 0) continue;
            for (int j = i + 1; j < list->count; ++j) {
                if (r[j].kind != 0) continue;
                // In horizontal text, a box starting at x 300, y 100 gives way to a later one
                // ending at x 250 if that one starts above y 190. At y 190 or lower it counts as a
                // following row and stays behind. Vertical text applies the same 90-unit limit to
                // the right edges and puts the upper box first.
                const bool swap = vertical ? (r[i].x2 - r[j].x2 < 2 * band && r[j].y2 < r[i].y1)
                                           : (r[j].y1 - r[i].y1 < 2 * band && r[j].x2 < r[i].x1);
                if (!swap) continue;
                std::swap(r[i].x1, r[j].x1);
                std::swap(r[i].y1, r[j].y1);
                std::swap(r[i].x2, r[j].x2);
                std::swap(r[i].y2, r[j].y2);
                changed = true;
            }
        }
        if (!changed) break;
    }
}

int ryouiki_res_make_area_list(ocr_area_list* list, ocr_object_list* text, ocr_object_list* figures,
                               ocr_object_list* tables, ocr_object_list* rules, ocr_object_list* frames,
                               ocr_object_list* thin, int line_boxes) {
    if (!list) return 0;
    auto empty = [](const ocr_object_list* l) { return !l || !l->count || !l->items; };
    if (empty(text) && empty(figures) && empty(tables) && empty(rules) && empty(frames) && empty(thin)) return 0;
    auto each = [&](ocr_object_list* l, auto record) {
        for (int i = 0; !empty(l) && i < l->count; ++i)
            if (l->items[i]) record(*l->items[i]);
    };
    each(figures, [&](const ocr_layout_object& o) { put(list, 2, o.x1, o.y1, o.x2, o.y2, 255, 255); });
    each(tables, [&](const ocr_layout_object& o) { put(list, 1, o.x1, o.y1, o.x2, o.y2, 255, 255); });
    each(thin, [&](const ocr_layout_object& o) { put(list, 4, o.x1, o.y1, o.x2, o.y2, 255, 255); });
    each(rules, [&](const ocr_layout_object& o) {
        put(list, o.kind == OCR_KIND_HRULE ? 4 : 5, o.x1, o.y1, o.x2, o.y2, 255, 15);
    });
    each(frames, [&](const ocr_layout_object& o) { put(list, 3, o.x1, o.y1, o.x2, o.y2, 255, uint8_t(o.kind & 0xF)); });
    // Text records start here, one for each non-null text object that still fitted, which lets the
    // second pass pair them up again by position.
    const int firstText = list->count;
    each(text, [&](const ocr_layout_object& o) {
        put(list, o.kind == OCR_KIND_NON_TEXT_BLOCK ? 6 : 0, o.x1, o.y1, o.x2, o.y2,
            o.direction == OCR_DIR_VERTICAL ? 1 : 0, 255);
    });
    if (!line_boxes) return 0;
    // Null text objects produced no record, so t moves past them while i stays. The test on the
    // count ends the walk early when the list filled up before all text objects were in.
    for (int i = firstText, t = 0; i < list->count && text && t < text->count; ++t) {
        const ocr_layout_object* o = text->items[t];
        if (!o) continue;
        ocr_area_record& r = list->records[i++];
        const int n = o->children.items ? o->children.count : 0;
        if (n == 0) continue;
        r.line_boxes = static_cast<ocr_area_line_box*>(ocr_mem_calloc(size_t(n), sizeof(ocr_area_line_box), OCR_MEM_HERE));
        if (!r.line_boxes) {
            // A failed allocation releases the line boxes of the whole list, including records
            // that were there before this call. The areas themselves remain, and the result is 1.
            for (int k = 0; k < list->count; ++k) {
                ocr_mem_free(list->records[k].line_boxes, OCR_MEM_HERE);
                list->records[k].line_boxes = nullptr;
                list->records[k].line_box_count = 0;
            }
            return 1;
        }
        for (int c = 0; c < n; ++c) {
            const ocr_layout_object* l = o->children.items[c];
            if (!l) continue;
            // The block has room for all n children, but null ones are skipped, so line_box_count
            // can end up below n.
            r.line_boxes[r.line_box_count++] = {l->x1, l->y1, l->x2, l->y2,
                                                uint8_t(l->direction == OCR_DIR_VERTICAL ? 1 : 0)};
        }
    }
    return 0;
}

int ryouiki_res_make_area_list_simple(ocr_area_list* list, ocr_line_record* lines, const ocr_block_split* groups,
                                      const ocr_area_class_lists* lists, int direction, const ocr_rule_list* rules,
                                      const ocr_cc_rect* rule_components, int rule_count) {
    if (!list) return 0;
    const int entry = list->count;
    const ocr_area_pair* tables = lists && lists->pairs[0].boxes ? &lists->pairs[0] : nullptr;
    const ocr_area_pair* figures = lists && lists->pairs[2].kind == 2 && lists->pairs[2].boxes ? &lists->pairs[2] : nullptr;
    const ocr_area_pair* frames = lists && lists->pairs[3].kind == 3 && lists->pairs[3].boxes ? &lists->pairs[3] : nullptr;
    const int nFigures = figures ? figures->count : 0, nTables = tables ? tables->count : 0;
    const int nFrames = frames ? frames->count : 0;
    const int nRules = rules && rules->rules ? rules->count : 0;
    const int nThin = rule_components && rule_count > 0 ? rule_count : 0;
    const bool noGroups = !groups || (groups->block_count == 0 && groups->mark_count == 0);
    if (!nFigures && !nTables && !nFrames && !nRules && !nThin && noGroups) return 0;
    for (int i = 0; i < nFigures; ++i) {
        const ocr_area_item& b = figures->boxes[i];
        put_growing(list, 2, b.x1, b.y1, b.x2, b.y2, 255, 255);
    }
    for (int i = 0; i < nTables; ++i) {
        const ocr_area_item& b = tables->boxes[i];
        put_growing(list, 1, b.x1, b.y1, b.x2, b.y2, 255, 255);
    }
    for (int i = 0; i < nThin; ++i) {
        const ocr_cc_rect& b = rule_components[i];
        put_growing(list, 4, b.x1, b.y1, b.x2, b.y2, 255, 255);
    }
    for (int i = 0; i < nRules; ++i) {
        const ocr_rule_segment& b = rules->rules[i];
        // The segment's orientation is stored directly as the area kind. The cut test below takes
        // it into account when it is 4 or 5.
        put_growing(list, b.orientation, b.x1, b.y1, b.x2, b.y2, 255, 15);
    }
    for (int i = 0; i < nFrames; ++i) {
        const ocr_area_item& b = frames->boxes[i];
        put_growing(list, 3, b.x1, b.y1, b.x2, b.y2, 255, uint8_t(b.sides & 0xFF));
    }
    const uint8_t dir = direction == 2 ? 1 : 0;
    // Without lines there is no text to build, and the areas stay in the order they were appended,
    // with no duplicate removal or sorting.
    if (!lines) return 0;
    try {
        // The lines of the walk, in array order along the chain.
        std::vector<Box> boxes;
        for (const ocr_line_record* l = lines; l; l = l->next) boxes.push_back({l->x1, l->y1, l->x2, l->y2});
        std::vector<int> starts, ends;  // line ranges of the leading run and the groups
        int at = 0;
        const int total = int(boxes.size());
        // Counts become half-open ranges over the lines. With 8 lines, a block_count of 3 and
        // marks 2 and 4, the ranges are [0,3), [3,5) and [5,8), the last one clamped from 9.
        // Stopping when at reaches total keeps every start a valid index.
        if (groups) {
            if (groups->block_count) {
                starts.push_back(0);
                ends.push_back(at = std::min<int>(groups->block_count, total));
            }
            for (int g = 0; groups->marks && g < groups->mark_count && at < total; ++g) {
                starts.push_back(at);
                ends.push_back(at = std::min(total, at + groups->marks[g]));
            }
        }
        const bool leading = groups && groups->block_count;
        for (size_t g = 0; g < starts.size(); ++g) {
            const bool isGroup = !(leading && g == 0);
            Box B = boxes[size_t(starts[g])];
            for (int k = starts[g]; k < ends[g]; ++k) {
                const Box& L = boxes[size_t(k)];
                // The union is tried out before B changes, so that when it hits something, B can
                // be written as it was and a new area begun from the current line.
                const Box U{std::min(B.x1, L.x1), std::min(B.y1, L.y1), std::max(B.x2, L.x2), std::max(B.y2, L.y2)};
                bool cut = false;
                for (int r = 0; r < list->count && !cut; ++r) {
                    // Text areas written earlier in this loop are tested too. The reference is
                    // fetched anew each time because put_growing may move the array.
                    const ocr_area_record& rec = list->records[r];
                    // A frame may enclose text, so it cuts only when the union crosses its border
                    // or reaches around it. The other listed kinds cut on any contact.
                    if (rec.kind == 3)
                        cut = meets(U, rec) && !within(U, rec);
                    else if (rec.kind == 0 || rec.kind == 1 || rec.kind == 2 || rec.kind == 4 || rec.kind == 5)
                        cut = meets(U, rec);
                }
                // A group must also not spread over lines that come after it. The leading run is
                // exempt from this test.
                for (int o = ends[g]; isGroup && o < total && !cut; ++o) cut = meets(U, boxes[size_t(o)]);
                if (cut) {
                    put_growing(list, 0, B.x1, B.y1, B.x2, B.y2, dir, 15);
                    B = L;
                } else {
                    B = U;
                }
            }
            put_growing(list, 0, B.x1, B.y1, B.x2, B.y2, dir, 15);
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // The first line of a range is joined with itself, so if it already touches a listed area it
    // is written and then kept as B, which writes the same box again. This call removes such
    // repeats.
    ryouiki_res_remove_duplicates(list);
    // Merging could undo cuts made at figures, frames or rules, so it runs only when there are
    // none. The start index is clamped because duplicate removal may have shortened the list.
    if (!nFigures && !nFrames && !nRules) ryouiki_res_merge_overlapping_text_areas(list, std::min<int>(entry, list->count));
    ocr_area_record* r = list->records;
    if (r && list->count > 1)
        std::stable_sort(r, r + list->count, [dir](const ocr_area_record& a, const ocr_area_record& b) {
            return dir ? a.x2 > b.x2 : a.y1 < b.y1;
        });
    ryouiki_res_order_text_areas(list, dir);
    return 0;
}
