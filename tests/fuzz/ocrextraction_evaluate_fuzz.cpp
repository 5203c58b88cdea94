// Arbitrary bytes as the caller's form definitions (both kinds), an answer tree and a page:
// the three conversions into keyword sets, both evaluation bodies, and the evaluation
// searches with area verification. The page and its text image hold the generated glyphs of
// its characters, read by the engine's own recognition with the generated dictionary set;
// everything is then released (a leak or an overrun shows under the sanitizers).
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "dib_builder.h"
#include "document_builder.h"
#include "extractword.src/ext_set_zuvoocr_keyword.h"
#include "extractword.src/extractword.h"
#include "extractwordevaluate.src/ewe_evaluate.h"
#include "extractwordevaluate.src/ewe_extract.h"
#include "form_defs.h"
#include "fuzz_bytes.h"
#include "fuzz_engine_setup.h"
#include "fuzz_form_groups.h"
#include "logical/keyword_checks.h"
#include "text_pages.h"
#include "verifydataarea.src/vda_scale.h"

namespace {

const uint16_t kCodes[] = {'1', '2', 'A', 'B', '/', '*', 0x82A0, 0x8250, 0xB6DE, 0, ' ', 0xFFFE};
const char* const kTexts[] = {nullptr, "", "  AB x", "*", "*/*", "A*", "12", "\x82\xa0" "B", " \t "};

uint16_t code(fuzz_bytes& in) { return kCodes[in.byte() % (sizeof kCodes / sizeof kCodes[0])]; }
const char* text(fuzz_bytes& in) { return kTexts[in.byte() % (sizeof kTexts / sizeof kTexts[0])]; }
ocr_rect box(fuzz_bytes& in) {
    const uint16_t l = uint16_t(in.uword() % 1200), t = uint16_t(in.uword() % 600);
    return ocr_rect{l, t, uint16_t(l + in.byte() % 200), uint16_t(t + in.byte() % 60)};
}

// The glyph of code with its top-left corner at (x, y), clipped to the picture (codes without
// a generated glyph draw nothing).
template <class Set>
void draw(uint16_t code, int x, int y, int width, int height, Set set) {
    texttest::plot_glyph(code, x, y, 1, [&](int px, int py) {
        if (px < width && py < height) set(px, py);
    });
}

std::vector<formdefs::Group> groups(fuzz_bytes& in) { return fuzz_form_groups(in, code, text); }

void free_tree(ls_logical_tree* tree) {
    if (!tree) return;
    auto** trees = static_cast<ls_logical_tree**>(ocr_mem_calloc(1, sizeof(ls_logical_tree*), OCR_MEM_HERE));
    if (!trees) return;
    trees[0] = tree;
    zuvo_ocr_free_logical_tree(trees, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzengine::load_generated_dictionaries("ocrextraction_evaluate_fuzz");
    fuzzengine::load_table_library_beside();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes in{data, size};
    // A text image of magnification m over a page reduced by r: whole and fractional scales.
    const int32_t m = 1 + in.byte() % 3, r = 1 + in.byte() % 3;
    const vda_scale f(m, r);
    ocrtest::DocumentBuilder b(ocr_rect{0, 0, 1999, 999});
    ocr_document_structure* doc = b.get();
    doc->reduction = r;
    // Blocks of any kind, some with sub-areas, then lines of characters.
    std::vector<int> blocks;
    for (int n = in.byte() % 4; n > 0; --n) {
        const int kind = in.byte() % 9;
        blocks.push_back(b.add_block(0, kind, box(in)));
        if (kind == 1)
            for (int s = in.byte() % 3; s > 0; --s) b.add_sub_area(blocks.back(), box(in));
    }
    if (blocks.empty()) blocks.push_back(b.add_block(0, 0, ocr_rect{0, 0, 1999, 999}));
    // The page (1 bit, white) and its text image, which show what the characters say.
    testdib::dib_options o;
    o.width = 2000, o.height = 1000;
    testdib::dib picture(o);
    const auto on_page = [&](int x, int y) { picture.set(x, y, 1); };
    texttest::page text_image(int(f.to_text_last(1999)) + 1, int(f.to_text_last(999)) + 1);
    const auto on_text = [&](int x, int y) { text_image.set(x, y); };
    int line = -1;
    for (int n = in.byte() % 24; n > 0; --n) {
        if (line < 0 || (in.byte() & 3) == 0) line = b.add_line(blocks[in.byte() % blocks.size()], box(in));
        const uint16_t c = code(in);
        const ocr_rect at = box(in);
        const int i = b.add_char((in.byte() & 7) == 0 ? -1 : line, ocrtest::CharEntry{"A", at, 100});
        b.chr(i)->candidates[0].code = c;
        b.chr(i)->candidates[1].code = code(in);
        draw(c, at.left, at.top, o.width, o.height, on_page);
        draw(c, int(f.to_text(at.left)), int(f.to_text(at.top)), text_image.width, text_image.height, on_text);
    }
    ocr_image_args image{};
    ocr_text_image_param params{};
    params.magnification = m;
    if (in.byte() & 1) {
        const uint16_t x = in.uword(), y = in.uword();
        image = text_image.args(0, 0, x, y);
        doc->subpixel_image = &image;
        doc->text_params = &params;
    }
    // A character on the page that no record lists: the page reading may add it.
    const bool added = in.byte() & 1;
    const uint16_t added_code = code(in);
    const ocr_rect added_box = box(in);
    if (added) draw(added_code, added_box.left, added_box.top, o.width, o.height, on_page);
    // The definitions and the answer tree.
    std::vector<formdefs::Node> nodes(in.byte() % 4);
    for (formdefs::Node& n : nodes) {
        n.type = in.byte() % 3;
        n.id = in.byte() % 4;
        n.strings.resize(in.byte() % 3);
        for (formdefs::String& s : n.strings) {
            s.flags = in.byte();
            s.merge = in.small();
            s.items.resize(in.byte() % 3);
            for (formdefs::Item& i : s.items) {
                i.text = text(in);
                i.consistency = in.word();
                i.min_match = in.word();
                i.verify = in.byte() & 1;
            }
            s.groups = groups(in);
        }
    }
    std::vector<formdefs::Class> classes(in.byte() % 3);
    for (formdefs::Class& c : classes) {
        c.flags = in.byte();
        c.merge = in.small();
        c.groups = groups(in);
    }
    formdefs::Forms forms(nodes, classes);
    formdefs::Answer answer;
    for (int n = in.byte() % 4; n > 0; --n) {
        const uint32_t type = in.byte() % 2;
        const int32_t id = in.byte() % 4;
        std::vector<std::vector<formdefs::Answer::Record>> candidates(in.byte() % 3);
        for (auto& records : candidates)
            for (int k = in.byte() % 3; k > 0; --k) {
                const uint32_t flag = in.byte() % 2;
                records.emplace_back(flag, box(in));
            }
        answer.node(type, id, candidates);
    }
    ocr_bitmap_image bitmap{};
    bitmap.first_word = 28;  // the record's documented size
    bitmap.bitmap = reinterpret_cast<const BYTE*>(picture.header());
    bitmap.resolution = 100 + in.byte() * 2;
    bitmap.end_x = 1999;
    bitmap.end_y = 999;
    ocr_document_input input{};
    input.image = &bitmap;
    // Every category, read with the basic part of the dictionary set, every step.
    const ocr_document_params options{OCR_DOCUMENT_PARAMS_SIZE, 0xFFFF | OCR_OPTION_BASIC_DICTIONARY, 0, 0, 0, 0, 0,
                                      nullptr, 0, 7, nullptr};
    const int32_t mode = in.byte() % 5;

    // The conversions.
    ext_keyword_set* sets = nullptr;
    int32_t n = 0, c = 0;
    ext_set_zuvoocr_keyword_v1(forms.v1(), &sets, &n, &c);
    ext_freekeyword(sets, n + c);
    sets = nullptr;
    ext_set_zuvoocr_keyword_v2(forms.meta(), &sets, &n, &c);
    ext_freekeyword(sets, n + c);
    ext_ex_keyword_set* ex = nullptr;
    // The evaluation, both versions.
    const ocr_evaluate_param param{&options, mode, 0, 0};
    ls_logical_tree* tree = nullptr;
    ewe_extractwordevaluate_v1(&input, &param, doc, forms.v1(), answer.get(), &tree);
    free_tree(tree);
    tree = nullptr;
    ewe_extractwordevaluate_v2(&input, &param, doc, forms.meta(), answer.get(), &tree);
    free_tree(tree);
    // The searches with the definition's verification words.
    if (ext_set_zuvoocr_keyword_from_meta(forms.meta(), &ex, &n, &c, 0) == 0) {
        std::vector<ext_ex_item_entry*> items;
        std::vector<ext_ex_data_entry*> entries;
        for (int32_t s = 0; ex && s < n + c; ++s) {
            for (int32_t i = 0; ex[s].items && i < ex[s].item_count; ++i) items.push_back(&ex[s].items[i]);
            for (int32_t i = 0; ex[s].data && i < ex[s].data_count; ++i) entries.push_back(&ex[s].data[i]);
        }
        const int32_t search_mode = mode % 4;
        extract_items_all(&input, &options, doc, items.data(), int32_t(items.size()), search_mode);
        const ocr_rect search[2] = {box(in), box(in)};
        const ocr_rect excluded[2] = {box(in), box(in)};
        extract_data_for_item(&input, &options, doc, search, 1 + in.byte() % 2, excluded, in.byte() % 3,
                              entries.data(), int32_t(entries.size()), search_mode);
    }
    ls_free_keyword_sets(ex, n + c);
    ocr_mem_free(ex, OCR_MEM_HERE);
    doc->subpixel_image = nullptr;
    doc->text_params = nullptr;
    return 0;
}
