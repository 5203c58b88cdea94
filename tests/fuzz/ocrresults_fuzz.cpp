// Category ranges and class codes as a dictionary file gives them, caller code lists and
// capacities, pending records and text lines, all from the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apitools_categories.h"
#include "apitools_results.h"
#include "globaldata.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "spaceins.h"

namespace {

// Reads the input front to back and gives zeros once it is used up, so callers need no length
// checks. What a byte means depends on the order of the take calls; moving one shifts all that
// follow.
struct Input {
    const uint8_t* p;
    size_t n;
    template <class T>
    T take() {
        // Zeroed first, so a value cut off by the end of the input has defined remaining bytes. T
        // must be trivially copyable.
        T v{};
        size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

// The dictionary set: class counts up to 64 per part, ranges as they come.
void dictionaries(Input& in, std::vector<uint16_t>& codes) {
    // Writes straight into the global set, which ends up pointing at codes. That vector must
    // outlive every use, and the target clears the set before it goes.
    ocr_dictionary_set& d = ocr_globals.dictionaries;
    int total = 0;
    for (ocr_dictionary_part& part : d.parts) {
        part.class_count = in.take<uint8_t>() % 65;
        total += part.class_count;
        for (uint32_t& r : part.category_ranges) {
            // With the top bit clear, the low half is kind % 70 and the high half the next byte %
            // 70: 5 and 12 give 0x000C0005. With it set, four raw bytes are taken.
            uint8_t kind = in.take<uint8_t>();
            // Mostly small ranges, sometimes raw words (overlapping, reversed, oversized).
            r = kind & 0x80 ? in.take<uint32_t>() : (uint32_t(kind % 70) | uint32_t(in.take<uint8_t>() % 70) << 16);
        }
    }
    // At least one entry, so class_codes is not null even when every part has no classes.
    codes.resize(total ? total : 1);
    for (uint16_t& c : codes) c = in.take<uint16_t>();
    d.class_codes = codes.data();
}

void categories(Input& in, std::vector<uint16_t>& codes) {
    std::vector<uint16_t> list(in.take<uint8_t>() % 12);
    for (uint16_t& c : list) c = in.take<uint16_t>();
    // From -1 to 12, then cut to the list's length, so the call never claims more codes than exist
    // while -1 still gets through.
    int32_t count = static_cast<int32_t>(in.take<uint8_t>() % 14) - 1;
    if (count > static_cast<int32_t>(list.size())) count = static_cast<int32_t>(list.size());
    uint32_t bits = in.take<uint32_t>(), outBits = 0;
    uint16_t* merged = nullptr;
    int32_t length = 0;
    if (zuvo_ocr_merge_category(bits, list.empty() ? nullptr : list.data(), count, &outBits, &merged, &length) &&
        merged) {
        volatile uint16_t sum = 0;
        // The volatile sum forces each of the length entries to be read, so a length larger than
        // the block shows up under a memory checker.
        for (int32_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + merged[i]);
        // The same merged pointer goes back in, this time with nothing to merge.
        zuvo_ocr_merge_category(0, nullptr, 0, &outBits, &merged, &length);
    }

    ocr_work_area work{};
    work.dictionaries = &ocr_globals.dictionaries;
    work.thread = globaldata_get();
    if (!work.thread) return;
    work.thread->option_flags = in.take<uint16_t>();
    work.thread->category_mask = in.take<uint32_t>();
    // The filters below get 0 where the merge was given -1.
    int listCount = count < 0 ? 0 : count;
    ocr_result_char records[2];
    for (ocr_result_char& r : records) r = in.take<ocr_result_char>();
    uint32_t option = in.take<uint32_t>();
    apitools_filter_candidates(records, 2, option, list.data(), listCount, &work);
    ocr_candidate pairs[6];
    for (ocr_candidate& c : pairs) c = in.take<ocr_candidate>();
    // 0 to 6 pairs, never more than the array holds.
    apitools_filter_char_candidates(pairs, in.take<uint8_t>() % 7, option, list.data(), listCount, &work);
    int classes = 0;
    // The sum of the class counts, which is how many entries of codes are real; it is 0 when codes
    // holds only its filler.
    for (const ocr_dictionary_part& part : ocr_globals.dictionaries.parts) classes += part.class_count;
    // Made and released at once: building the restriction is what is exercised here.
    apitools_free_code_restriction(
        apitools_make_code_restriction(list.data(), listCount, codes.data(), classes, &work));
    apitools_restrict_categories(in.take<uint8_t>() % 3, list.data(), listCount, &work);
}

// Fills the thread's pending result and search text, asks for the search size, then runs a search
// into buffers whose sizes come from the input. The thread data outlives this call, so the search
// fields are reset at the end.
void results(Input& in) {
    ocr_thread_data* t = globaldata_get();
    if (!t) return;
    uint32_t c = in.take<uint8_t>() % 9, l = in.take<uint8_t>() % 9, b = in.take<uint8_t>() % 9,
             a = in.take<uint8_t>() % 9;
    // Two counts share each word, the first in the low half: 3 characters and 2 lines give
    // 0x00020003.
    if (!apitools_alloc_result(c | l << 16, b | a << 16, &t->pending)) return;
    for (uint32_t i = 0; i < c; ++i) {
        t->pending.chars[i] = in.take<ocr_result_char>();
        static const uint16_t controls[] = {10, 11, 12, 0xfffe, 65};
        // Replaces the raw first code by one of five values, so that control codes are met often
        // and not by rare chance.
        t->pending.chars[i].candidates[0].code = controls[in.take<uint8_t>() % 5];
    }
    // Pointer words before linking: -1, 0, 1 or a small index.
    auto word = [&]() -> intptr_t { return static_cast<intptr_t>(in.take<uint8_t>() % 12) - 1; };
    // word gives -1 to 10 while each kind has at most 8 elements, so an index may lie beyond them.
    for (uint32_t i = 0; i < l; ++i) {
        ocr_result_line& x = t->pending.lines[i];
        x.word1 = in.take<uint8_t>() & 1 ? -1 : 0;
        x.word2 = 0;
        x.chars = reinterpret_cast<ocr_result_char*>(word());
        x.boxes = reinterpret_cast<ocr_result_box*>(word());
    }
    // Taken as signed, so the kind runs from -13 to 13.
    for (uint32_t i = 0; i < b; ++i) t->pending.boxes[i].kind = static_cast<int16_t>(in.take<int8_t>() % 14);
    for (uint32_t i = 0; i < a; ++i) {
        ocr_result_area& x = t->pending.areas[i];
        x.kind = static_cast<int16_t>(in.take<uint8_t>() % 3);
        x.chars = reinterpret_cast<ocr_result_char*>(word());
        x.lines = reinterpret_cast<ocr_result_line*>(word());
        x.boxes = reinterpret_cast<ocr_result_box*>(word());
    }
    t->pending_type = in.take<uint8_t>() % 8;
    // Type 0 becomes 2, so a type from 1 to 7 is always set.
    if (t->pending_type == 0) t->pending_type = 2;
    std::string text(in.take<uint8_t>() % 24, 'a');
    for (char& ch : text) ch = in.take<uint8_t>() & 1 ? '\n' : 'x';
    // The zeroed extra byte ends the string.
    t->search_text = static_cast<char*>(ocr_mem_calloc(text.size() + 1, 1, OCR_MEM_HERE));
    if (t->search_text) std::memcpy(t->search_text, text.data(), text.size());
    // From 0 to 31, drawn apart from the length of the text, which is at most 23.
    t->search_limit = in.take<uint8_t>() % 32;
    zuvo_ocr_get_searchword_size();
    // These capacities ignore the size just asked for, so they may be too small, exact or too
    // large.
    std::vector<ocr_result_char> chars(in.take<uint8_t>() % 10);
    std::vector<ocr_result_line> lines(in.take<uint8_t>() % 10);
    std::vector<ocr_result_box> boxes(in.take<uint8_t>() % 10);
    std::vector<ocr_result_area> areas(in.take<uint8_t>() % 10);
    ocr_result r{areas.data(), static_cast<uint32_t>(areas.size()), chars.data(), static_cast<uint32_t>(chars.size()),
                 lines.data(), static_cast<uint32_t>(lines.size()), boxes.data(), static_cast<uint32_t>(boxes.size())};
    std::vector<char> buffer(in.take<uint8_t>() % 32 + 1);
    ocr_search_buffer search{buffer.data(), static_cast<uint16_t>(buffer.size())};
    zuvo_ocr_result_search(&r, &search);
    ocr_mem_free(t->search_text, OCR_MEM_HERE);
    // A pointer left here would be met by the next input after its block is gone.
    t->search_text = nullptr;
    t->search_limit = 0;
}

// Builds linked lines with their nodes, candidates and word buffers in vectors. The outer vectors
// get their full size first, and each inner one before its addresses are taken, so the stored
// pointers stay valid.
void spaces(Input& in) {
    static const uint32_t modes[] = {OCR_ENCODING_SHIFT_JIS, OCR_ENCODING_EUC_KR, OCR_ENCODING_ASCII,
                                     OCR_ENCODING_GBK};
    ocr_globals.encoding_mode = modes[in.take<uint8_t>() % 4];
    size_t lineCount = in.take<uint8_t>() % 5;
    std::vector<ocr_line_record> lines(lineCount);
    std::vector<std::vector<ocr_char_node>> nodes(lineCount);
    std::vector<std::vector<ocr_candidate>> cands(lineCount);
    std::vector<std::vector<uint16_t>> words(lineCount);
    int direction = in.take<uint8_t>() & 1 ? 2 : 1;
    for (size_t i = 0; i < lineCount; ++i) {
        ocr_line_record& l = lines[i];
        l = {};
        l.next = i + 1 < lineCount ? &lines[i + 1] : nullptr;
        l.direction = static_cast<int16_t>(direction);
        // Raw words: a line's rectangle may be negative, reversed or unrelated to its characters.
        l.x1 = in.take<int16_t>();
        l.y1 = in.take<int16_t>();
        l.x2 = in.take<int16_t>();
        l.y2 = in.take<int16_t>();
        size_t count = in.take<uint8_t>() % 9;
        nodes[i].resize(count);
        // A fixed number of candidates per character. Only the first is filled, at k *
        // OCR_LINE_CANDIDATE_WORDS; the others stay zero.
        cands[i].resize(count * OCR_LINE_CANDIDATE_WORDS);
        words[i].resize(count);
        for (size_t k = 0; k < count; ++k) {
            ocr_char_node& n = nodes[i][k];
            n = {};
            n.next = k + 1 < count ? &nodes[i][k + 1] : nullptr;
            n.x = in.take<int16_t>();
            n.y = in.take<int16_t>();
            n.width = in.take<int16_t>();
            n.height = in.take<int16_t>();
            n.ref_left = in.take<int16_t>();
            n.ref_top = in.take<int16_t>();
            n.ref_right = in.take<int16_t>();
            n.ref_bottom = in.take<int16_t>();
            static const uint16_t kinds[] = {0x41, 0x889f, 0x20, 0x8140, 0x8261, 0x7a};
            cands[i][k * OCR_LINE_CANDIDATE_WORDS] = {kinds[in.take<uint8_t>() % 6], in.take<uint16_t>()};
        }
        l.count = static_cast<int16_t>(count);
        l.nodes = count ? nodes[i].data() : nullptr;
        // Half the values leave the line without candidates although it has nodes.
        l.candidates = in.take<uint8_t>() & 1 ? cands[i].data() : nullptr;
        // One word per character of the line.
        l.buffers[0] = words[i].data();
    }
    spaceins_output out{};
    // Both from 1 to 40, so neither is zero.
    int height = in.take<uint8_t>() % 40 + 1, width = in.take<uint8_t>() % 40 + 1;
    uint32_t r1 = in.take<uint32_t>(), r2 = in.take<uint32_t>();
    if (spaceins_insert_spaces(lineCount ? lines.data() : nullptr, &out, r1, r2, direction, height, width, 0,
                               in.take<uint8_t>() & 1) == 0)
        ocr_mem_free(out.entries, OCR_MEM_HERE);
}

void write_seed(const char* dir, int index, const std::vector<uint8_t>& bytes) {
    std::string path = std::string(dir) + "/seed" + std::to_string(index);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("FUZZ_SEEDS")) {
        for (int s = 0; s < 4; ++s) {
            std::vector<uint8_t> seed(600);
            for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>((i * 37 + s * 11) & 0xff);
            // Byte 0 selects the parts to run: seed 1 the categories, seed 2 the results, seed 3
            // both.
            seed[0] = static_cast<uint8_t>(s);
            write_seed(dir, s, seed);
        }
    }
    return 0;
}

// The dictionary set is always built first, as categories depends on it. Bits 0, 1 and 2 of the
// first byte then add the parts independently: 5 runs categories and spaces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    uint8_t which = in.take<uint8_t>();
    std::vector<uint16_t> codes;
    dictionaries(in, codes);
    if (which & 1) categories(in, codes);
    if (which & 2) results(in);
    if (which & 4) spaces(in);
    // Cleared while codes still exists, so the global set never keeps a pointer into a freed
    // vector.
    std::memset(&ocr_globals.dictionaries, 0, sizeof ocr_globals.dictionaries);
    ocr_globals.encoding_mode = 0;
    return 0;
}
