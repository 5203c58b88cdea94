/*
 * Replaces one of nine generated dictionary files with the input and, if loading succeeds,
 * classifies generated glyphs with the result. The first input byte selects the file and two
 * settings; the remaining bytes become the file. good_folder() writes the intact set once per
 * process, and later runs take the other paths from it. The ninth file is loaded only when it is
 * the one replaced, on top of the eight others. The globals and services the classifier links
 * against are defined here too.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "apitools_categories.h"
#include "dict_maker.h"
#include "feat2.h"
#include "globaldata.h"
#include "ocr_dictionaries.h"
#include "recogexecute.h"
#include "search_line.h"

// The core services the classifier reads.
ocr_engine_globals ocr_globals;
int get_engine_param_CompressSameCand() { return 1; }
// The classifier's code filter calls the post-correction, which reads the thread record.
ocr_thread_data* globaldata_get() {
    // Zeroed, and separate from the record classify_all places in the work area, so the options
    // set there are not visible through this function.
    static thread_local ocr_thread_data record{};
    return &record;
}

namespace {

// The order matters: entries 0 to 7 form the path array for init_load_dictionaries, and entry 8
// goes to mqdf_load_into_set.
const char* const kNames[9] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng", "user1.dic",
                               "user1.mng",     "user2.dic", "user2.mng", "mqdf.bin"};

std::string read_all(const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

const std::string& good_folder() {
    static std::string folder = [] {
        char tmpl[] = "/tmp/ocrdictfuzzXXXXXX";
        std::string f = mkdtemp(tmpl);
        dictmaker::write_set(f);
        // Each seed is an intact file behind its own index. As the index is at most 8, the setting
        // bits 0x10 and 0x20 are clear in it.
        if (const char* seeds = getenv("FUZZ_SEEDS"))
            for (int i = 0; i < 9; ++i)
                dictmaker::write_file(std::string(seeds) + "/" + kNames[i], std::string(1, char(i)) + read_all(f + "/" + kNames[i]));
        return f;
    }();
    return folder;
}

// Needs a successfully loaded set, because the sizes of the score buffers come from its category
// count and sizing word.
void classify_all(ocr_dictionary_set* set) {
    const ocr_dictionary_tables* t = ocr_tables(set);
    const size_t n = t->category_count + 1;
    std::vector<int32_t> a(n), b(n), sized(size_t(set->sizing_word));
    std::vector<uint8_t> w4(n * 4), w8(n * 8), hist(16388);
    ocr_thread_data thread{};
    thread.option_flags = 7;
    thread.category_mask = 0xffff;
    thread.classifier_a = 1;
    thread.classifier_b = 1;
    ocr_work_area work{};
    work.dictionaries = set;
    work.thread = &thread;
    work.class_scores_a = a.data();
    work.class_scores_b = b.data();
    work.class_words4 = w4.data();
    work.class_words8 = w8.data();
    work.buffer16388 = hist.data();
    work.sized_buffer = sized.data();
    static const uint32_t kFlags[] = {0xffffu, 0x2u, 0x80041u};
    for (int g = 0; g < dictmaker::glyph_count(); ++g) {
        // Masks rotate by three and directions by two, so six successive glyphs cover each
        // pairing; glyph 4 gets mask 0x2 and direction 0.
        thread.category_mask = kFlags[g % 3];
        thread.direction = BYTE(g & 1);
        dictmaker::glyph im = dictmaker::draw_glyph(g);
        const uint16_t box[4] = {0, 0, uint16_t(im.width - 1), uint16_t(im.height - 1)};
        ocr_candidate c[10];
        int status = 0;
        ocr_read_options o{0, 0, 10, nullptr};
        search_line_recognize_char(box, c, im.bits.data(), im.bytes_per_line, 10, 40, &status, nullptr, &o, &work);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Comes before the size test so that even an empty input creates the set and the seeds.
    const std::string& good = good_folder();
    if (size < 1) return 0;
    const int which = data[0] % 9;
    char tmpl[] = "/tmp/ocrdictinXXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return 0;
    if (size > 1 && write(fd, data + 1, size - 1) != ssize_t(size - 1)) {
        close(fd);
        unlink(tmpl);
        return 0;
    }
    close(fd);
    // The same byte carries the file choice and the settings: 0x30 is 48, so 48 % 9 = 3 replaces
    // basic.mng, with EUC-KR and sse2 off.
    ocr_globals.encoding_mode = (data[0] & 0x10) ? OCR_ENCODING_EUC_KR : OCR_ENCODING_SHIFT_JIS;
    std::string paths[8];
    const char* p[8];
    for (int i = 0; i < 8; ++i) {
        paths[i] = i == which ? std::string(tmpl) : good + "/" + kNames[i];
        p[i] = paths[i].c_str();
    }
    ocr_dictionary_set set{};
    set.sse2 = (data[0] & 0x20) ? 0 : 1;
    if (which == 8) {
        if (init_load_dictionaries(p, 7, &set) == 0 && mqdf_load_into_set(tmpl, &set) == 0) classify_all(&set);
    } else if (init_load_dictionaries(p, 7, &set) == 0) {
        classify_all(&set);
    }
    // Also reached after a failed load, when the set may be only partly filled; it starts zeroed
    // for that reason.
    init_free_dictionaries(&set);
    mqdf_free_set(&set);
    unlink(tmpl);
    return 0;
}
