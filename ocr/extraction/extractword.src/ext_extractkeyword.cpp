// The extract-word drivers over a page: the keyword-extraction export's body, which reads
// the definition file, recognises the page and writes the found pairs back as text blocks,
// and the item and data exports' bodies over a result of their own.
#include "ext_document_services.h"
#include "extractword.src/ext_chars.h"
#include "extractword.src/ext_drivers.h"
#include "extractword.src/extractword.h"
#include "keyword.src/wordmatching.h"
#include "profiler.h"
#include "recognizedocument_layout.h"

namespace {

const char kSource[] = "extractword.src/ext_extractkeyword";
#define XK_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))

// Sections of the timing table, in Shift-JIS as its header.
const char kStructureAndWords[] = "\x95\xb6\x8f\x91\x8d\x5c\x91\xa2\x92\x50\x8c\xea\x92\x8a\x8f\x6f\x8d\x87\x8c\x76";  // 文書構造単語抽出合計
const char kStructure[] = "\x95\xb6\x8f\x91\x8d\x5c\x91\xa2\x8d\x87\x8c\x76";  // 文書構造合計
const char kWords[] = "\x92\x50\x8c\xea\x92\x8a\x8f\x6f\x8d\x87\x8c\x76";  // 単語抽出合計
const char kPlainReading[] = "\x92\x50\x8f\x83\x94\x46\x8e\xaf";  // 単純認識
const char kWordSearch[] = "\x92\x50\x8c\xea\x92\x8a\x8f\x6f";  // 単語抽出

const ocr_bitmap_image& image_of(const void* holder) { return **static_cast<const ocr_bitmap_image* const*>(holder); }

ocr_point start_of(const ocr_bitmap_image& im) { return OCR_POINT(im.start_x, im.start_y); }
ocr_point end_of(const ocr_bitmap_image& im) { return OCR_POINT(im.end_x, im.end_y); }
const ocr_rect* hints_of(const ocr_bitmap_image& im) { return im.rect_count > 0 ? im.rects : nullptr; }

// Layout-structure recognition of a fresh result. The recognition stores a new result in the
// pointer, so a result the caller gives (already recognised, maybe with the blocks of an
// earlier call) is kept as it is rather than replaced.
ocr_status recognise_layout(const void* image, const void* options, ocr_document_structure** result) {
    if (*result) return kExtOk;
    // Only the image pointer of the holder is the caller's; no characters are given.
    ocr_document_input input{};
    input.image = image ? *static_cast<const ocr_bitmap_image* const*>(image) : nullptr;
    return recognizedocument_recognize_layout_structure2(&input, options, result);
}

// Every found pair as a keyword and a value block, then every character as a result block,
// each group under the current area record.
ocr_status write_pairs(ocr_document_structure* doc, const ext_keyword_set* sets, int32_t set_count) {
    ext_tuple_list* lists = XK_ALLOC(ext_tuple_list, set_count);
    if (!lists) return kExtNoMemory;
    ocr_status st = get_tuples(doc, sets, set_count, lists);
    for (int32_t s = 0; st == 0 && s < set_count; ++s)
        for (int32_t t = 0; st == 0 && lists[s].tuples && t < lists[s].count; ++t) {
            const ext_tuple* tuple = lists[s].tuples[t];
            if (!tuple) continue;
            int32_t items = 0, data = 0;
            if (tuple->item) st = ext_setitemresult(tuple->item, 1, 1, doc, &items);
            if (st == 0 && tuple->data) st = ext_setdataresult(tuple->data, 1, 1, doc, &data);
            if (st == 0) st = setresultrootdomain(items + data, doc);
        }
    int32_t chars = 0;
    if (st == 0) st = ext_setcharresult(1, doc, &chars);
    if (st == 0) st = setresultrootdomain(chars, doc);
    ext_freetuple(lists, set_count);
    return st;
}

// Nothing the call made may point into the result about to be released: character pointers
// into it become null (a position without character), and the copies that whole-region and
// whole-cell occurrences own lose their owner and tag links, which are its records too.
void forget_result(ext_extract_info* infos, int32_t from, int32_t count, const ocr_document_structure* doc) {
    for (int32_t i = from < 0 ? 0 : from; infos && i < count; ++i)
        for (int32_t k = 0; infos[i].chars && k < infos[i].num; ++k) {
            ocr_doc_char* c = infos[i].chars[k];
            if (!c) continue;
            bool in_result = false;
            for (uint32_t r = 0; doc->chars && r < doc->char_count && !in_result; ++r) in_result = doc->chars[r] == c;
            if (in_result) {
                infos[i].chars[k] = nullptr;
            } else {
                c->block = nullptr;
                c->line = nullptr;
            }
        }
}

// The occurrences a call makes: an item's are appended behind those it holds, a data
// entry's replace them.
int32_t first_made(const ext_item_entry* item) { return item ? item->extract_info_count : 0; }
int32_t first_made(const ext_data_entry*) { return 0; }

template <class Entry, class Body>
ocr_status recog_extract(const void* image, const void* options, Entry* entry, Body body) {
    const int32_t from = first_made(entry);
    ocr_document_structure* doc = nullptr;
    ocr_status st = ext_makeresult(image, options, &doc, nullptr, 0, 0);
    if (st == 0) {
        const ocr_bitmap_image& im = image_of(image);
        st = body(im.resolution, start_of(im), end_of(im), hints_of(im), im.rect_count, doc, entry);
    }
    if (entry && doc) forget_result(entry->extract_infos, from, entry->extract_info_count, doc);
    ext_freeresult(doc);
    return st;
}

}  // namespace

