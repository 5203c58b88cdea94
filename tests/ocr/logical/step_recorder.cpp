/*
 * Replaces entries of the pipeline step table with functions that append their name to a shared
 * log and answer the code scripted for that name. Steps whose results the drivers go on to use
 * also make small zeroed records. Matrices and sub-cell maps are the recorder's own structs passed
 * under the engine's pointer types, so the steps that make them and those that index them have to
 * be replaced together. install() clears the log, the modes and the numbering but leaves the
 * script alone; uninstall() restores the default steps and clears the script too.
 */
#include "step_recorder.h"

#include "convert_record.h"
#include "keyword_records.h"
#include "make_params.h"
#include "memcorewrapper.h"

namespace steprec {

std::vector<std::string> log;
// Read each time a step runs, so it can be filled before or after install(), as long as that is
// before the step in question.
script next;
std::vector<int32_t> modes;

namespace {

// Counts matrices across all sub-cell steps since install(), so ids go on rising when a run makes
// tables more than once.
int made = 0;

// Returns zeroed memory, or null when the allocator refuses. No constructor runs, so T has to be
// valid with all bytes zero.
template <class T>
T* zalloc(size_t n = 1) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

// The name is logged before the code is looked up, so a step scripted to fail still appears in the
// log as its last entry.
ocr_status step(const char* name) {
    log.push_back(name);
    auto it = next.codes.find(name);
    return it == next.codes.end() ? 0 : it->second;
}

// The cast only changes the pointer type. Fields of ls_cell_matrix must not be read through the
// result, since the memory holds the smaller recorder struct.
ls_cell_matrix* as_cm(matrix* m) { return reinterpret_cast<ls_cell_matrix*>(m); }
matrix* as_m(ls_cell_matrix* m) { return reinterpret_cast<matrix*>(m); }

ls_cell_matrix* new_matrix(int id) {
    matrix* m = zalloc<matrix>();
    if (m) m->id = id;
    return as_cm(m);
}

// The records are handed out even when the scripted code is a failure, so a test can check that
// the driver releases them. With no matrices scripted, *out is left as it was and the count is 0.
ocr_status make_matrices(ls_cell_matrix** out, uint16_t* count, const char* name) {
    const ocr_status st = step(name);
    if (next.matrices) {
        matrix* a = zalloc<matrix>(next.matrices);
        for (uint16_t i = 0; i < next.matrices; ++i) a[i].id = ++made;
        *out = as_cm(a);
    }
    *count = next.matrices;
    return st;
}

ocr_status new_tree(ls_logical_tree** slot, ls_cell_matrix* m) {
    // Leaves two entries for one call: the name with the matrix id, such as "ls_make_tree_new 1",
    // then the bare name from step(). Codes are scripted under the bare name.
    log.push_back(std::string("ls_make_tree_new ") + std::to_string(as_m(m)->id));
    *slot = zalloc<ls_logical_tree>();
    return step("ls_make_tree_new");
}
ocr_status add_table(ls_logical_tree*, ls_cell_matrix* m) {
    // A null matrix is logged as 0, which no made matrix uses, since ids start at 1.
    log.push_back(std::string("ls_make_tree_add_table ") + std::to_string(m ? as_m(m)->id : 0));
    return step("ls_make_tree_add_table");
}

}  // namespace

// The logged name is taken from the member itself, so the two cannot drift apart. The lambda
// accepts any parameters and captures nothing, which lets it convert to the function pointer type
// of whichever member it is assigned to.
#define REC(f) s.f = [](auto...) -> ocr_status { return step(#f); }
// Release steps return nothing and cannot be scripted. They only log, and the "release " prefix is
// what steps_only() filters on.
#define REL(f) s.f = [](auto...) { log.push_back("release " #f); }

void install() {
    log.clear();
    modes.clear();
    made = 0;
    // Starts from the defaults, so a member not assigned below keeps its real function.
    ls_pipeline_steps s = ls_default_steps();
    // The index has to step by the size of the recorder's matrix; the default would step by that
    // of ls_cell_matrix and miss the record.
    s.ls_cell_matrix_at = [](ls_cell_matrix* a, uint32_t i) { return as_cm(as_m(a) + i); };
    s.ls_cell_matrix_set_counts = [](ls_cell_matrix* m, uint16_t n, uint16_t c, uint16_t f) {
        as_m(m)->node_count = n, as_m(m)->class_count = c, as_m(m)->further_count = f;
    };
    s.ls_cell_matrix_new = [] { return new_matrix(100); };
    REC(ls_init_cell_matrix);
    REL(ls_free_cell_matrix);
    s.ls_cell_fill = [](ls_cell_matrix* m) {
        as_m(m)->filled = 1;
        return step("ls_cell_fill");
    };
    s.ls_subcell_maps_new = [](uint32_t n) { return reinterpret_cast<ls_subcell_map*>(zalloc<map>(n)); };
    s.ls_subcell_map_at = [](ls_subcell_map* a, uint32_t i) {
        return reinterpret_cast<ls_subcell_map*>(reinterpret_cast<map*>(a) + i);
    };
    // A scripted failure returns before the real function runs, so no state is made. Otherwise the
    // real one is called, because later steps need a true state.
    s.ls_make_params_init = [](ls_state** state) {
        const ocr_status st = step("ls_make_params_init");
        return st ? st : ls_make_params_init(state);
    };
    s.ls_estimate_char_height_v2 = [](const ocr_document_input*, const ocr_document_structure*, const ls_attribute*,
                                      ls_state*, int32_t mode) {
        modes.push_back(mode);
        return step("ls_estimate_char_height_v2");
    };
    REC(ls_make_set2_exclude_mark_lines);
    REC(ls_make_set2_exclude_dotted_runs);
    s.ls_make_subcell_v2 = [](ocr_document_structure*, const ls_attribute*, ls_state*, ls_cell_matrix** out,
                              uint16_t* count, int32_t) { return make_matrices(out, count, "ls_make_subcell_v2"); };
    s.ls_keyword_pass_v2 = [](const ocr_document_input*, const void*, ocr_document_structure*,
                              const ls_meta_logical_structure*, ls_logical_tree*, ls_state*, ls_node_keywords** sets,
                              void*, uint32_t, int32_t mode) {
        // Character-height and keyword steps of this pipeline write to the same modes list, so its
        // entries follow the order of the calls.
        modes.push_back(mode);
        *sets = zalloc<ls_node_keywords>();
        return step("ls_keyword_pass_v2");
    };
    REC(ls_make_params_locate_item_chars);
    REC(ls_group_table2_group_tables);
    s.ls_make_convert_record = [](const ocr_extended_param*, ls_state*, ls_conversion** out, ls_logical_tree*,
                                  ls_node_keywords*) {
        *out = zalloc<ls_conversion>();
        return step("ls_make_convert_record");
    };
    REC(ls_make_set2_check_sets);
    REC(ls_reset_conversion);
    REC(ls_counting_booking2_params);
    REC(ls_eliminate_run);
    REC(ls_counting_booking2_run);
    REC(ls_group_table2_resolve);
    REC(ls_bp2);
    REC(ls_char);
    // The full path gives the tree its node array, so a second run takes the partial path.
    s.ls_convert_build_tree = [](ls_conversion*, ls_logical_tree* tree) {
        // One array slot and one zeroed node, both from the engine allocator, so that they count
        // as live blocks until the tree is released.
        tree->nodes = zalloc<ls_logical_node*>(1);
        tree->nodes[0] = zalloc<ls_logical_node>();
        tree->node_count = 1;
        return step("ls_convert_build_tree");
    };
    REC(ls_convert_refresh_tree);
    REC(ls_set_subcell_flags2);
    REC(ls_set_subcell_map2);
    REC(fu_fixdatalocation2_all);
    REC(fu_fixdatalocation2_table);
    REC(ls_itemless2_first_pass);
    REC(ls_itemless2_second_pass);
    REC(ls_datarecord_widen_to_cells);
    REL(ls_free_subcell_map2);
    REL(ls_free_convert_sets);
    // Logs and then calls the real release, because the conversion was really allocated by the
    // convert-record step and would otherwise leak.
    s.ls_free_convert_all = [](ls_conversion* c) {
        log.push_back("release ls_free_convert_all");
        ls_free_convert_all(c);
    };

    s.ls_make_params_v1 = [](ls_params_v1* r) {
        const ocr_status st = step("ls_make_params_v1");
        return st ? st : ls_make_params_v1(r);
    };
    // The sets are just a block of four zeroed integers under another type: something to pass on
    // and release, not to read as keyword sets. One class with two sets is reported.
    s.ext_set_zuvoocr_keyword_v1 = [](const zuvoocr_keyword*, ext_keyword_set** sets, int32_t* counts,
                                      int32_t* classes) {
        *sets = reinterpret_cast<ext_keyword_set*>(zalloc<int32_t>(4));
        counts[0] = 2;
        *classes = 1;
        return step("ext_set_zuvoocr_keyword_v1");
    };
    REC(ls_read_nodeinfo);
    s.ls_estimate_char_height_v1 = [](const ocr_document_input*, const ocr_document_structure*, const ls_params_v1*,
                                      ls_state*) { return step("ls_estimate_char_height_v1"); };
    REC(ls_keyword_pass_v1);
    REC(ls_make_set_exclude_stroke_lines);
    s.ls_make_subcell_v1 = [](ocr_document_structure*, ls_params_v1*, ls_state*, ls_cell_matrix** out,
                              uint16_t* count, int32_t) { return make_matrices(out, count, "ls_make_subcell_v1"); };
    REC(ls_alltbl);
    REC(ls_spot_node);
    REC(ls_innertable);
    REC(ls_innertable_link_nodes);
    REC(ls_outertable);
    REC(ls_innertable_score_nodes);
    REC(ls_polate_items);
    // Copies the old pointers into an array one longer and frees the old one. Growing from 2 keeps
    // slots 0 and 1 and leaves slot 2 null from the zeroed block, ready for the new tree.
    s.ls_make_tree_grow_array = [](ls_logical_tree*** trees, uint32_t* count) {
        ls_logical_tree** grown = zalloc<ls_logical_tree*>(*count + 1);
        for (uint32_t i = 0; i < *count; ++i) grown[i] = (*trees)[i];
        ocr_mem_free(*trees, OCR_MEM_HERE);
        *trees = grown;
        ++*count;
        return step("ls_make_tree_grow_array");
    };
    s.ls_make_tree_new = new_tree;
    s.ls_make_tree_add_table = add_table;
    // The recorder's matrices hold no node records.
    s.ls_nodeinfo_cell_view = [](ls_cell_matrix*, int32_t, ls_cell_area_view*) -> ocr_status { return 0x10000u; };
    // The id and the kind go into the log, so a test can tell which matrix was refined and in
    // which way.
    s.ls_refine_data_areas = [](ls_params_v1*, ls_state*, ls_cell_matrix* m, int32_t, ls_logical_tree*,
                                const zuvoocr_keyword*, ocr_document_structure*, int32_t kind) {
        log.push_back("ls_refine_data_areas " + std::to_string(as_m(m)->id) + " " + std::to_string(kind));
        return step("ls_refine_data_areas");
    };
    REC(ls_set_subcell_map);
    REC(fu_fixdatalocation_all);
    REC(fu_fixdatalocation_table);
    REC(ls_extend_areadata);
    // Only the seventh parameter is typed, as it is the only one used. The fixed ids 200 and 201
    // tell the two item-less matrices from the numbered tables.
    s.ls_itemless_first_pass = [](auto, auto, auto, auto, auto, auto, ls_cell_matrix** out, auto...) {
        *out = new_matrix(200);
        return step("ls_itemless_first_pass");
    };
    s.ls_itemless_second_pass = [](auto, auto, auto, auto, auto, auto, ls_cell_matrix** out, auto...) {
        *out = new_matrix(201);
        return step("ls_itemless_second_pass");
    };
    REL(ls_free_subcell_map);
    REL(ls_free_nodeinfo);
    // Unlike the plain release steps this one also frees, since the block was made by the
    // keyword-set step above.
    s.ls_ext_free_keyword_sets = [](ext_keyword_set* sets, int32_t) {
        log.push_back("release ls_ext_free_keyword_sets");
        ocr_mem_free(sets, OCR_MEM_HERE);
    };
    REL(ls_read_nodeinfo_free);
    ls_set_pipeline_steps(&s);
}

// A null table brings the default steps back. The script is replaced as well, so codes set by one
// test do not reach the next.
void uninstall() {
    ls_set_pipeline_steps(nullptr);
    log.clear();
    modes.clear();
    next = script{};
}

// The search is pinned to position 0, so only entries that begin with the prefix are dropped; the
// others keep their order.
std::vector<std::string> steps_only() {
    std::vector<std::string> out;
    for (const std::string& e : log)
        if (e.rfind("release ", 0) != 0) out.push_back(e);
    return out;
}

}  // namespace steprec
