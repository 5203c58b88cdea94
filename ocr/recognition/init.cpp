// Loading of the recognition dictionaries at engine initialisation.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_dictionaries.h"
#include "win32/paths.h"

namespace {

// The position of a key here is the row of ranges that parse_management fills, and
// init_load_dictionaries copies row r to category_ranges[r + 1]. Reordering the names would
// therefore move ranges to other slots.
const char* const kRangeKeys[OCR_RANGE_KEYS] = {
    "YOKO_ALL",     "TATE_ALL",    "SYMBOL_F",    "HIRAGANA_F",  "KATAKANA_F", "SYMBOL_COM_F", "NUM_F",
    "ALPH_UPPERF",  "ALPH_LOWERF", "HIRAGANA_COMF", "KATAKANA_COMF", "KANJI",  "SYMBOL_H",     "NUMH",
    "ALPH_UPPERH",  "ALPH_LOWERH", "HIRAGANA_H",  "KATAKANA_H",  "SYMBOL_T",   "HIRAGANA_T",   "KATAKANA_T",
    "RESERVE1",     "RESERVE2",    "RESERVE3",    "KANJI2"};

FILE* open_file(const char* path) {
    if (!path) return nullptr;
    return fopen(plat::map_path(std::string(path)).c_str(), "rb");
}

// Short read: 5 when the stream reports an error, 6 at its end.
int short_read(FILE* f) { return ferror(f) ? 5 : 6; }

bool read_exact(FILE* f, void* to, size_t n) { return fread(to, 1, n, f) == n; }

// The value is cut to 16 bits, so "65537" becomes 1, and text without leading digits gives 0.
uint16_t decimal(const char* s) { return static_cast<uint16_t>(atoi(s)); }

// The first word of the first line must equal the header; up to OCR_MAX_KEY_LINES lines of a key
// and its decimal values follow. A key not in kRangeKeys is ignored but still needs two values.
// When a key is repeated, its last line wins.
int parse_management(FILE* f, const char* header, ocr_management_block* b) {
    char line[512];
    if (!fgets(line, sizeof line, f)) return short_read(f);
    char word[512];
    if (sscanf(line, "%511s", word) != 1 || strcmp(word, header) != 0) return 6;
    for (int n = 0; n < OCR_MAX_KEY_LINES; ++n) {
        if (!fgets(line, sizeof line, f)) {
            if (ferror(f)) return 5;
            break;
        }
        char* save = nullptr;
        // The delimiters here leave out the line end, so a blank line yields "\n" as its key,
        // finds no first value and fails with 6.
        char* key = strtok_r(line, " \t", &save);
        char* first = key ? strtok_r(nullptr, " \t\r\n", &save) : nullptr;
        if (!first) return 6;
        if (strcmp(key, "MOJI_NUM") == 0) {
            // This line may come before or after the ranges, as they are checked against the count
            // only after the loop. Without it the count stays 0 from the calloc and any nonzero
            // range is refused.
            b->count = decimal(first);
            continue;
        }
        char* second = strtok_r(nullptr, " \t\r\n", &save);
        if (!second) return 6;
        for (int k = 0; k < OCR_RANGE_KEYS; ++k)
            if (strcmp(key, kRangeKeys[k]) == 0) {
                b->ranges[k][0] = decimal(first);
                b->ranges[k][1] = decimal(second);
            }
    }
    // A range past the dictionary's records would index beyond its templates.
    for (const auto& r : b->ranges)
        if (r[0] > b->count || r[1] > b->count) return 6;
    return 0;
}

// Leaves the stream at its start, because load reads the header from there next. Returns -1 when
// seeking or telling fails.
long file_size(FILE* f) {
    if (fseek(f, 0, SEEK_END) != 0) return -1;
    long size = ftell(f);
    if (fseek(f, 0, SEEK_SET) != 0) return -1;
    return size;
}

// Also runs on tables that load left half filled. The masks and management blocks are not touched,
// so the mask sets need their own calls.
void free_tables(ocr_dictionary_tables* t) {
    if (t->record_index) {
        // The count must still be the one record_index was allocated with. Entries that load never
        // reached are null from the calloc.
        for (uint32_t i = 0; i < t->blocks[0].count; ++i) ocr_mem_free(t->record_index[i], OCR_MEM_HERE);
        ocr_mem_free(t->record_index, OCR_MEM_HERE);
    }
    ocr_mem_free(t->popcount, OCR_MEM_HERE);
    ocr_mem_free(t->codes, OCR_MEM_HERE);
    ocr_mem_aligned_free(t->reduced, OCR_MEM_HERE);
    ocr_mem_aligned_free(t->features, OCR_MEM_HERE);
    fastdetailmatch_free(&t->fast);
    ocr_mem_free(t->record_buffer, OCR_MEM_HERE);
    ocr_mem_free(t->reduction, OCR_MEM_HERE);
    t->record_index = nullptr;
    t->popcount = nullptr;
    t->popcount_ready = 0;
    t->codes = nullptr;
    t->reduced = nullptr;
    t->features = nullptr;
    t->record_buffer = nullptr;
    t->reduction = nullptr;
    t->reduction_ready = 0;
    t->category_count = 0;
}

// Both mask sets share one counts array, so counts[d] must stay unchanged until both sets have
// been freed.
void free_mask_set(uint32_t** (&set)[OCR_MASK_BLOCKS], const uint16_t* counts) {
    for (int d = 0; d < OCR_MASK_BLOCKS; ++d) {
        if (!set[d]) continue;
        for (int m = 0; m < counts[d]; ++m) ocr_mem_free(set[d][m], OCR_MEM_HERE);
        ocr_mem_free(set[d], OCR_MEM_HERE);
        set[d] = nullptr;
    }
}

// Reads one set of `count` masks of W words; 0, 1, 5 or 6.
int read_masks(FILE* f, uint32_t*** out, uint16_t count, uint32_t words) {
    *out = static_cast<uint32_t**>(ocr_mem_calloc(count, sizeof(uint32_t*), OCR_MEM_HERE));
    if (!*out) return 1;
    for (int m = 0; m < count; ++m) {
        uint32_t* mask = static_cast<uint32_t*>(ocr_mem_calloc(words, 4, OCR_MEM_HERE));
        if (!mask) return 1;
        (*out)[m] = mask;
        // The mask is already stored in the array, so after a short read free_mask_set can still
        // find and release it.
        if (!read_exact(f, mask, size_t(words) * 4)) return short_read(f);
    }
    return 0;
}

// Each block is a pair of 16-bit values, words per mask and step, followed by all its mask_h masks
// and then all its mask_v masks. category_count must be set beforehand.
int read_mask_file(FILE* f, ocr_dictionary_tables* t) {
    // Rounds up to whole 32-bit words: 33 categories need 2 words, 32 need 1.
    const uint32_t needed = (t->category_count + 31) / 32;
    for (int d = 0; d < OCR_MASK_BLOCKS; ++d) {
        uint16_t wq[2];
        if (!read_exact(f, wq, sizeof wq)) return short_read(f);
        // The classifier indexes masks by (v + 128) / 2 over one W for all blocks: any other
        // step or width would read past the masks.
        if (wq[1] != 2 || wq[0] < needed || (d > 0 && wq[0] != t->mask_words)) return 6;
        t->mask_words = wq[0];
        t->mask_step = wq[1];
        // With the step held to 2 this is 128, matching indexes 0 to 127 for v from -128 to 127.
        // It is stored before the masks are read because free_mask_set relies on it after a
        // failure.
        t->mask_counts[d] = uint16_t(256 / wq[1]);
        if (int rc = read_masks(f, &t->mask_h[d], t->mask_counts[d], t->mask_words)) return rc;
        if (int rc = read_masks(f, &t->mask_v[d], t->mask_counts[d], t->mask_words)) return rc;
    }
    return 0;
}

// Closes whatever was opened on every return path of load. Slots use the same numbers as the
// paths.
struct open_files {
    FILE* f[8] = {};
    ~open_files() {
        for (FILE*& x : f)
            if (x) fclose(x);
    }
};

// Paths 3, 5 and 7 are the management files, 2, 4 and 6 the dictionaries selected by mask bits 0
// to 2, and 0 and 1 the optional reduction table and masks. Returns 0, 1 for no memory, 4 for a
// file that won't open, 5 for a read error, 6 for bad content, or the code of
// reduction_load_table. After a failure the caller must release what t holds.
int load(const char* const paths[8], unsigned mask, ocr_dictionary_set* set, ocr_dictionary_tables* t) {
    open_files files;
    static const char* const kManagementHeaders[3] = {"BASICKANRIFILE", "USERKANRIFILE", "USERKANRIFILE"};
    for (int k = 0; k < 3; ++k)
        if (!(files.f[3 + 2 * k] = open_file(paths[3 + 2 * k]))) return 4;
    for (int k = 0; k < 3; ++k)
        if (int rc = parse_management(files.f[3 + 2 * k], kManagementHeaders[k], &t->blocks[k])) return rc;

    if (paths[0]) {
        if (int rc = reduction_load_table(paths[0], set)) return rc;
        t->reduction_ready = 1;
    }
    const uint32_t counts[3] = {t->blocks[0].count, t->blocks[1].count, t->blocks[2].count};
    // Dictionaries left out by the mask are counted too, so their rows exist and stay zero.
    const uint32_t n = counts[0] + counts[1] + counts[2];
    t->category_count = n;
    // A count of 0 still requests one element, so a null result can be taken as lack of memory.
    t->codes = static_cast<uint16_t*>(ocr_mem_calloc(n ? n : 1, 2, OCR_MEM_HERE));
    t->reduced = static_cast<int8_t*>(ocr_mem_aligned_calloc(n ? n : 1, OCR_REDUCED_DIMS, 16, OCR_MEM_HERE));
    t->features = static_cast<uint8_t*>(ocr_mem_aligned_calloc(n ? n : 1, OCR_FEATURE_DIMS, 16, OCR_MEM_HERE));
    t->record_buffer = static_cast<uint8_t*>(ocr_mem_malloc(OCR_DIC_RECORD_BYTES, OCR_MEM_HERE));
    if (!t->codes || !t->reduced || !t->features || !t->record_buffer) return 1;

    for (int k = 0; k < 3; ++k)
        if ((mask >> k) & 1)
            if (!(files.f[2 + 2 * k] = open_file(paths[2 + 2 * k]))) return 4;
    for (int k = 0; k < 3; ++k) {
        if (!((mask >> k) & 1)) continue;
        long size = file_size(files.f[2 + 2 * k]);
        if (size < 0) return 6;
        // The basic dictionary must hold exactly its records; a user dictionary at least its
        // records (it was read unsized, past its end).
        if (k == 0 ? (size - OCR_DIC_HEADER_BYTES) / OCR_DIC_RECORD_BYTES != long(counts[0])
                   : size < OCR_DIC_HEADER_BYTES + OCR_DIC_RECORD_BYTES * long(counts[k]))
            return 6;
    }

    static const char kBasicHeader[] = "BASICDICFILE";
    static const char kUserHeader[] = "USERDICFILE30";
    uint32_t global = 0;
    for (int k = 0; k < 3; ++k) {
        if (!((mask >> k) & 1)) {
            // Skipping keeps later rows in place: with counts 100, 20 and 5 and only bits 0 and 2
            // set, the third dictionary still starts at row 120.
            global += counts[k];
            continue;
        }
        FILE* f = files.f[2 + 2 * k];
        char header[OCR_DIC_HEADER_BYTES];
        if (!read_exact(f, header, sizeof header)) return short_read(f);
        const char* expected = k == 0 ? kBasicHeader : kUserHeader;
        // The comparison includes the terminating zero, so a longer header that merely begins with
        // the expected text is refused.
        if (memcmp(header, expected, strlen(expected) + 1) != 0) return 6;
        uint16_t code = 0, ordinal = 0, run = 0;
        for (uint32_t r = 0; r < counts[k]; ++r, ++global) {
            uint8_t* b = t->record_buffer;
            if (!read_exact(f, b, OCR_DIC_RECORD_BYTES)) return short_read(f);
            // The code is stored low byte first: bytes 0x41 0x30 give 0x3041. The reduced values
            // follow at offset 2 and the features at 18.
            const uint16_t c = uint16_t(b[0] | (b[1] << 8));
            t->codes[global] = c;
            memcpy(t->reduced + size_t(global) * OCR_REDUCED_DIMS, b + 2, OCR_REDUCED_DIMS);
            memcpy(t->features + size_t(global) * OCR_FEATURE_DIMS, b + 18, OCR_FEATURE_DIMS);
            if (k != 0) continue;
            if (!t->record_index) {
                t->record_index =
                    static_cast<ocr_dic_record_index**>(ocr_mem_calloc(counts[0], sizeof(void*), OCR_MEM_HERE));
                if (!t->record_index) return 1;
            }
            // Neighbouring records with equal codes form a run: codes A, A, B get ordinals 0, 1, 0
            // and runs 0, 0, 1. The first record is exempt because code is still the initial 0,
            // not a previous record's.
            if (r > 0) {
                if (c == code) {
                    ++ordinal;
                } else {
                    ordinal = 0;
                    ++run;
                }
            }
            code = c;
            auto* e = static_cast<ocr_dic_record_index*>(ocr_mem_malloc(sizeof(ocr_dic_record_index), OCR_MEM_HERE));
            if (!e) return 1;
            *e = {c, ordinal, uint16_t(r), run};
            t->record_index[r] = e;
        }
    }

    if (paths[1]) {
        if (!(files.f[1] = open_file(paths[1]))) return 4;
        if (int rc = read_mask_file(files.f[1], t)) return rc;
        t->popcount = static_cast<uint32_t*>(ocr_mem_malloc(65536 * sizeof(uint32_t), OCR_MEM_HERE));
        if (!t->popcount) return 1;
        for (uint32_t v = 0; v < 65536; ++v) t->popcount[v] = uint32_t(__builtin_popcount(v));
        t->popcount_ready = 1;
    }
    // Only needed while records are read; the pointer is cleared so that free_tables does not
    // release it again.
    ocr_mem_free(t->record_buffer, OCR_MEM_HERE);
    t->record_buffer = nullptr;
    // Built from the finished feature rows, hence last, and only when sse2 is not set.
    if (!set->sse2 && fastdetailmatch_build(&t->fast, t->features, n)) return 1;
    return 0;
}

}  // namespace

