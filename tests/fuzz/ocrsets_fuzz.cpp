// Form texts and page characters of the first pipeline's set steps, all from the input: the
// item-string similarity table over the texts of a few nodes (some over the length limit),
// the string checks of a set over a line of characters, the stroke-line exclusion, the
// separator absorption and the trimming of asterisk data.
// Input: node and text counts with the texts, then per character its codes, distance and
// box, an extract range and essential and prohibited strings; short input reads as zeros.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "cell_matrix.h"
#include "fuzz_bytes.h"
#include "ls_alltbl.h"
#include "ls_check_items.h"
#include "ls_make_set.h"
#include "make_params.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "set_records_v1.h"
#include "word_extract.h"

namespace {

// The length is taken modulo the limit, so a limit of 40 gives at most 39 characters, and fewer
// when the input runs out first. Setting the low bit of each byte keeps zeros out, so the C string
// is as long as the std::string; 'B' (0x42) becomes 'C' (0x43), while 'A' stays.
std::string text(fuzz_bytes& r, size_t limit) {
    size_t n = r.uword() % limit;
    std::string s;
    while (n-- && r.n) s.push_back(char(r.byte() | 1));
    return s;
}

// Releases the similarity tables from the inside out: the records of each node entry, then the
// node array of each string, then the table itself. A null table skips the loop, since it has no
// entries to walk.
void free_tables(std::vector<ls_node_strings>& ns) {
    for (ls_node_strings& s : ns) {
        for (uint16_t j = 0; s.item_similarity && j < s.item_string_count; ++j) {
            for (int32_t k = 0; k < s.item_similarity[j].count; ++k)
                ocr_mem_free(s.item_similarity[j].nodes[k].records, OCR_MEM_HERE);
            ocr_mem_free(s.item_similarity[j].nodes, OCR_MEM_HERE);
        }
        ocr_mem_free(s.item_similarity, OCR_MEM_HERE);
    }
}

}  // namespace

