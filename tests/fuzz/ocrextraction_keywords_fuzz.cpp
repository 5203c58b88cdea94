// Arbitrary bytes as the keyword file of the keyword extraction, run over a fixed page of
// labels, amounts, dates and company names (with second candidates): every number, date and
// company step and the blocks they append, then the release of the result (a leak or an
// overrun shows under the sanitizers).
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "keyword.src/wordmatching.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"

namespace {

// Private working directory of the process. Initialization changes into it, so a relative
// KEYWORD_FILE_NAME resolves here and parallel fuzzers do not share a keyword file.
std::string g_dir;

// Zeroed memory, so counts start at 0 and pointers at null; add_line relies on this when it
// appends at the current count. The page goes to the engine's release function, hence the engine's
// allocator instead of new.
template <class T>
T* make(size_t n = 1) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

// A second of 0 leaves the second candidate's code as zero as the fresh record already has it.
struct glyph {
    uint16_t code, second;
    int width;
};

// One line of the page: characters 20 px high from (x, y), each as wide as given, 4 px apart.
void add_line(ocr_document_structure* d, ocr_doc_block* b, int x, int y, const glyph* g, int n) {
    ocr_doc_line* line = make<ocr_doc_line>();
    line->block = b;
    line->chars = make<ocr_doc_char*>(size_t(n));
    // The block and document arrays do not grow here: page() must have reserved room for every
    // line and character added.
    b->lines[b->line_count++] = line;
    d->lines[d->line_count++] = line;
    for (int i = 0; i < n; ++i) {
        ocr_doc_char* c = make<ocr_doc_char>();
        c->block = b;
        c->line = line;
        c->candidates[0].code = g[i].code;
        c->candidates[1].code = g[i].second;
        // Edges are inclusive, hence the -1: at x 10 a glyph of width 20 covers 10 to 29, and the
        // next one starts at 34.
        c->rect = ocr_rect{uint16_t(x), uint16_t(y), uint16_t(x + g[i].width - 1), uint16_t(y + 19)};
        // Unlike rect, this box spans the full page width at the height of the line.
        c->rect2 = ocr_rect{0, uint16_t(y), 999, uint16_t(y + 19)};
        x += g[i].width + 4;
        line->chars[line->char_count++] = c;
        // Line, block and document all point to the same character record, so a change through one
        // is seen through the others.
        b->chars[b->char_count++] = c;
        d->chars[d->char_count++] = c;
    }
}

ocr_document_structure* page() {
    // Lookalike second candidates, such as 'l' behind '1' and '8' behind '3', give the matching
    // more than one way to read a digit.
    static const glyph total[] = {{0x8D87, 0, 20}, {0x8C76, 0, 20}, {0x8146, 0, 6}, {'1', 'l', 12}, {',', 0, 5},
                                  {'2', 0, 12},    {'3', '8', 12},  {'4', 0, 12},   {0x897E, 0, 20}};
    static const glyph date[] = {{0x8AFA, 0, 20}, {0x8CC0, 0, 20}, {'2', 0, 12},    {'0', 'O', 12},
                                 {0x944E, 0, 20}, {'3', 0, 12},    {0x8C8E, 0, 20}, {'5', 0, 12},
                                 {0x93FA, 0, 20}};
    static const glyph company[] = {{0x8A94, 0, 20}, {0x8EAE, 0, 20}, {0x89EF, 0, 20}, {0x8ED0, 0, 20},
                                    {'A', 0, 12},    {'B', 0, 12},    {'1', 0, 12},    {'2', 'Z', 12}};
    ocr_document_structure* d = make<ocr_document_structure>();
    ocr_doc_area* root = make<ocr_doc_area>();
    root->rect = ocr_rect{0, 0, 999, 999};
    d->root = root;
    d->areas = make<ocr_doc_area*>();
    d->areas[0] = root;
    d->area_count = 1;
    ocr_doc_block* b = make<ocr_doc_block>();
    b->area = root;
    b->rect = root->rect;
    root->blocks = make<ocr_doc_block*>();
    root->blocks[0] = b;
    root->block_count = 1;
    d->blocks = make<ocr_doc_block*>();
    d->blocks[0] = b;
    d->block_count = 1;
    // Exact room for the three lines below, and 32 character slots for the 9 + 9 + 8 = 26 they
    // add. Raise these when adding a line or lengthening one.
    b->lines = make<ocr_doc_line*>(3);
    d->lines = make<ocr_doc_line*>(3);
    b->chars = make<ocr_doc_char*>(32);
    d->chars = make<ocr_doc_char*>(32);
    add_line(d, b, 10, 10, total, 9);
    // The date and the company share the height y 60 but not a line record: the date ends at x 189
    // and the company starts at 300.
    add_line(d, b, 10, 60, date, 9);
    add_line(d, b, 300, 60, company, 8);
    d->reduction = 1;
    return d;
}

void seed(const char* dir, const char* name, const std::string& text) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = "/tmp/ocrextraction_keywords_fuzz_" + std::to_string(getpid());
    mkdir(g_dir.c_str(), 0700);
    if (const char* dir = std::getenv("FUZZ_SEEDS")) {
        seed(dir, "number", "1\nTOTAL\nR4\nD2\nnum10\nper10\n0\n1\n\x8d\x87\x8c\x76\n0\n1\n\x81\x46\n");
        seed(dir, "date", "1\nDUE\nR4\nnum11\ndat01\n1V\n*\x94\x4e*\x8c\x8e*\x93\xfa\n1\n\x8a\xfa\x8c\xc0\n1\n"
                          "\x8a\xfa\x8c\xc0\n0\n");
        seed(dir, "company", "1\nCO\nnum01\nalp01\n1W\n\x8a\x94\x8e\xae\x89\xef\x8e\xd0*\n0\n0\n0\n");
    }
    // The result of mkdir is not checked; a directory that could not be made shows up here, as
    // chdir then fails.
    return chdir(g_dir.c_str()) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(KEYWORD_FILE_NAME, "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    // The page is built anew for each input because the extraction gets a pointer to it and
    // appends blocks to it.
    ocr_document_structure* doc = page();
    // This second document lives on the stack, so only doc goes to the release at the end.
    ocr_document_structure empty{};
    ocr_document_structure* fresh = &empty;
    drivenextracttextblock(&doc, &fresh, 300);
    addnewcharsdomain(doc, 1);
    recognizedocument_free_layout_structure(doc, nullptr);
    return 0;
}
