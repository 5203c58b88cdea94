/*
 * Corrects the areas of extracted data records by matching the text around them against their
 * labels. The two entry points differ in the form of the definition they search and in the matcher
 * they use; the shared driver makes the text image if needed, walks the nodes' records and finds
 * each one's label list. For each record the area is widened, read and matched, and if answers
 * remain the record takes the box of a leftmost one. The image's region is shared by all these
 * readings and is put back between records.
 */
#include "vda_verify.h"

#include "extraction_helpers.h"
#include "extractword.src/ext_drivers.h"
#include "vda_answers.h"
#include "vda_area.h"
#include "vda_category.h"
#include "vda_kept_answers.h"
#include "vda_matching.h"
#include "vda_recognise.h"

namespace {

constexpr ocr_status kMissing = 0x10000;

// Replaceable through vda_set_makebinimage; it is process-wide, so a change affects every later
// call that has to make a text image.
vda_makebinimage_fn g_makebinimage = ext_makebinimage;

using Matcher = ocr_status (*)(ocr_image_args*, const void*, ocr_point, ocr_point, ocr_doc_char* const*, int32_t,
                               const ext_data_label*, int32_t, vda_scale, vda_correspond**, int32_t*);

// A label list of a definition.
struct Group {
    // Borrowed from the definition, which must outlive the group.
    const ext_data_label* labels = nullptr;
    int32_t count = 0;
};

// The label list of a record in the meta node of its node, or false.
bool group_v1(const zuvoocr_keyword_entry* node, const ls_char_info& r, Group* g) {
    // Checks upper bounds only. Negative numbers are turned away by verify before a finder is
    // called.
    if (r.meta_st_no >= node->string_count || !node->strings) return false;
    const zuvoocr_keyword_string* s = node->strings[r.meta_st_no];
    if (!s || r.meta_id_no >= s->data_count || !s->data) return false;
    g->labels = s->data[r.meta_id_no].strings;
    g->count = s->data[r.meta_id_no].count;
    return true;
}

bool group_v2(const ls_meta_node* node, const ls_char_info& r, Group* g) {
    if (r.meta_st_no >= node->string_count || !node->strings) return false;
    const ls_meta_string* s = node->strings[r.meta_st_no];
    if (!s || r.meta_id_no >= s->data_count || !s->data) return false;
    // In this form the labels sit one pointer further away than in group_v1, so that pointer is
    // checked as well.
    const ls_meta_string_set* set = s->data[r.meta_id_no].candidates;
    if (!set) return false;
    g->labels = set->strings;
    g->count = set->count;
    return true;
}

bool same_area(const ocr_rect& r, const ls_char_info& c) {
    return r.left == c.left && r.top == c.top && r.right == c.right && r.bottom == c.bottom;
}

struct Call {
    const void* options;
    ocr_document_structure* doc;
    const ls_logical_tree* tree;
    ocr_image_args* image;
    vda_scale f;  // text-image pixels per page pixel
    Matcher matcher;
};

// Verifies one record against its label list: 0 or the status that ends the call.
ocr_status verify_record(const Call& call, ls_char_info* record, const Group& group) {
    const bool literal = vda_labels_literal(group.labels, group.count);
    uint16_t* category = nullptr;
    int32_t category_count = 0;
    ocr_status st = vda_makecategory(group.labels, group.count, &category, &category_count);
    if (st != 0) return st;
    auto release_category = [&] {
        if (category) ocr_mem_free(category, OCR_MEM_HERE);
    };
    // No codes and no literal: nothing could be matched, so the record keeps its area and the call
    // goes on.
    if (category_count == 0 && !literal) {
        release_category();
        return 0;
    }
    ocr_rect r{};
    vda_setarea(record, 2.0f, call.doc, call.tree, &r);  // on failure r is the area itself
    // An area that did not grow offers no new text to search, so the record is left alone with
    // status 0.
    if (same_area(r, *record)) {
        release_category();
        return 0;
    }
    const vda_scale f = call.f;
    const ocr_rect scaled{uint16_t(f.to_text(r.left)), uint16_t(f.to_text(r.top)), uint16_t(f.to_text(r.right)),
                          uint16_t(f.to_text(r.bottom))};
    ocr_doc_char** c = nullptr;
    int32_t c_count = 0;
    // Read without a code list: these are the page characters the matcher compares its own,
    // restricted reading with.
    st = vda_ocr_text3(call.image, &scaled, call.options, &c, &c_count, nullptr, 0);
    if (st == 0x20008) st = 0;
    vda_kept_answers a;
    if (st == 0)
        st = call.matcher(call.image, call.options, OCR_POINT(r.left, r.top), OCR_POINT(r.right, r.bottom), c, c_count,
                          group.labels, group.count, f, &a.table, &a.table_count);
    if (st == 0 && a.table && a.table_count > 0) {
        // The matcher keeps its position table to itself, so it is made again here, from the same
        // labels and with the char_count of the table's first entry as the length.
        st = vda_makecategorypart(group.labels, group.count, &a.p.codes, &a.p.code_counts, &a.p.tail_flags,
                                  &a.p.head_flags, &a.p.position_count, a.table[0].char_count);
        // The record's area before any change: it goes to keep and is also the starting value of
        // the answer box.
        const ocr_rect area{record->left, record->top, record->right, record->bottom};
        if (st == 0) st = a.keep(f, area);
        if (st == 0 && a.leftmost_count > 0) {
            ocr_rect box = area;
            vda_answer_box(a.chars, a.positions, a.leftmost, 0, f, &box);
            // The record's box is written only here, after every step has succeeded, so a failure
            // or an empty answer set leaves it as it was.
            record->left = box.left;
            record->top = box.top;
            record->right = box.right;
            record->bottom = box.bottom;
        }
    }
    vda_freechars(c, c_count);
    release_category();
    return st;
}

// The shared driver; find(node, record, group) gives a record's label list, meta(id) the
// meta node of a tree node or null.
template <class Meta, class Find>
ocr_status verify(void* page_image, const void* options, ocr_document_structure* doc, const ls_logical_tree* tree,
                  ls_logical_node* const* nodes, int32_t node_count, Meta meta, Find find, Matcher matcher) {
    if (!doc) return kMissing;
    // The image is made once and stored in the document, so later calls on the same document reuse
    // it together with its reduction.
    if (!doc->subpixel_image) {
        int32_t reduction = 1;
        const ocr_status st = g_makebinimage(page_image, options, &doc->subpixel_image, &doc->text_params, &reduction);
        if (st != 0) return st;
        if (!doc->subpixel_image) return kMissing;
        // The text image goes with the reduction it was made at, as a layout run leaves them.
        doc->reduction = reduction > 0 ? reduction : 1;
        if (doc->text_params)
            doc->subpixel_ratio = double(doc->text_params->magnification) / double(doc->reduction);
    }
    ocr_image_args* image = doc->subpixel_image;
    // Built after the reduction has been stored, since the scale is derived from it: magnification
    // 2 and reduction 3 give 2/3.
    const Call call{options, doc, tree, image, vda_text_scale(doc), matcher};
    const ocr_point start = image->start, end = image->end;
    ocr_status st = 0;
    // The first nonzero status ends the walk. Records handled before it keep their new boxes.
    for (int32_t i = 0; nodes && i < node_count && st == 0; ++i) {
        ls_logical_node* node = nodes[i];
        if (!node) continue;
        const auto* m = meta(node->Meta_Node_ID);
        if (!m || !node->connected) continue;
        for (uint32_t k = 0; k < node->connected_count && st == 0; ++k) {
            ls_char_info* r = node->connected[k];
            // Skips records without valid definition indexes and those whose Area_flag is set.
            if (!r || r->meta_st_no < 0 || r->meta_id_no < 0 || r->Area_flag != 0) continue;
            Group g;
            if (!find(m, *r, &g)) continue;
            st = verify_record(call, r, g);
            // The search rectangle of the next record is clipped to image->end, so the full region
            // must be back before it starts.
            image->start = start;
            image->end = end;
        }
    }
    image->start = start;
    image->end = end;
    return st;
}

}  // namespace

