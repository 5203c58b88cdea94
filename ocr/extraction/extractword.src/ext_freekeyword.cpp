/*
 * Releases keyword sets with their items, data entries, labels and occurrences. ext_freekeyword
 * calls ext_freecharinfo first in each set, because that walks the occurrence arrays which
 * ext_freeitem and ext_freedata then free. The top arrays are passed by value, so a caller must
 * drop its own pointer to them afterwards.
 */
#include "extractword.src/extractword.h"

namespace {

// Frees the two per-position arrays of each occurrence, not the character records one by one. The
// pointers become null because the occurrences themselves live on until free_extracts.
void free_char_lists(ext_extract_info* infos, int32_t count) {
    for (int32_t i = 0; infos && i < count; ++i) {
        EXT_FREE(infos[i].chars);
        EXT_FREE(infos[i].char_values);
        infos[i].chars = nullptr;
        infos[i].char_values = nullptr;
    }
}

// The flag lists of the extracts, then the extract array.
void free_extracts(ext_extract_info** infos, int32_t* count) {
    // chars and char_values are not freed here, so whoever calls ext_freeitem or ext_freedata
    // directly must run ext_freecharinfo before it, or the last pointers to them are lost.
    for (int32_t i = 0; *infos && i < *count; ++i) {
        ext_extract_info& e = (*infos)[i];
        EXT_FREE(e.marks_a);
        EXT_FREE(e.marks_b);
        e.marks_a = e.marks_b = nullptr;
        e.mark_a_count = e.mark_b_count = 0;
    }
    EXT_FREE(*infos);
    *infos = nullptr;
    *count = 0;
}

}  // namespace

// Leaves the occurrences in place with their areas and rates; only their character lists go.
ocr_status ext_freecharinfo(ext_item_entry* items, int32_t item_count, ext_data_entry* data, int32_t data_count) {
    for (int32_t i = 0; items && i < item_count; ++i) free_char_lists(items[i].extract_infos, items[i].extract_info_count);
    for (int32_t i = 0; data && i < data_count; ++i) free_char_lists(data[i].extract_infos, data[i].extract_info_count);
    return kExtOk;
}

ocr_status ext_freeitem(ext_item_entry* items, int32_t item_count) {
    if (!items) return kExtOk;
    for (int32_t i = 0; i < item_count; ++i) {
        EXT_FREE(items[i].keyword);
        items[i].keyword = nullptr;
        free_extracts(&items[i].extract_infos, &items[i].extract_info_count);
    }
    EXT_FREE(items);
    return kExtOk;
}

ocr_status ext_freedata(ext_data_entry* data, int32_t data_count) {
    if (!data) return kExtOk;
    for (int32_t i = 0; i < data_count; ++i) {
        ext_data_entry& d = data[i];
        // The test on labels covers an entry that has a label count but no label array.
        for (int32_t l = 0; d.labels && l < d.label_count; ++l) {
            ext_data_label& label = d.labels[l];
            EXT_FREE(label.text);
            EXT_FREE(label.categories);
            EXT_FREE(label.codes);
            label.text = nullptr;
            label.categories = nullptr;
            label.codes = nullptr;
            label.category_count = label.code_count = 0;
        }
        EXT_FREE(d.labels);
        d.labels = nullptr;
        d.label_count = 0;
        free_extracts(&d.extract_infos, &d.extract_info_count);
    }
    EXT_FREE(data);
    return kExtOk;
}

ocr_status ext_freekeyword(ext_keyword_set* sets, int32_t count) {
    if (!sets) return kExtOk;
    for (int32_t i = 0; i < count; ++i) {
        ext_keyword_set& s = sets[i];
        ext_freecharinfo(s.items, s.item_count, s.data, s.data_count);
        ext_freeitem(s.items, s.item_count);
        ext_freedata(s.data, s.data_count);
        s.items = nullptr;
        s.data = nullptr;
        s.item_count = s.data_count = 0;
    }
    EXT_FREE(sets);
    return kExtOk;
}
