// Pages for the evaluation tests: a document of the builder with its text image, every
// character of which is also a glyph of the scripted recogniser, in text-image pixels (page
// pixels times the text image's magnification over the document's reduction, as the
// character copies of the evaluation have them).
#pragma once

#include <string>
#include <vector>

#include "document_builder.h"
#include "sjis_text.h"
#include "vda_page_double.h"
#include "verifydataarea.src/vda_scale.h"

namespace ewetest {

using exttest::sjis_text;

class Scene {
public:
    // A text image f times the page: magnification f of a page that was not reduced.
    explicit Scene(int32_t f = 1, ocr_rect page = ocr_rect{0, 0, 1999, 999}) : Scene(f, 1, page) {}
    Scene(int32_t magnification, int32_t reduction, ocr_rect page = ocr_rect{0, 0, 1999, 999});
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    ocr_document_structure* doc() { return b.get(); }
    // A line of the block (a new block of kind 0 over the page when -1) holding one
    // character per UTF-8 character, width x 20, `pitch` apart from (left, top); the index
    // of its first character in the page's list.
    int text(const std::string& utf8, int left, int top, int block = -1, int pitch = 24, int width = 20);
    // A glyph only the recogniser sees (page coordinates).
    void glyph(uint16_t code, ocr_rect box);
    // The text-image box of a page box.
    ocr_rect full(ocr_rect box) const;

    ocrtest::DocumentBuilder b;
    vdatest::Page page;
    ocr_image_args image{};
    ocr_text_image_param params{};
    uint32_t options[4] = {0, 0xFFFF, 0, 0};
    ocr_bitmap_image bitmap{};
    ocr_document_input input{};

private:
    vda_scale f_;
    int block_ = -1;
};

}  // namespace ewetest
