// Fuzz target over what the form recognition library takes from outside for recognition:
// a form dictionary file whose forms are matched against each other (pre-classification,
// both correspondences, fine and coarse grids), and page records from the host converted
// into bitmaps. The first byte picks the path and the mode bits.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fpcore.h"
#include "win32/memory.h"

namespace {

const LogContext kNoLog{0, 0, 0};

std::string temp(const char* name) { return "/tmp/formrec_rec_fuzz_" + std::to_string(getpid()) + name; }

void put(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

// Uses each of the first two forms as if it were the page, matching it against the whole
// dictionary and then line by line against itself. A file that does not load is simply skipped.
void recognise(uint8_t mode, const uint8_t* data, size_t size) {
    static const std::string path = temp(".dic");
    put(path, data, size);
    FormDictionary d{};
    if (ReadDictionary(path.c_str(), &d, &kNoLog) != 0) return;
    // Bits 4 and 5 of the mode byte give a limit of 1 to 4; a mode of 0x10 gives 2.
    const int limit = 1 + (mode >> 4 & 3);
    for (int p = 0; p < d.form_id_num && p < 2; ++p) {
        const FormInfo& f = d.form_id_info[p];
        // The form's lines as the page's: divided lines, then the long lines split by count.
        const int nlh = f.long_h_count, nlv = f.long_v_count;
        // The long lines lie in one array with the horizontal ones first, so the vertical ones
        // start at nlh. This relies on the two counts adding up to long_line_count.
        const PageLines lines{f.lines, f.line_count, nullptr, 0, f.long_lines, nlh, f.long_lines + nlh, nlv};
        FormMatch results[10];
        int judge = -1;
        const int ec = fp_recognise_lines(lines, 11811, f.width, f.height, nullptr, &d, 10, results, mode & 8 ? 10.0 : 0.0,
                                          &kNoLog, 0.06, 3, 1, mode & 6, 1, &judge, limit, 0.5, 0.0);
        // Codes 8 and 34 are accepted as ordinary refusals, and any other failure stops the run.
        // After success the first result must name a form in the dictionary.
        if (ec != 0 && ec != 8 && ec != 34) abort();
        if (ec == 0 && d.form_id_num > 0 && (results[0].form_id < 0 || results[0].form_id >= d.form_id_num)) abort();
        for (auto fn : {Correspond_lines_HV, Correspond_lines_HVEX}) {
            LinePair* pairs = nullptr;
            int count = 0;
            // The same form is passed for both sides, so both indexes of a pair are bounded by the
            // one line_count. The pair array belongs to the caller after success.
            if (fn(f.line_count, f.lines, f.long_line_count, f.long_lines, f.line_count, f.lines, f.long_line_count,
                   f.long_lines, 1 + (mode & 1), mode & 4, limit, 0.0, &pairs, &count, nullptr) != 0)
                continue;
            for (int k = 0; k < count; ++k)
                if (pairs[k].dict_index < 0 || pairs[k].dict_index >= f.line_count || pairs[k].page_index < 0 ||
                    pairs[k].page_index >= f.line_count)
                    abort();
            free(pairs);
        }
    }
    FreeDictionary(&d, &kNoLog);
}

// Copies the bytes because the input pointer need not be aligned for an int32_t.
int32_t field(const uint8_t* p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A page record over the rest of the input; the host's buffer always holds its rows.
void convert(const uint8_t* data, size_t size) {
    // The record header is five 32-bit fields, 20 bytes, and the pixels follow it directly.
    if (size < 20) return;
    ImageRecord r{};
    r.bits_per_pixel = field(data);
    // The remainder keeps its sign, so negative sizes still reach the converter: -5000 becomes
    // -904. The depth is passed on unchanged.
    r.width = field(data + 4) % 4096;
    r.height = field(data + 8) % 4096;
    r.bytes_per_line = field(data + 12) % 16384;
    r.x_resolution = r.y_resolution = field(data + 16);
    r.data = const_cast<uint8_t*>(data + 20);
    // Only positive sizes are measured against the input. A row may still be too short for the
    // width and depth, which ConvertDIB has to handle itself.
    if (r.height > 0 && r.bytes_per_line > 0 &&
        static_cast<long long>(r.height) * r.bytes_per_line > static_cast<long long>(size - 20))
        return;
    HGLOBAL h = ConvertDIB(&r);
    if (!h) return;
    const BITMAPINFOHEADER* hd = static_cast<BITMAPINFOHEADER*>(GlobalLock(h));
    // Whatever the source depth, the result must be a 24-bit bitmap of the same size, with room
    // for at least three bytes per pixel.
    if (!hd || hd->biBitCount != 24 || hd->biWidth != r.width || hd->biHeight != r.height ||
        static_cast<long long>(hd->biSizeImage) < static_cast<long long>(r.width) * 3 * r.height)
        abort();
    GlobalUnlock(h);
    GlobalFree(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        if (const char* seeds = getenv("FUZZ_SEEDS")) {
            // Two trained forms of ten long horizontal lines, and a small grey page.
            FormDictionary d{};
            CreateDictionary(&d, 1024, &kNoLog);
            RuledLine lh[10];
            for (int k = 0; k < 10; ++k) lh[k] = make_line(100, 100 + 100 * k, 1100, 100 + 100 * k, 1000);
            // The second form leaves out the last line, so the forms have ten and nine lines and
            // differ.
            for (int form = 0; form < 2; ++form) {
                int wanted = -1;
                fp_train_lines({lh, 10 - form, nullptr, 0, lh, 10 - form, nullptr, 0}, 11811, 1500, 1100, form, &wanted,
                               "u", &d, &kNoLog, nullptr, 1);
            }
            const std::string file = temp("_seed.dic");
            WriteDictionary(file.c_str(), &d, &kNoLog);
            FreeDictionary(&d, &kNoLog);
            // The leading byte is the mode: being even it selects recognition, with a limit of 2.
            // The dictionary is read back from a temporary file because WriteDictionary takes a
            // path.
            std::string bytes(1, '\x10');
            if (FILE* f = fopen(file.c_str(), "rb")) {
                char buf[4096];
                for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
                fclose(f);
            }
            unlink(file.c_str());
            put(std::string(seeds) + "/forms.dic", bytes.data(), bytes.size());
            // Two rows of 4 bytes need exactly the 8 pixel bytes appended below, so this seed
            // passes the size check in convert.
            const int32_t head[5] = {8, 3, 2, 4, 300};
            std::string page(1, '\x01');
            page.append(reinterpret_cast<const char*>(head), sizeof head);
            page.append(8, '\x80');
            put(std::string(seeds) + "/page.bin", page.data(), page.size());
        }
    }
    if (size == 0) return 0;
    if (data[0] & 1)
        convert(data + 1, size - 1);
    else
        recognise(data[0], data + 1, size - 1);
    return 0;
}