// Writes the starting input only when FUZZ_SEEDS names a folder; otherwise there is nothing to set
// up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    const std::vector<uint8_t> seed = {2, 2, 3, 0, 'A', 'B', 'C', 4, 0, 'A', 'B', 'X', 'C', 2, 0, 0x82, 0x60, 1, 0,
                                       'A', 3, 'A', 0, 0, 10, 20, ':', 0, 0, 10, 20, '|', 0, 0, 10, 20, 0, 2, 2, 0,
                                       'A', ':', 1, 0, ':'};
    std::ofstream(std::string(seeds) + "/two_nodes", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // All stages draw from this one reader, so the order of the reads is the input format. Moving
    // or adding a read shifts the meaning of every later byte, in the seed as well.
    fuzz_bytes r{data, size};
    // The similarity table.
    const int nodes = r.byte() % 4;
    // A deque, because the item entries keep pointers into these strings. Growing a vector would
    // move the string objects, and with them the characters of short strings stored inside.
    std::deque<std::string> texts;
    std::vector<std::vector<ext_item_entry>> items(static_cast<size_t>(nodes));
    std::vector<std::vector<uint16_t>> strings(static_cast<size_t>(nodes));
    std::vector<ext_keyword_set> sets(static_cast<size_t>(nodes));
    std::vector<ls_node_strings> ns(static_cast<size_t>(nodes));
    for (int n = 0; n < nodes; ++n) {
        const int count = r.byte() % 4;
        for (int j = 0; j < count; ++j) {
            texts.push_back(text(r, 1100));
            ext_item_entry e{};
            e.keyword = &texts.back()[0];
            items[size_t(n)].push_back(e);
            strings[size_t(n)].push_back(0);
        }
        // The array addresses are taken only after the inner loop, as push_back may reallocate
        // while entries are still being added.
        sets[size_t(n)].items = items[size_t(n)].data();
        sets[size_t(n)].item_count = count;
        ns[size_t(n)].item_strings = strings[size_t(n)].data();
        ns[size_t(n)].item_string_count = uint16_t(count);
    }
    ls_alltbl(nullptr, nullptr, sets.data(), nullptr, nullptr, uint16_t(nodes), ns.data());
    // The status of the table step is not looked at, so this runs over whatever tables it left in
    // the node strings.
    free_tables(ns);

    // A line of characters.
    ls_params_v1 params{};
    ls_state* state = nullptr;
    // If the first call fails, the second is not made and state is still null when it is passed on
    // for release.
    if (ls_make_params_v1(&params) != 0 || ls_make_params_init(&state) != 0) {
        ls_free_params_v1(&params);
        ls_free_params_state(state);
        return 0;
    }
    *state->char_height = r.byte() % 40;
    const int n = r.byte() % 24;
    // Sized once and never grown, since the slots hold the addresses of its elements.
    std::vector<ocr_doc_char> chars(static_cast<size_t>(n));
    std::vector<ocr_doc_char*> slots;
    ocr_doc_line line{};
    int x = 0;
    for (ocr_doc_char& c : chars) {
        c.candidates[0].code = uint16_t(r.byte() | r.byte() << 8);
        c.candidates[0].distance = uint16_t(r.byte() * 8);
        const int w = r.byte() % 40;
        // The gap is added before the box and the width after it, so boxes run left to right
        // without overlapping. With gap 10 and width 20 twice, they span 10 to 30 and 40 to 60. At
        // most 23 characters of 39 plus 29 pixels end at 1564, well inside 16 bits.
        x += r.byte() % 30;
        c.rect = {uint16_t(x), uint16_t(r.byte() % 8), uint16_t(x + w), uint16_t(10 + r.byte() % 30)};
        x += w;
        c.line = &line;
        slots.push_back(&c);
    }
    line.chars = slots.data(), line.char_count = uint32_t(slots.size());
    line.x2 = int16_t(x), line.y2 = 40;
    ocr_doc_line* lines[1] = {&line};
    ocr_document_structure doc{};
    doc.chars = slots.data(), doc.char_count = uint32_t(slots.size());
    doc.lines = lines, doc.line_count = 1;
    ls_make_set_exclude_stroke_lines(&doc, &params, state);

    // A set over part of the line: string checks and separator absorption.
    const int first = n ? r.byte() % n : 0, count = n ? r.byte() % (n - first + 1) : 0;
    // The range stays inside the line: with 10 characters and first 4, count is 0 to 6, so the
    // last slot reached is 9. An empty line gives an empty set.
    std::vector<ocr_doc_char*> members(slots.begin() + first, slots.begin() + first + count);
    std::vector<int32_t> values(members.size());
    for (int32_t& v : values) v = r.byte() % 6;
    ext_word_extract extract{};
    extract.chars = members.data(), extract.char_values = values.data(), extract.num = count;
    extract.rate = 1.0f;
    for (ocr_doc_char* c : members) extract.area.right = std::max(extract.area.right, c->rect.right);
    // The boxes are in left-to-right order, so the first member has the smallest left edge.
    extract.area.left = count ? members.front()->rect.left : 0;
    extract.area.bottom = 40;
    extract.e_area = extract.area;
    ls_item_set item{};
    ls_data_set datum{};
    // Item and datum share one extract, so a change made to it through one set is seen by the
    // checks of the other.
    item.extract = datum.extract = &extract;
    const std::string e1 = text(r, 40), e2 = text(r, 40), p = text(r, 40);
    char* group[2] = {const_cast<char*>(e1.c_str()), const_cast<char*>(e2.c_str())};
    ls_check_item_essential(&params, state, nullptr, &item, 2, group);
    ls_check_data_essential(&params, state, nullptr, &datum, 2, group);
    // Cleared so that the prohibited-string checks do not start with flags left by the
    // essential-string checks.
    item.flags = datum.flags = 0;
    ls_check_item_prohibit(&doc, &params, state, nullptr, &item, p.c_str());
    ls_check_data_prohibit(&doc, &params, state, nullptr, &datum, p.c_str());
    ls_node_info info{};
    ls_item_set* list[1] = {&item};
    info.item_sets = list, info.item_set_count = 1;
    ls_node_info* infos[1] = {&info};
    ls_cell_matrix m{};
    m.node_infos = infos, m.node_count = 1;
    ls_make_set_absorb_separator(&m, &doc, &params, state);

    // Asterisk data of a child over the set's characters, trimmed (engine arrays).
    std::string star = "*";
    ext_data_label label{};
    label.text = &star[0];
    ext_data_entry entry{};
    entry.labels = &label, entry.label_count = 1;
    ls_node_info child{};
    // Makes the item's node the parent of the datum's node, the link that ties the two sets
    // together.
    child.parent = &info;
    item.node_info = &info;
    item.flags = 0;
    ext_word_extract dx{};
    // The datum takes every character from first to the end of the line, so it covers all members
    // of the item and possibly more. With 10 characters, first 4 and count 3, it has 6 slots, of
    // which the first 3 are the item's.
    const int dn = n - first;
    // The extra entry keeps the request above zero bytes when the line is empty.
    dx.chars = static_cast<ocr_doc_char**>(ocr_mem_calloc(size_t(dn) + 1, sizeof(ocr_doc_char*), OCR_MEM_HERE));
    dx.char_values = static_cast<int32_t*>(ocr_mem_calloc(size_t(dn) + 1, sizeof(int32_t), OCR_MEM_HERE));
    dx.marks_b = static_cast<int32_t*>(ocr_mem_calloc(size_t(dn) + 1, sizeof(int32_t), OCR_MEM_HERE));
    if (dx.chars && dx.char_values && dx.marks_b) {
        for (int k = 0; k < dn; ++k) {
            // An odd byte leaves a gap in the character list, so the trimming also meets null
            // entries.
            dx.chars[k] = r.byte() & 1 ? nullptr : slots[size_t(first + k)];
            dx.marks_b[k] = r.byte() % 3;
        }
        // The three counts need not agree: w_num and mark_b_count each fall anywhere from 0 to dn.
        // The modulus dn + 1 also avoids dividing by zero.
        dx.num = dn, dx.w_num = r.byte() % (dn + 1), dx.mark_b_count = r.byte() % (dn + 1);
        dx.area = {0, 0, uint16_t(x), 40};
        ls_data_set d{};
        d.keyword_entry = &entry, d.node_info = &child, d.extract = &dx;
        ls_data_set* dl[1] = {&d};
        // The matrix of the absorption step is used again, now with the item and datum lists
        // filled in beside its node.
        m.item_sets = list, m.item_set_count = 1;
        m.data_sets = dl, m.data_set_count = 1;
        ls_make_set_trim_star_data(&m, &doc, &params, state);
    }
    // Freed through dx, not through saved pointers, so whatever arrays it holds after the trimming
    // are the ones released. This also runs when one of the allocations failed.
    ocr_mem_free(dx.chars, OCR_MEM_HERE);
    ocr_mem_free(dx.char_values, OCR_MEM_HERE);
    ocr_mem_free(dx.marks_b, OCR_MEM_HERE);
    ls_free_params_state(state);
    ls_free_params_v1(&params);
    return 0;
}
