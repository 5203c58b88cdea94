// Texts of a form definition (item texts, essential and prohibited strings) against the
// characters of a page line, all from the input: edit alignment of two texts, the string
// checks over a keyword and its neighbourhood, the dotted-run search and the character edits.
// Input: two text lengths and texts, a character count and per character code, score and
// box, a keyword range, then the strings; short input reads as zeros.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "keyword_checks.h"
#include "make_params.h"
#include "memcorewrapper.h"

namespace {

std::string text(fuzz_bytes& r, size_t limit) {
    size_t n = r.uword() % limit;
    std::string s;
    while (n-- && r.n) s.push_back(char(r.byte() | 1));  // no NUL inside
    return s;
}

void write_seed(const char* folder, const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    write_seed(seeds, "ab_line", {2, 0, 'A', 'B', 3, 0, 'A', 'B', 'C', 4, 'A', 0, 1, 10, 'B', 0, 1, 10, '.', 0, 1, 4,
                                  '.', 0, 1, 4, 0, 2, 2, 0, 'A', 'B', 2, 0, 'B', '.'});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes r{data, size};
    const std::string t1 = text(r, 1100), t2 = text(r, 1100);
    uint16_t c1[5], c2[5];
    ls_text_alignment(t1.c_str(), t2.c_str(), int32_t(t1.size()), int32_t(t2.size()), c1, c2);

    const int n = r.byte() % 24;
    std::vector<ocr_doc_char> chars(static_cast<size_t>(n));
    std::vector<ocr_doc_char*> slots;
    ocr_doc_line line{};
    int x = 0;
    for (ocr_doc_char& c : chars) {
        c.candidates[0].code = uint16_t(r.byte() | r.byte() << 8);
        c.candidates[0].distance = r.byte();
        c.candidates[1].code = uint16_t(r.byte());
        const int w = r.byte() % 40;
        x += r.byte() % 30;
        c.rect = c.rect2 = {uint16_t(x), uint16_t(r.byte()), uint16_t(x + w), uint16_t(100 + r.byte())};
        x += w;
        c.line = &line;
        slots.push_back(&c);
    }
    line.chars = slots.data(), line.char_count = uint32_t(slots.size());
    ocr_document_structure doc{};
    doc.chars = slots.data(), doc.char_count = uint32_t(slots.size());

    const int first = n ? r.byte() % n : 0, count = n ? r.byte() % (n - first + 1) : 0;
    ls_attr_string s{};
    s.f17 = r.byte() % 12, s.f19 = r.byte() * 4, s.f20 = r.byte() * 4, s.f21 = r.small(), s.f22 = r.small();
    s.data_merge_param = r.small();
    ls_attr_cell cell{};
    cell.f4 = r.small();
    ls_meta_logical_data cand{};
    cand.attributes.string = &s, cand.attributes.cell = &cell;
    ls_keyword_group group{};
    group.candidate.data = &cand;
    std::vector<ls_keyword_char*> kchars;
    std::vector<int32_t> values;
    for (int i = first; i < first + count; ++i) kchars.push_back(r.byte() & 1 ? nullptr : &chars[size_t(i)]), values.push_back(r.small());
    ls_keyword k{};
    k.data_group = &group;
    k.chars = kchars.data(), k.char_values = values.data(), k.num = int32_t(kchars.size());
    k.area = {0, 0, uint16_t(x), 400};
    const std::string e1 = text(r, 40), e2 = text(r, 40), p = text(r, 40);
    char* texts[2] = {const_cast<char*>(e1.c_str()), const_cast<char*>(e2.c_str())};
    ls_attr_text_group g{texts, 2};
    ls_attr_text_group* lists[2] = {&g, nullptr};
    ls_make_set2_essential_data(&k, 2, lists);
    k.flags = 0;
    ls_make_set2_essential_item(&k, 2, lists);
    k.flags = 0;
    ls_make_set2_prohibited_data(&doc, nullptr, &k, p.c_str());
    k.data_group = nullptr, k.item_group = &group;  // the same candidate read as an item
    k.flags = 0;
    ls_make_set2_prohibited_item(&doc, nullptr, &k, p.c_str());

    char dot[3] = ".";
    char* marks[1] = {dot};
    ls_attr_general gen{};
    gen.chars = marks, gen.char_count = 1, gen.f4 = 0.5f, gen.f5 = r.byte() % 8, gen.f6 = r.byte() % 8;
    ls_attribute defaults{};
    defaults.general = &gen, defaults.string = &s;
    ls_state* state = nullptr;
    if (ls_make_params_init(&state) == 0) {
        ocr_doc_line* lines[1] = {&line};
        doc.lines = lines, doc.line_count = 1;
        ls_make_set2_exclude_mark_lines(&doc, &defaults, state);
        ls_make_set2_exclude_dotted_runs(&doc, &defaults, state);
        ls_free_params_state(state);
    }

    // Character edits on an engine keyword: grow at both ends, then remove from the input.
    ls_keyword e{};
    for (int i = 0; i < n; ++i) (i & 1 ? ls_keyword_prepend_char : ls_keyword_append_char)(&e, &chars[size_t(i)]);
    while (e.num > 0 && r.n) ls_keyword_remove_char(&e, r.byte() % e.num);
    ls_free_keyword_contents(&e);
    return 0;
}
