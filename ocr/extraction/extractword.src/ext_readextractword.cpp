// The two formats of the extract-word definition files. Characters are decoded as code page
// 932 whatever the host's locale: the locale is never read or changed.
#include <string.h>

#include "extractword.src/extractword.h"

namespace {

using extfile::copy_token;
using extfile::first_code;
using extfile::leading_count;
using extfile::parse_int;

using File = extfile::line_file;

// A counted line's number: 0x10000 at end of file or above the limit; a negative count
// reads nothing.
ocr_status read_count(File& file, int32_t* n) {
    if (!file.data()) return kExtFailed;
    *n = leading_count(file.line);
    // The limit is tested before the value leaves here, because callers size their arrays and
    // loops by it.
    if (*n > kExtMaxCount) return kExtFailed;
    if (*n < 0) *n = 0;
    return kExtOk;
}

// The switches of a set's flag lines.
struct Flags {
    // All start at 0, so a switch that the set never mentions stays off.
    int32_t in_cell = 0, vertical = 0, multiple = 0, merge = 0;
};

// The state is the fourth character of the token: "cel1" is on, while "cel0" and a bare "cel" are
// not.
bool switched_on(const char* token, size_t n) { return n >= 4 && token[3] == '1'; }

// For the three switches only a '1' has an effect, so a later "cel0" does not undo an earlier
// "cel1"; a "mrg" line replaces the merge value each time. Unknown names and tokens under three
// characters are ignored.
void take_flag(const char* line, Flags* flags) {
    size_t n = 0;
    const char* t = extfile::token(line, &n);
    if (n < 3) return;
    if (!strncmp(t, "cel", 3)) {
        if (switched_on(t, n)) flags->in_cell = 1;
    } else if (!strncmp(t, "tat", 3)) {
        if (switched_on(t, n)) flags->vertical = 1;
    } else if (!strncmp(t, "mrg", 3)) {
        flags->merge = strlen(line) > 3 ? parse_int(line + 3) : 0;
    } else if (!strncmp(t, "mlt", 3)) {
        if (switched_on(t, n)) flags->multiple = 1;
    }
}

ocr_status read_flags(File& file, Flags* flags) {
    int32_t n = 0;
    if (ocr_status s = read_count(file, &n)) return s;
    // Each counted line is consumed, even one that take_flag ignores, since the next block starts
    // right after the last of them.
    for (int32_t i = 0; i < n; ++i) {
        if (!file.plain()) return kExtFailed;
        take_flag(file.line, flags);
    }
    return kExtOk;
}

const struct {
    const char* name;
    uint8_t code;
} kKinds[] = {{"num", EXT_KIND_NUM}, {"alp", EXT_KIND_ALP}, {"per", EXT_KIND_PER}, {"hyp", EXT_KIND_HYP},
              {"hrg", EXT_KIND_HRG}, {"ktk", EXT_KIND_KTK}, {"kji", EXT_KIND_KJI}, {"all", EXT_KIND_ALL}};

// Applies one kind line to the labels.
void take_kind(const char* line, ext_data_label** labels, int32_t label_count) {
    size_t n = 0;
    const char* t = extfile::token(line, &n);
    if (n < 3) return;
    if (!strncmp(t, "min", 3) || !strncmp(t, "max", 3)) {
        // The number is parsed from what follows the three letters and goes to every label passed
        // in; the second letter tells "min" from "max".
        const int32_t value = parse_int(t + 3);
        for (int32_t i = 0; i < label_count; ++i)
            (t[1] == 'i' ? labels[i]->min_length : labels[i]->max_length) = value;
        return;
    }
    for (const auto& k : kKinds)
        if (!strncmp(t, k.name, 3)) {
            // A kind that is not switched on adds no code, though its line still uses up one of
            // the block's count.
            if (!switched_on(t, n)) return;
            // One line adds at most one code to a label, so the room for n codes made by
            // read_kinds is enough. A repeated kind is added again.
            for (int32_t i = 0; i < label_count; ++i)
                if (labels[i]->categories) labels[i]->categories[labels[i]->category_count++] = k.code;
            return;
        }
}

// A kind block for the labels: the count, room for that many codes in each label, the
// length bounds from 1 and -1, then the kind lines.
ocr_status read_kinds(File& file, ext_data_label** labels, int32_t label_count) {
    int32_t n = 0;
    if (ocr_status s = read_count(file, &n)) return s;
    // The bounds are reset even when the count is 0, and before the lines that may override them.
    // Each label gets an array of its own.
    for (int32_t i = 0; i < label_count; ++i) {
        labels[i]->min_length = 1;
        labels[i]->max_length = -1;
        if (n > 0 && !(labels[i]->categories = EXT_ALLOC(BYTE, n))) return kExtNoMemory;
    }
    for (int32_t k = 0; k < n; ++k) {
        if (!file.plain()) return kExtFailed;
        take_kind(file.line, labels, label_count);
    }
    // The lower bound is raised to 1 only after the last line, because a "min" line may have given
    // 0 or less. The upper bound is left as read.
    for (int32_t i = 0; i < label_count; ++i)
        if (labels[i]->min_length < 1) labels[i]->min_length = 1;
    return kExtOk;
}

// A character block for the labels.
ocr_status read_chars(File& file, ext_data_label** labels, int32_t label_count) {
    int32_t n = 0;
    if (ocr_status s = read_count(file, &n)) return s;
    for (int32_t i = 0; i < label_count; ++i)
        if (n > 0 && !(labels[i]->codes = EXT_ALLOC(uint16_t, n))) return kExtNoMemory;
    for (int32_t k = 0; k < n; ++k) {
        if (!file.plain()) return kExtFailed;
        uint16_t code = first_code(file.line);
        // The asterisk, 0x2A, stays in its half-width form; other codes are widened before they
        // are stored.
        if (code != 0x2A) code = ext_to_zenkaku(code);
        // A code of 0 is dropped, so code_count may end below n: 5 lines of which 2 give 0 leave a
        // count of 3 in an array of 5.
        if (code == 0) continue;
        for (int32_t i = 0; i < label_count; ++i)
            if (labels[i]->codes) labels[i]->codes[labels[i]->code_count++] = code;
    }
    return kExtOk;
}

// The item count and its keyword lines.
ocr_status read_items(File& file, ext_keyword_set* set) {
    int32_t n = 0;
    if (ocr_status s = read_count(file, &n)) return s;
    if (n == 0) return kExtOk;
    if (!(set->items = EXT_ALLOC(ext_item_entry, n))) return kExtNoMemory;
    // The count is set as soon as the array exists, so a failure further down leaves a set whose
    // count and array agree.
    set->item_count = n;
    for (int32_t i = 0; i < n; ++i) {
        if (!file.plain()) return kExtFailed;
        if (!(set->items[i].keyword = copy_token(file.line))) return kExtNoMemory;
    }
    return kExtOk;
}

// n data entries, each with one label whose text is the next plain line.
ocr_status read_single_labels(File& file, ext_keyword_set* set, int32_t n) {
    if (n == 0) return kExtOk;
    if (!(set->data = EXT_ALLOC(ext_data_entry, n))) return kExtNoMemory;
    set->data_count = n;
    // The labels of all entries are made, with their bounds, before the first text is read, so a
    // file that ends early still leaves one label in each entry.
    for (int32_t i = 0; i < n; ++i) {
        ext_data_entry& d = set->data[i];
        if (!(d.labels = EXT_ALLOC(ext_data_label, 1))) return kExtNoMemory;
        d.label_count = 1;
        d.labels[0].min_length = 1;
        d.labels[0].max_length = -1;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (!file.plain()) return kExtFailed;
        if (!(set->data[i].labels[0].text = copy_token(file.line))) return kExtNoMemory;
    }
    return kExtOk;
}

// Loops over the set's present counts, so it must run after the item and data arrays exist. All
// entries of the set get the same flags; the match thresholds do not come from the file but are
// fixed at 1000 and 500 per mille, that is 100% and 50%.
void apply_flags(ext_keyword_set* set, const Flags& flags) {
    for (int32_t i = 0; i < set->item_count; ++i) {
        ext_item_entry& it = set->items[i];
        it.vertical = flags.vertical;
        it.multiple = flags.multiple;
        it.consistency_permille = 1000;
        it.min_match_permille = 500;
    }
    for (int32_t i = 0; i < set->data_count; ++i) {
        ext_data_entry& d = set->data[i];
        d.in_cell = flags.in_cell;
        d.merge_distance = flags.merge;
        d.min_match_permille = 500;
    }
}

// The first label of every data entry of the set; labels[] holds data_count entries.
struct LabelList {
    // Owns the pointer array only, which the destructor releases on each return path; the labels
    // themselves belong to the set.
    ext_data_label** labels = nullptr;
    ~LabelList() { EXT_FREE(labels); }
};

// Each data entry must already have a label, as read_single_labels provides. A set without data
// gives a null list and a count of 0.
ocr_status first_labels(ext_keyword_set* set, LabelList* list, int32_t* count) {
    *count = 0;
    if (set->data_count == 0) return kExtOk;
    if (!(list->labels = EXT_ALLOC(ext_data_label*, set->data_count))) return kExtNoMemory;
    for (int32_t i = 0; i < set->data_count; ++i) list->labels[(*count)++] = &set->data[i].labels[0];
    return kExtOk;
}

// The order of the reads is the file format: header, items, data texts, flags, kinds, characters.
// The one kind block and one character block apply to all labels of the set.
ocr_status read_set_v1(File& file, ext_keyword_set* set) {
    if (!file.data()) return kExtFailed;  // the set's header
    if (ocr_status s = read_items(file, set)) return s;
    int32_t d = 0;
    if (ocr_status s = read_count(file, &d)) return s;
    if (ocr_status s = read_single_labels(file, set, d)) return s;
    Flags flags;
    if (ocr_status s = read_flags(file, &flags)) return s;
    apply_flags(set, flags);
    LabelList list;
    int32_t n = 0;
    if (ocr_status s = first_labels(set, &list, &n)) return s;
    // Without data entries n is 0, yet both blocks are still read, which moves the file on to the
    // next set's header.
    if (ocr_status s = read_kinds(file, list.labels, n)) return s;
    return read_chars(file, list.labels, n);
}

// Copies the kinds, bounds and characters of one label to another, in arrays of its own.
ocr_status copy_label_classes(const ext_data_label& from, ext_data_label* to) {
    // The text is not copied, as the target already has its own. Empty arrays are skipped and
    // leave the target's pointer and count as they were.
    to->min_length = from.min_length;
    to->max_length = from.max_length;
    if (from.categories && from.category_count > 0) {
        if (!(to->categories = EXT_ALLOC(BYTE, from.category_count))) return kExtNoMemory;
        memcpy(to->categories, from.categories, size_t(from.category_count));
        to->category_count = from.category_count;
    }
    if (from.codes && from.code_count > 0) {
        if (!(to->codes = EXT_ALLOC(uint16_t, from.code_count))) return kExtNoMemory;
        memcpy(to->codes, from.codes, sizeof(uint16_t) * size_t(from.code_count));
        to->code_count = from.code_count;
    }
    return kExtOk;
}

// A kind and a character block read into a scratch label and released.
ocr_status skip_blocks(File& file) {
    // The empty braces give null arrays and zero counts, which the two readers need because they
    // append at the current count.
    ext_data_label scratch{};
    ext_data_label* one = &scratch;
    ocr_status s = read_kinds(file, &one, 1);
    if (s == kExtOk) s = read_chars(file, &one, 1);
    // Released whatever the status, since a read that fails part way may already have allocated
    // either array.
    EXT_FREE(scratch.categories);
    EXT_FREE(scratch.codes);
    return s;
}

// In this version the flags come before the data line, and an 'h' on the data line selects entries
// with several labels each.
ocr_status read_set_v2(File& file, ext_keyword_set* set) {
    if (!file.data()) return kExtFailed;  // the set's header
    if (ocr_status s = read_items(file, set)) return s;
    Flags flags;
    if (ocr_status s = read_flags(file, &flags)) return s;
    if (!file.data()) return kExtFailed;  // the data line
    const bool hierarchical = file.line[0] == 'h' || file.line[0] == 'H';
    // The letter is stepped over before the number is read: "h3" gives 3 hierarchical entries, "3"
    // gives 3 flat ones.
    int32_t n = leading_count(file.line + (hierarchical ? 1 : 0));
    if (n > kExtMaxCount) return kExtFailed;
    if (n < 0) n = 0;
    // A kind and a character block follow even when there is no data; they must be consumed or the
    // next set would start in the middle of them.
    if (n == 0) {
        apply_flags(set, flags);
        return skip_blocks(file);
    }
    if (!hierarchical) {
        if (ocr_status s = read_single_labels(file, set, n)) return s;
        apply_flags(set, flags);
        // The flat layout has one kind block and one character block for the whole set. They are
        // read into the first label and then copied to the others, so that no two labels share an
        // array.
        ext_data_label* first = &set->data[0].labels[0];
        if (ocr_status s = read_kinds(file, &first, 1)) return s;
        if (ocr_status s = read_chars(file, &first, 1)) return s;
        for (int32_t i = 1; i < n; ++i)
            if (ocr_status s = copy_label_classes(*first, &set->data[i].labels[0])) return s;
        return kExtOk;
    }
    if (!(set->data = EXT_ALLOC(ext_data_entry, n))) return kExtNoMemory;
    set->data_count = n;
    // The flags touch only the entries, not their labels, so they can be applied as soon as the
    // data array exists.
    apply_flags(set, flags);
    for (int32_t i = 0; i < n; ++i) {
        ext_data_entry& d = set->data[i];
        int32_t labels = 0;
        if (ocr_status s = read_count(file, &labels)) return s;
        // Such an entry keeps its place in the data array with no labels, and no blocks are read
        // for it.
        if (labels == 0) continue;
        if (!(d.labels = EXT_ALLOC(ext_data_label, labels))) return kExtNoMemory;
        d.label_count = labels;
        for (int32_t l = 0; l < labels; ++l) {
            ext_data_label* label = &d.labels[l];
            label->min_length = 1;
            label->max_length = -1;
            if (!file.plain()) return kExtFailed;
            if (!(label->text = copy_token(file.line))) return kExtNoMemory;
            // Each label's text is followed by its own two blocks, so they are read inside the
            // loop, one label at a time.
            if (ocr_status s = read_kinds(file, &label, 1)) return s;
            if (ocr_status s = read_chars(file, &label, 1)) return s;
        }
    }
    return kExtOk;
}

// The set count and the array, handed out at once so that the caller can release it.
ocr_status make_sets(File& file, ext_keyword_set** sets, int32_t* count) {
    if (!file.data()) return kExtFailed;
    const int32_t n = leading_count(file.line);
    // Unlike the counts inside a set, a set count of 0 or less is a failure.
    if (n < 1 || n > kExtMaxCount) return kExtFailed;
    if (!(*sets = EXT_ALLOC(ext_keyword_set, n))) return kExtNoMemory;
    *count = n;
    return kExtOk;
}

}  // namespace

