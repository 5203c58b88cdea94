// Arbitrary bytes as the caller's form definitions (both kinds), the data areas of a logical
// tree and a page whose text image holds the generated glyphs of its characters, read by the
// engine's own recognition with the generated dictionary set: both verification bodies grow,
// read again and match every area (the lattice and the chain matcher). The text image's
// region must be the caller's afterwards; everything the bodies make is released (a leak or an
// overrun shows under the sanitizers).
#include <stdint.h>
#include <stdlib.h>

#include <deque>
#include <vector>

#include "document_builder.h"
#include "form_defs.h"
#include "fuzz_bytes.h"
#include "fuzz_engine_setup.h"
#include "fuzz_form_groups.h"
#include "text_pages.h"
#include "vda_verify.h"

namespace {

const uint16_t kCodes[] = {'1', '2', '3', 'A', 'B', '/', '-', '*', 0x8250, 0x8260, 0x834B, 0xB6DE, 0x817C, 0xFFFD, 10};
const char* const kTexts[] = {nullptr, "", "*", "**", "*/*", "A*", "12", "1*2", "*-*", "\x83\x4b*", "\x82\x50"};

uint16_t code(fuzz_bytes& in) { return kCodes[in.byte() % (sizeof kCodes / sizeof kCodes[0])]; }
const char* text(fuzz_bytes& in) { return kTexts[in.byte() % (sizeof kTexts / sizeof kTexts[0])]; }
ocr_rect box(fuzz_bytes& in, int width, int height) {
    const uint16_t l = uint16_t(in.uword() % width), t = uint16_t(in.uword() % height);
    return ocr_rect{l, t, uint16_t(l + in.byte() % 120), uint16_t(t + in.byte() % 40)};
}

std::vector<formdefs::Group> groups(fuzz_bytes& in) { return fuzz_form_groups(in, code, text); }

// The glyph of code with its top-left corner at the box's (codes without a generated glyph
// leave the text image white there).
void draw(texttest::page& image, uint16_t code, const ocr_rect& box) {
    texttest::plot_glyph(code, box.left, box.top, 1, [&](int x, int y) {
        if (x < image.width && y < image.height) image.set(x, y);
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzengine::load_generated_dictionaries("ocrextraction_verify_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_bytes in{data, size};
    const int32_t f = 1 + in.byte() % 3;
    // The page: blocks of any kind (tables with cells), lines of characters in page
    // coordinates; the recogniser reads the same characters in the text image.
    ocrtest::DocumentBuilder b(ocr_rect{0, 0, 599, 199});
    std::vector<int> blocks;
    for (int n = in.byte() % 4; n > 0; --n) {
        const int kind = in.byte() % 9;
        blocks.push_back(b.add_block(0, kind, box(in, 600, 200)));
        if (kind == 1)
            for (int s = in.byte() % 3; s > 0; --s) b.add_sub_area(blocks.back(), box(in, 600, 200));
    }
    if (blocks.empty()) blocks.push_back(b.add_block(0, 0, ocr_rect{0, 0, 599, 199}));
    texttest::page text_image(600 * f, 200 * f);
    int line = -1;
    for (int n = in.byte() % 20; n > 0; --n) {
        if (line < 0 || (in.byte() & 3) == 0) line = b.add_line(blocks[in.byte() % blocks.size()], box(in, 600, 200));
        const uint16_t c = code(in);
        const ocr_rect r = box(in, 600, 200);
        const int i = b.add_char((in.byte() & 7) == 0 ? -1 : line, ocrtest::CharEntry{"A", r, 100});
        b.chr(i)->candidates[0].code = c;
        const ocr_rect scaled{uint16_t(r.left * f), uint16_t(r.top * f), uint16_t(r.right * f + f - 1),
                              uint16_t(r.bottom * f + f - 1)};
        // What is drawn may be another character than the record says.
        draw(text_image, (in.byte() & 3) == 0 ? code(in) : c, scaled);
        in.uword();  // once a scripted distance: still taken, so stored inputs keep their meaning
    }
    // Bytes that once scripted restricted readings and failed character readings: still
    // taken, so stored inputs keep their meaning; the engine reads what is drawn.
    for (int n = in.byte() % 4; n > 0 && line >= 0; --n) in.byte(), code(in), code(in), in.uword();
    if ((in.byte() & 15) == 0) in.byte();
    ocr_document_structure* doc = b.get();
    const ocr_point start = OCR_POINT(in.byte(), in.byte());
    const ocr_point end = OCR_POINT(600 * f - 1 - in.byte(), 200 * f - 1 - in.byte());
    ocr_image_args image = text_image.args(OCR_POINT_X(start), OCR_POINT_Y(start), OCR_POINT_X(end), OCR_POINT_Y(end));
    ocr_text_image_param params{};
    params.magnification = f;
    doc->subpixel_image = &image;
    doc->text_params = &params;

    // The definitions: meta nodes 0 to 3 with string records of label groups.
    std::vector<formdefs::Node> nodes(in.byte() % 4);
    for (formdefs::Node& n : nodes) {
        n.type = 1;
        n.id = in.byte() % 4;
        n.strings.resize(in.byte() % 3);
        for (formdefs::String& s : n.strings) s.groups = groups(in);
    }
    formdefs::Forms forms(nodes, {});
    // The tree: DATA and ITEM nodes with their areas, some pointing at string records and
    // groups that may not exist.
    std::deque<ls_char_info> records;
    std::deque<std::vector<ls_char_info*>> node_records;
    std::deque<ls_logical_node> tree_nodes;
    std::vector<ls_logical_node*> node_ptrs;
    for (int n = in.byte() % 4; n > 0; --n) {
        node_records.emplace_back();
        for (int k = in.byte() % 3; k > 0; --k) {
            ls_char_info c{};
            c.Area_flag = in.byte() % 4 == 0 ? 1 : 0;
            const ocr_rect r = box(in, 600, 200);
            c.left = r.left, c.top = r.top, c.right = r.right, c.bottom = r.bottom;
            c.char_count = in.byte() % 6;
            c.meta_st_no = in.small() % 3;
            c.meta_id_no = in.small() % 3;
            records.push_back(c);
            node_records.back().push_back(&records.back());
        }
        ls_logical_node node{};
        node.Node_TYPE = in.byte() % 2;
        node.Meta_Node_ID = in.byte() % 4;
        node.connected = node_records.back().data();
        node.connected_count = uint32_t(node_records.back().size());
        tree_nodes.push_back(node);
        node_ptrs.push_back(&tree_nodes.back());
    }
    ls_logical_tree tree{};
    tree.nodes = node_ptrs.data();
    tree.node_count = uint32_t(node_ptrs.size());
    // Every category, read with the basic part of the dictionary set.
    uint32_t options[4] = {0, 0xFFFF | OCR_OPTION_BASIC_DICTIONARY, 0, 0};
    void* page_image = nullptr;

    vda_verifydataarea_v1(&page_image, options, doc, forms.v1(), &tree, node_ptrs.data(), int32_t(node_ptrs.size()));
    if (image.start != start || image.end != end) abort();
    vda_verifydataarea_v2(&page_image, options, doc, forms.meta(), &tree, node_ptrs.data(), int32_t(node_ptrs.size()));
    if (image.start != start || image.end != end) abort();
    doc->subpixel_image = nullptr;
    doc->text_params = nullptr;
    return 0;
}