// A null function brings back the default maker.
void vda_set_makebinimage(vda_makebinimage_fn fn) { g_makebinimage = fn ? fn : ext_makebinimage; }

ocr_status vda_verifydataarea_v1(void* image, const void* options, ocr_document_structure* doc,
                                 const zuvoocr_keyword* definition, const ls_logical_tree* tree,
                                 ls_logical_node* const* nodes, int32_t node_count) {
    // Checked before the driver runs, so no text image is made for a call without a definition.
    if (!definition) return kMissing;
    // Takes the first entry with the id. Null makes the driver pass over the node, which is not an
    // error.
    auto meta = [&](int32_t id) -> const zuvoocr_keyword_entry* {
        for (int32_t i = 0; definition->nodes && i < definition->node_count; ++i)
            if (definition->nodes[i] && definition->nodes[i]->meta_node_id == id) return definition->nodes[i];
        return nullptr;
    };
    // Definitions of this form go to the lattice matcher.
    return verify(image, options, doc, tree, nodes, node_count, meta, group_v1, &ltc_matching_area_regular_expression);
}

ocr_status vda_verifydataarea_v2(void* image, const void* options, ocr_document_structure* doc,
                                 const ls_meta_logical_structure* definition, const ls_logical_tree* tree,
                                 ls_logical_node* const* nodes, int32_t node_count) {
    if (!definition) return kMissing;
    auto meta = [&](int32_t id) -> const ls_meta_node* {
        for (int32_t i = 0; definition->nodes && i < definition->node_count; ++i)
            if (definition->nodes[i] && definition->nodes[i]->Meta_Node_ID == id) return definition->nodes[i];
        return nullptr;
    };
    // Definitions of this form go to the chain matcher, with the same driver and record handling
    // as above.
    return verify(image, options, doc, tree, nodes, node_count, meta, group_v2, &matching_area_regular_expression);
}
