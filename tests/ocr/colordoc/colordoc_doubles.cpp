#include "colordoc_doubles.h"

#include <string.h>

#include "engineparam.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "test_root.h"
#include "win32/paths.h"

namespace docdouble {

state s;

namespace {

template <class T>
T* zeroed(size_t n = 1) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

int32_t abs_height(const BITMAPINFOHEADER* h) { return h->biHeight < 0 ? -h->biHeight : h->biHeight; }

void blank(ocr_image_args* image, const BITMAPINFOHEADER* working, int32_t resolution) {
    const int32_t w = working->biWidth, h = abs_height(working), bpl = (w + 31) / 32 * 4;
    image->resolution_and_stride = OCR_IMAGE_WORD(resolution, bpl);
    image->height = h;
    image->bits = zeroed<BYTE>(size_t(bpl) * size_t(h));
    image->start = OCR_POINT(0, 0);
    image->end = OCR_POINT(w - 1, h - 1);
}

int binarize_page(const ocr_image_args* request, const BITMAPINFOHEADER* working, ocr_image_args* page,
                  ocr_image_args* subpixel, ocr_text_image_param* params, int* made, ocr_image_args* text, int,
                  int) {
    s.binarize_calls++;
    s.working_width = working->biWidth;
    s.working_height = abs_height(working);
    s.page_asked = page != nullptr;
    const int32_t r = int32_t(request->resolution_and_stride & 0xFFFF);
    if (page) blank(page, working, r);
    blank(subpixel, working, r);
    if (text) blank(text, working, r);
    *params = ocr_text_image_param{1, 0, 1.0, 0.0};
    // As the engine's: a two-colour page is its own binary image, its blocks are not
    // binarized again.
    *made = working->biBitCount != 1;
    return 0;
}

ocr_status tables(const BITMAPINFOHEADER*, ocr_image_args*, const ocr_document_params*, ocr_doc_area* area, uint32_t*,
                  ocr_image_args*, const ocr_image_args*, ocr_stamp_box**, int) {
    if (s.tables) s.tables(area);
    return 0;
}

ocr_status textblocks(const BITMAPINFOHEADER*, ocr_image_args*, const ocr_document_params*, ocr_doc_area* area, int,
                      const ocr_image_args*, const ocr_image_args*, int) {
    if (!area->owner) {
        s.page_hints.assign(area->hints, area->hints + std::max(area->hint_count, 0));
        s.keisen_during = get_engine_param_KeisenHeightMax();
        s.separator_during = get_engine_param_SeparatorHeightMax();
    }
    if (s.textblocks) s.textblocks(area);
    return 0;
}

ocr_status read_block(const ocr_image_args*, int, const ocr_document_params* options, ocr_doc_block* block,
                      uint32_t*) {
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.reads.push_back({block, pthread_self(), 0, options->reading_mode, block->direction});
    }
    if (s.read_adds_char) {
        ocr_doc_char** list = zeroed<ocr_doc_char*>(1);
        ocr_doc_char* c = zeroed<ocr_doc_char>();
        c->block = block;
        c->candidates[0].code = 'A';
        c->rect = block->rect;
        list[0] = c;
        block->chars = list;
        block->char_count = 1;
    }
    return s.read_status;
}

ocr_status layout(const ocr_document_input*, const void*, ocr_document_structure** out) {
    *out = s.layout ? s.layout() : nullptr;
    return *out ? 0 : 0x10001u;
}

ocr_status colour_read(const BYTE*, const ocr_document_input*, const void* params, ocr_doc_block* block, int kind) {
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.reads.push_back({block, pthread_self(), kind, static_cast<const ocr_document_params*>(params)->reading_mode,
                           block->direction});
    }
    return s.colour_read ? s.colour_read(block) : 0;
}

const recognizedocument_steps kDoubles = {binarize_page, tables, textblocks, read_block, layout, colour_read};

// The binarization engine's entries as a failing engine: every call answers 8 (nothing
// made), which the colour steps take as "the measured colours stand".
template <class F>
struct refuse;
template <class... A>
struct refuse<int (*)(A...)> {
    static int call(A...) { return 8; }
};

}  // namespace

void reset() {
    s.binarize_calls = 0;
    s.working_width = s.working_height = 0;
    s.page_asked = false;
    s.tables = nullptr;
    s.textblocks = nullptr;
    s.page_hints.clear();
    s.keisen_during = s.separator_during = -1;
    s.reads.clear();
    s.read_status = 0;
    s.read_adds_char = true;
    s.layout = nullptr;
    s.colour_read = nullptr;
}

void install() {
    reset();
    recognizedocument_set_steps(&kDoubles);
}

void bind_binarizer(bool on) {
    ocr_bincore_entries& e = ocr_globals.bincore_entries;
    static int handle;
    ocr_globals.bincore = on ? reinterpret_cast<HMODULE>(&handle) : nullptr;
    e.noize_remove_fast = on ? refuse<Niblack_DeltaG_NoizeRemove_fastFn>::call : nullptr;
    e.noize_remove_tensen_fast = on ? refuse<Niblack_DeltaG_NoizeRemove_Tensen_fastFn>::call : nullptr;
    e.spnibfast = on ? refuse<NDG_SPNibFastFn>::call : nullptr;
    e.free_bin_img = on ? refuse<FreeBinImgFn>::call : nullptr;
}

bool bind_threads() {
    if (ocr_pthread_available()) return true;
    ocr_process_detach();
    if (ocr_pthread_load(plat::unmap_path(testsupport::program_folder()).c_str()) != 1) return false;
    return ocr_process_attach() == 1 && ocr_pthread_available();
}

ocr_doc_block* loose_block(int32_t kind, ocr_rect rect) {
    ocr_doc_block* b = zeroed<ocr_doc_block>();
    b->kind = kind;
    b->rect = rect;
    return b;
}

ocr_document_structure* blocks_only(std::initializer_list<ocr_doc_block*> blocks) {
    ocr_document_structure* d = zeroed<ocr_document_structure>();
    d->blocks = zeroed<ocr_doc_block*>(std::max<size_t>(blocks.size(), 1));
    for (ocr_doc_block* b : blocks) d->blocks[d->block_count++] = b;
    return d;
}

}  // namespace docdouble