// The first data line decides the format: a 'V' line must give version 2, and anything else is
// taken as the set count of a version-1 file. After a failure inside a set, the array and count
// stay with the caller, who has to release them.
ocr_status ext_readextractword(const char* path, ext_keyword_set** sets, int32_t* count) {
    if (!sets || !count) return kExtFailed;
    *sets = nullptr;
    *count = 0;
    int32_t version = 0;
    {
        File file(path);
        if (!file.f || !file.data()) return kExtFailed;
        if (file.line[0] == 'V' || file.line[0] == 'v') {
            version = parse_int(file.line + 1);
            if (version != 2) return kExtFailed;
        } else {
            // The line already read is the set count here, so make_sets, which reads a further
            // line, cannot be used.
            const int32_t n = leading_count(file.line);
            if (n < 1 || n > kExtMaxCount) return kExtFailed;
            if (!(*sets = EXT_ALLOC(ext_keyword_set, n))) return kExtNoMemory;
            *count = n;
            for (int32_t i = 0; i < n; ++i)
                if (ocr_status s = read_set_v1(file, &(*sets)[i])) return s;
            return kExtOk;
        }
    }
    // The second reader opens the path anew and checks the version line itself; the first File has
    // gone out of scope by now.
    return ext_readextractwordv2(path, sets, count);
}

// Can also be called directly: it clears the outputs itself and fails on a file without a
// version-2 line.
ocr_status ext_readextractwordv2(const char* path, ext_keyword_set** sets, int32_t* count) {
    if (!sets || !count) return kExtFailed;
    *sets = nullptr;
    *count = 0;
    File file(path);
    if (!file.f || !file.data()) return kExtFailed;
    if ((file.line[0] != 'V' && file.line[0] != 'v') || parse_int(file.line + 1) != 2) return kExtFailed;
    if (ocr_status s = make_sets(file, sets, count)) return s;
    for (int32_t i = 0; i < *count; ++i)
        if (ocr_status s = read_set_v2(file, &(*sets)[i])) return s;
    return kExtOk;
}