ocr_status ext_ocr_extract_keyword(void* image, void* options, void* result_arg) {
    auto** result = static_cast<ocr_document_structure**>(result_arg);
    if (!result) return 0x20002u;
    // 1.
    ext_keyword_set* sets = nullptr;
    int32_t set_count = 0;
    ocr_status st = ext_readextractword(EXTRACT_WORD_FILE_NAME, &sets, &set_count);
    // 2, 3.
    int32_t base = 0;
    if (st == 0) {
        ocr_profile_begin(kStructureAndWords);
        ocr_profile_begin(kStructure);
        st = recognise_layout(image, options, result);
        if (st == 0 && *result) base = int32_t((*result)->char_count);
        ocr_profile_end(kStructure);
        if (st == 0) {
            ocr_profile_begin(kWords);
            ocr_profile_begin(kPlainReading);
            st = ext_makeresult(image, options, result, nullptr, 0, 1);
            ocr_profile_end(kPlainReading);
            ocr_profile_end(kWords);
        }
        ocr_profile_end(kStructureAndWords);
    }
    // 4.
    if (!*result) *result = XK_ALLOC(ocr_document_structure, 1);
    if (!*result || !ext_ensure_current_area(*result)) {
        ext_freekeyword(sets, set_count);
        return kExtNoMemory;
    }
    ocr_document_structure* doc = *result;
    // 5. The records were checked by the recognition.
    if (st == 0) {
        ocr_profile_begin(kStructureAndWords);
        ocr_profile_begin(kWords);
        ocr_profile_begin(kWordSearch);
        const ocr_bitmap_image& im = image_of(image);
        st = extract_word(im.resolution, start_of(im), end_of(im), hints_of(im), im.rect_count, doc, sets, set_count,
                          base ? base : int32_t(doc->char_count));
        ocr_profile_end(kWordSearch);
        ocr_profile_end(kWords);
        ocr_profile_end(kStructureAndWords);
    }
    // 6.
    const uint32_t first_block = doc->block_count;
    if (st == 0) st = write_pairs(doc, sets, set_count);
    // 7. Only the copies in the blocks made here lose their owner: the elements of the
    // layout blocks are the page's own records, which must stay owned for a later call.
    for (uint32_t b = first_block; doc->blocks && b < doc->block_count; ++b)
        for (uint32_t e = 0; doc->blocks[b] && doc->blocks[b]->chars && e < doc->blocks[b]->char_count; ++e)
            if (ocr_doc_char* c = doc->blocks[b]->chars[e]) c->block = nullptr;
    // 8.
    if (st == 0) st = addnewcharsdomain(doc, int32_t(first_block));
    // 9.
    ext_freekeyword(sets, set_count);
    ocr_profile_write_csv(EXTRACT_WORD_TIME_FILE_NAME);
    return st;
}

ocr_status recog_extract_item(const void* image, const void* options, ext_item_entry* item) {
    return recog_extract(image, options, item, extract_item);
}

ocr_status recog_extract_data(const void* image, const void* options, ext_data_entry* data) {
    return recog_extract(image, options, data, extract_data);
}
