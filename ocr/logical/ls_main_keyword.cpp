// The version-1 keyword pass over the word-extraction calls, and the parts of the version-2
// pass that work on its keyword lists: caller-area keywords, covered keywords of partial
// recognition and the conversion reset.
#include <algorithm>

#include "bookingarea.h"
#include "convert_record.h"
#include "core/extraction_seam.h"
#include "keyword_checks.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "word_extract_steps.h"

namespace {


template <class T>
bool append(T**& list, int32_t& count, T* entry) {
    T** grown = LS_ALLOC(T*, size_t(count) + 1);
    if (!grown) return false;
    if (list && count > 0) std::copy(list, list + count, grown);
    grown[count] = entry;
    LS_FREE(list);
    list = grown;
    count += 1;
    return true;
}

}  // namespace

ocr_status ls_keyword_pass_v1(const ocr_document_input* input, const void* params, ocr_document_structure* document,
                              ls_params_v1* record, ls_state* state, ext_keyword_set** sets, int32_t* counts,
                              int32_t index, int32_t class_count) {
    if (!document || !sets || !counts || index < 1) return 0x10000u;
    const ls_word_extract_steps& w = ls_word_extract();
    const int32_t first = int32_t(document->char_count);
    ocr_document_structure* doc = document;
    if (ocr_status st = w.ext_makeresult(input, params, &doc, nullptr, nullptr, 1)) return st;
    const ocr_bitmap_image* image = input ? input->image : nullptr;
    const ocr_rect page = image ? ocr_rect{image->start_x, image->start_y, image->end_x, image->end_y} : ocr_rect{};
    ext_keyword_set* selected = sets[index - 1];
    const int32_t n = counts[index - 1] + class_count;
    if (ocr_status st = w.extract_word(image ? image->resolution : 0, &page, nullptr, doc, selected, n, first))
        return st;
    w.ext_cut_chars(doc, selected, n, first);
    return ls_extend_wildcards_v1(doc, record, state, selected, n);
}

ocr_status ls_reset_conversion(const ls_meta_logical_structure*, ls_state*, ls_conversion* conversion) {
    if (!conversion || !conversion->nodes) return 0;
    for (int32_t i = 0; i < conversion->node_count; ++i) {
        ls_conv_node* n = conversion->nodes[i];
        if (!n) continue;
        ls_set_state& s = n->state;
        s.decided = 0;
        LS_FREE(s.item_bookings);
        LS_FREE(s.data_bookings);
        s.item_bookings = s.data_bookings = nullptr;
        s.item_booking_count = s.data_booking_count = 0;
        s.chosen_set = nullptr;
        for (int32_t l = 0; n->levels && l < n->level_count; ++l) {
            ls_set_level* level = n->levels[l];
            for (int32_t p = 0; level && level->pairs && p < level->pair_count; ++p) {
                ls_set_pair* pair = level->pairs[p];
                for (int32_t m = 0; pair && pair->members && m < pair->member_count; ++m)
                    if (ls_set_member* member = pair->members[m]) member->cost = 1000000.0f, member->booked = 0;
            }
        }
    }
    return 0;
}

ocr_status ls_keywords_add_caller_areas(const ocr_document_structure* doc, const ls_meta_logical_structure* meta,
                                        ls_node_keywords* lists, const ocr_rect* areas, int32_t count) {
    if (!meta || !meta->nodes || !lists || !areas) return 0;
    for (int32_t i = 0; i < meta->node_count; ++i) {
        const ls_meta_node* node = meta->nodes[i];
        ls_node_keywords& l = lists[i];
        if (!node || node->kind != 0 || node->type != 1 || l.data_group_count <= 0 || !l.data_groups) continue;
        for (int32_t a = 0; a < count; ++a) {
            ocr_rect area = areas[a];
            const ocr_doc_block** found = nullptr;
            int32_t n = 0;
            if (ocr_status st = ls_find_overlapping_areas(doc, &area, &found, &n)) return st;
            LS_FREE(found);
            ls_keyword* k = LS_ALLOC(ls_keyword, 1);
            if (!k) return 0x10001u;
            k->area = k->e_area = area;
            k->rate = 10000.0f;
            k->cell_no = n;
            k->area_count = n;
            k->no_area = n == 0 ? 1 : 0;
            k->origin = 2;
            ls_keyword_group* g = l.data_groups[0];
            k->data_group = g;
            if (!append(g->keywords, g->keyword_count, k)) {
                LS_FREE(k);
                return 0x10001u;
            }
            if (!append(l.keywords, l.keyword_count, k)) {
                g->keywords[--g->keyword_count] = nullptr;
                LS_FREE(k);
                return 0x10001u;
            }
            for (int32_t j = 0; l.keywords && j < l.keyword_count; ++j) {
                ls_keyword* other = l.keywords[j];
                if (!other || other->origin == 2) continue;
                uint16_t share = 0, of_area = 0;
                ls_rect_shares(other->area, area, &share, &of_area);
                if (share > 850) other->flags |= 0x80u;
            }
        }
    }
    return 0;
}

