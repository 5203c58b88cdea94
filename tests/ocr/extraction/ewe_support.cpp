/*
 * Builds a test page whose document characters and scripted recogniser glyphs stay in step: text
 * goes in at page pixels, and each box is scaled to text-image pixels for its glyph.
 */
#include "ewe_support.h"

namespace ewetest {

Scene::Scene(int32_t magnification, int32_t reduction, ocr_rect page_box)
    : b(page_box), f_(magnification, reduction) {
    vdatest::bind(&page);
    b.get()->reduction = reduction;
    const ocr_rect whole = full(page_box);
    image.start = OCR_POINT(0, 0);
    image.end = OCR_POINT(whole.right, whole.bottom);
    params.magnification = magnification;
    b.get()->subpixel_image = &image;
    b.get()->text_params = &params;
    bitmap.resolution = 300;
    bitmap.start_x = page_box.left;
    bitmap.start_y = page_box.top;
    bitmap.end_x = page_box.right;
    bitmap.end_y = page_box.bottom;
    input.image = &bitmap;
}

Scene::~Scene() {
    // The document points at members of this scene, and b, declared first, is destroyed after
    // them.
    b.get()->subpixel_image = nullptr;
    b.get()->text_params = nullptr;
    vdatest::unbind();
}

ocr_rect Scene::full(ocr_rect r) const {
    // Right and bottom are inclusive, hence the separate conversion to the last text-image pixel.
    return ocr_rect{uint16_t(f_.to_text(r.left)), uint16_t(f_.to_text(r.top)), uint16_t(f_.to_text_last(r.right)),
                    uint16_t(f_.to_text_last(r.bottom))};
}

void Scene::glyph(uint16_t code, ocr_rect box) { page.glyphs.push_back(vdatest::Glyph{code, full(box)}); }

int Scene::text(const std::string& utf8, int left, int top, int block, int pitch, int width) {
    if (block < 0) {
        // Created once, then shared by later calls that name no block.
        if (block_ < 0) block_ = b.add_block(0, 0, b.get()->root->rect);
        block = block_;
    }
    const std::vector<uint16_t> codes = ocrtest::sjis_codes(utf8);
    const int right = left + pitch * int(codes.size());
    const int line = b.add_line(block, ocr_rect{uint16_t(left), uint16_t(top), uint16_t(right), uint16_t(top + 19)});
    // Read before add_text appends, so first + i is the i-th new character.
    const int first = int(b.get()->char_count);
    b.add_text(line, utf8, left, top, width, 20, pitch);
    for (size_t i = 0; i < codes.size(); ++i) glyph(codes[i], b.chr(first + int(i))->rect);
    return first;
}

}  // namespace ewetest
