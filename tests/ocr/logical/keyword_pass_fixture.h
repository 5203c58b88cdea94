// The page and form of the version-2 keyword pass tests and one run of the pass, shared by
// the runs over the fake word extraction and over the real one.
#pragma once

#include "convert_record.h"
#include "doc_trees.h"
#include "document_builder.h"
#include "extractwordevaluate.src/ewe_extract.h"
#include "keyword_checks.h"
#include "logical_builders.h"
#include "make_params.h"
#include "memcorewrapper.h"

namespace passtest {

using colortest::box;

// A page of three blocks: "No123" in the first, "456" in the second below it, "Code7" in the
// third, right of the first.
struct pass_page {
    ocrtest::DocumentBuilder b{box(0, 0, 999, 999)};
    ocr_bitmap_image image{0, nullptr, 300, 0, 0, 999, 999, nullptr, 0};
    ocr_document_input input{&image, 0, 0};
    pass_page() {
        const int b1 = b.add_block(0, 0, box(0, 0, 500, 300));
        b.add_text(b.add_line(b1, box(100, 100, 160, 119)), "No123", 100, 100, 10, 20, 12);
        const int b2 = b.add_block(0, 0, box(0, 400, 500, 600));
        b.add_text(b.add_line(b2, box(100, 450, 140, 469)), "456", 100, 450, 10, 20, 12);
        const int b3 = b.add_block(0, 0, box(600, 0, 990, 300));
        b.add_text(b.add_line(b3, box(650, 100, 710, 119)), "Code7", 650, 100, 10, 20, 12);
    }
    ocr_document_structure* doc() { return b.get(); }
};

// An item node X with two strings of item candidates; below it a data node D, and a chain
// M1 -> D2, M1 -> M2 -> D3 of data nodes two and three levels below X.
struct pass_form {
    formtest::form_v2 form;
    ls_meta_node* x = form.node(nullptr, 0, 10, "item");
    ls_meta_node* d = form.node(x, 1, 11, "data");
    ls_meta_node* m1 = form.node(x, 1, 12, "m1");
    ls_meta_node* d2 = form.node(m1, 1, 13, "d2");
    ls_meta_node* m2 = form.node(m1, 1, 14, "m2");
    ls_meta_node* d3 = form.node(m2, 1, 15, "d3");
    ls_meta_string* first = form.string(x, {"No", "Num"});
    ls_meta_string* second = form.string(x, {"Code"});
    pass_form() {
        form.string(d, {}, {{"*"}});
        form.string(d2, {}, {{"45*"}});
        form.string(d3, {}, {{"7*"}});
    }
    int32_t at(const ls_meta_node* n) const { return form.index_of(n); }
};

// Mode 0 reads the page once more for the items; the pages of these tests are the
// document's characters only, so that reading adds none while one of these is alive.
inline ocr_status no_new_characters(const ocr_document_input*, const void*, ocr_document_structure**,
                                    const uint16_t*, int32_t, int32_t) {
    return 0;
}
struct no_extra_reading {
    no_extra_reading() { ewe_set_makeresult(no_new_characters); }
    ~no_extra_reading() { ewe_set_makeresult(nullptr); }
    no_extra_reading(const no_extra_reading&) = delete;
    no_extra_reading& operator=(const no_extra_reading&) = delete;
};

// One run of the pass and what it hands back.
struct pass_run {
    ls_state* state = nullptr;
    ls_node_keywords* records = nullptr;
    int32_t total = 0;
    pass_run() {
        ls_make_params_init(&state);
        *state->char_height = 20;
    }
    ~pass_run() { release(); }
    ocr_status run(pass_page& p, pass_form& f, int32_t mode, ls_logical_tree* tree = nullptr,
                   const ocr_rect* areas = nullptr, int32_t area_count = 0) {
        total = f.form.get()->node_count + f.form.get()->class_count;
        return ls_keyword_pass_v2(&p.input, nullptr, p.doc(), f.form.get(), tree, state, &records, areas, area_count,
                                  mode);
    }
    void release() {
        for (int32_t i = 0; records && i < total; ++i) ls_free_node_keywords_contents(&records[i]);
        ocr_mem_free(records, OCR_MEM_HERE);
        records = nullptr;
        ls_free_params_state(state);
        state = nullptr;
    }
};

}  // namespace passtest