ocr_dictionary_tables* ocr_tables(const ocr_dictionary_set* set) {
    return static_cast<ocr_dictionary_tables*>(set->loader_tables);
}

void init_free_mask_set_a(ocr_dictionary_tables* t) { free_mask_set(t->mask_h, t->mask_counts); }
void init_free_mask_set_b(ocr_dictionary_tables* t) { free_mask_set(t->mask_v, t->mask_counts); }

// Releases the previous load first, so loader_tables must be null or valid on entry. On failure
// class_codes and parts stay cleared, while the tables block remains attached to the set until the
// next load or free.
int init_load_dictionaries(const char* const paths[8], unsigned mask, ocr_dictionary_set* set) {
    init_free_dictionaries(set);
    auto* t = static_cast<ocr_dictionary_tables*>(ocr_mem_calloc(1, sizeof(ocr_dictionary_tables), OCR_MEM_HERE));
    if (!t) return 1;
    set->loader_tables = t;
    // The basic dictionary is mandatory: without bit 0 the result is 6 and no file is opened.
    int rc = (mask & 1) ? load(paths, mask, set, t) : 6;
    if (rc) {
        // Nothing half-loaded stays; the management blocks keep what was parsed.
        free_tables(t);
        init_free_mask_set_a(t);
        init_free_mask_set_b(t);
        return rc;
    }
    // Borrowed from the tables, which keep ownership; init_free_dictionaries clears this pointer
    // along with them.
    set->class_codes = t->codes;
    for (int k = 0; k < 3; ++k) {
        ocr_dictionary_part& p = set->parts[k];
        p.class_count = t->blocks[k].count;
        // Slot 0 carries the record count. The later slots pack the first value in the low half
        // and the second in the high half, so 3 and 10 become 0x000A0003.
        p.category_ranges[0] = t->blocks[k].count;
        for (int r = 0; r < OCR_RANGE_KEYS; ++r)
            p.category_ranges[r + 1] = t->blocks[k].ranges[r][0] | (uint32_t(t->blocks[k].ranges[r][1]) << 16);
    }
    // Stays at least 1 when no mask file was loaded.
    set->sizing_word = int32_t(t->mask_words ? t->mask_words : 1);
    return 0;
}

// The tables and masks go before t itself, since their counts live inside it.
void init_free_dictionaries(ocr_dictionary_set* set) {
    ocr_dictionary_tables* t = ocr_tables(set);
    if (t) {
        free_tables(t);
        init_free_mask_set_a(t);
        init_free_mask_set_b(t);
        ocr_mem_free(t, OCR_MEM_HERE);
    }
    set->loader_tables = nullptr;
    set->class_codes = nullptr;
    memset(set->parts, 0, sizeof set->parts);
}