ocr_status ls_flag_covered_keywords(const ls_logical_tree* tree, const ls_meta_logical_structure* meta,
                                    ls_node_keywords* lists) {
    if (!tree || !tree->nodes || !meta || !lists) return 0;
    const uint32_t n = std::min<uint32_t>(tree->node_count, uint32_t(std::max(meta->node_count, 0)));
    for (uint32_t i = 0; i < n; ++i) {
        const ls_logical_node* node = tree->nodes[i];
        if (!node || node->rerecognize != 1) continue;
        const ls_node_keywords& l = lists[i];
        for (int32_t k = 0; l.keywords && k < l.keyword_count; ++k) {
            ls_keyword* kw = l.keywords[k];
            if (!kw) continue;
            uint16_t sum = 0;
            // The node's records: those it is connected to, else its first candidate's.
            ls_char_info* const* records = node->connected;
            uint32_t count = node->connected_count;
            if (!records && node->candidates && node->candidate_count > 0 && node->candidates[0])
                records = node->candidates[0]->chars, count = uint32_t(std::max(node->candidates[0]->char_count, 0));
            for (uint32_t r = 0; records && r < count; ++r) {
                const ls_char_info* info = records[r];
                if (!info) continue;
                uint16_t share = 0, other = 0;
                ls_rect_shares(kw->area, ocr_rect{info->left, info->top, info->right, info->bottom}, &share, &other);
                sum = uint16_t(sum + share);
            }
            if (sum > 500) kw->flags |= 0x1000u;
        }
    }
    return 0;
}

namespace {

void free_labels(ext_data_label*& labels, int32_t& count) {
    for (int32_t l = 0; labels && l < count; ++l) {
        LS_FREE(labels[l].text);
        LS_FREE(labels[l].categories);
        LS_FREE(labels[l].codes);
    }
    LS_FREE(labels);
    labels = nullptr;
    count = 0;
}

void free_ex_extracts(ext_ex_extract_info*& infos, int32_t& count) {
    for (int32_t i = 0; infos && i < count; ++i) {
        LS_FREE(infos[i].chars);
        LS_FREE(infos[i].marks_a);
        LS_FREE(infos[i].marks_b);
    }
    LS_FREE(infos);
    infos = nullptr;
    count = 0;
}

// Version-1 extracts borrow the document's characters: only the pointer block goes.
void free_v1_extracts(ext_word_extract*& infos, int32_t& count) {
    for (int32_t i = 0; infos && i < count; ++i) {
        LS_FREE(infos[i].chars);
        LS_FREE(infos[i].char_values);
        LS_FREE(infos[i].marks_a);
        LS_FREE(infos[i].marks_b);
    }
    LS_FREE(infos);
    infos = nullptr;
    count = 0;
}

}  // namespace

ocr_status ls_free_keyword_sets(ext_ex_keyword_set* sets, int32_t count) {
    for (int32_t s = 0; sets && s < count; ++s) {
        ext_ex_keyword_set& set = sets[s];
        for (int32_t i = 0; set.items && i < set.item_count; ++i) {
            LS_FREE(set.items[i].keyword);
            free_ex_extracts(set.items[i].extract_infos, set.items[i].extract_info_count);
        }
        LS_FREE(set.items);
        for (int32_t i = 0; set.data && i < set.data_count; ++i) {
            free_labels(set.data[i].labels, set.data[i].label_count);
            free_ex_extracts(set.data[i].extract_infos, set.data[i].extract_info_count);
        }
        LS_FREE(set.data);
        set = ext_ex_keyword_set{};
    }
    return 0;
}

ocr_status ls_free_data_extracts(ext_ex_data_entry* entries, int32_t count) {
    for (int32_t i = 0; entries && i < count; ++i) free_ex_extracts(entries[i].extract_infos, entries[i].extract_info_count);
    return 0;
}

ocr_status ls_ext_free_keyword_sets(ext_keyword_set* sets, int32_t count) {
    for (int32_t s = 0; sets && s < count; ++s) {
        ext_keyword_set& set = sets[s];
        for (int32_t i = 0; set.items && i < set.item_count; ++i) {
            LS_FREE(set.items[i].keyword);
            free_v1_extracts(set.items[i].extract_infos, set.items[i].extract_info_count);
        }
        LS_FREE(set.items);
        for (int32_t i = 0; set.data && i < set.data_count; ++i) {
            free_labels(set.data[i].labels, set.data[i].label_count);
            free_v1_extracts(set.data[i].extract_infos, set.data[i].extract_info_count);
        }
        LS_FREE(set.data);
        set = ext_keyword_set{};
    }
    return 0;
}
