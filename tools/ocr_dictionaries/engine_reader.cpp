/*
 * Loads the OCR engine's library by name, starts it on a folder of dictionaries and turns pages or
 * single characters into text or codes. Start looks up the exports and keeps them as untyped
 * pointers, which Read, ReadChar and MatchChar cast back to their signatures; until Start has
 * succeeded these three report failure. Reading a page takes two calls in a fixed order: the text
 * export gives counts, from which the arrays are sized that the result export fills. Normalise and
 * Score need no engine and work on the strings of a reading and its truth.
 */
#include "engine_reader.h"

#include <iconv.h>

#include <mutex>
#include <vector>

#include "O9ipocrcore.h"
#include "O9ipocrcore_recog.h"
#include "win32/module.h"

namespace enginereader {

namespace {

// The seven image words of a whole 1-bit image, its first `width` columns read.
ocr_image_args WholeImage(const fontrender::Bitmap& image, int dpi, int width) {
    // The end point is inclusive, hence the minus one: a page of 100 x 50 ends at (99, 49). The
    // words point into the bitmap's own bits, so the bitmap must outlive the call they are passed
    // to.
    ocr_image_args args{};
    args.resolution_and_stride = OCR_IMAGE_WORD(dpi, image.stride);
    args.height = image.height;
    args.bits = image.bits.data();
    args.start = OCR_POINT(0, 0);
    args.end = OCR_POINT(width - 1, image.height - 1);
    return args;
}
using text_fn = ocr_status(WINAPI*)(const ocr_image_args, const ocr_recog_options, ocr_text_info*);
using mqdf_fn = ocr_status(WINAPI*)(const char*);
}  // namespace

Reader::~Reader() { Stop(); }

// The engine's end export runs only after a successful start, and before FreeLibrary, because its
// code lies in the module. Clearing both marks makes a second call do nothing. The other export
// pointers keep their old values, so started_ is what guards their use.
void Reader::Stop() {
    if (started_ && end_) reinterpret_cast<zuvo_ocr_end_fn>(end_)();
    started_ = false;
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
    module_ = nullptr;
}

// Stopping first lets one Reader be started again on another folder. The module is stored before
// the exports are looked up, so after a failed start Stop or the destructor still releases it.
// 0xFFFFFFFF is also the answer when a needed export is missing.
uint32_t Reader::Start(const std::string& folder, const Setup& setup) {
    Stop();
    HMODULE m = LoadLibraryA("O9ipocrcore.dll");
    if (!m) return 0xFFFFFFFFu;
    module_ = m;
    auto init = plat::proc_cast<zuvo_ocr_init_globalization_fn>(GetProcAddress(m, "zuvo_ocr_init_globalization"));
    auto mqdf = plat::proc_cast<mqdf_fn>(GetProcAddress(m, "zuvo_ocr_init_mqdf"));
    text_ = reinterpret_cast<void*>(GetProcAddress(m, "zuvo_ocr_text"));
    result_ = reinterpret_cast<void*>(GetProcAddress(m, "zuvo_ocr_result"));
    end_ = reinterpret_cast<void*>(GetProcAddress(m, "zuvo_ocr_end"));
    char_ = reinterpret_cast<void*>(GetProcAddress(m, "zuvo_ocr_char"));
    match_ = reinterpret_cast<void*>(GetProcAddress(m, "zuvo_ocr_char_with_matching_info"));
    freeMatch_ = reinterpret_cast<void*>(GetProcAddress(m, "zuvo_ocr_free_mathcing_info"));
    // The two matching exports are not demanded here; MatchChar looks for them itself, so a
    // library without them still reads pages.
    if (!init || !mqdf || !text_ || !result_ || !end_ || !char_) return 0xFFFFFFFFu;
    const char* files[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                            "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};
    std::string p[8];
    for (int i = 0; i < 8; ++i) p[i] = folder + "/" + files[i];
    // The language module is not part of the suite.
    static const ocr_init_options kNoLanguageModule{8, 0};
    const ocr_status st = init(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), p[5].c_str(),
                               p[6].c_str(), p[7].c_str(), nullptr, nullptr, setup.encoding.c_str(),
                               setup.encoding == "ASCII" ? nullptr : &kNoLanguageModule);
    if (st) return st;
    // Set only once the engine has accepted its dictionaries, so that Stop does not end an engine
    // that never began.
    started_ = true;
    // Under ASCII the text export hands lines to the outside alphanumeric recogniser unless
    // told not to; it is not part of the suite.
    if (setup.encoding == "ASCII") {
        auto param = plat::proc_cast<zuvo_ocr_set_engine_param_fn>(GetProcAddress(m, "zuvo_ocr_set_engine_param"));
        if (param) param("UseCenparmiEngine", "false");
    }
    categories_ = setup.categories;
    mode_ = setup.mode;
    utf8_ = setup.utf8;
    mqdfStatus_ = 0;
    // A failure to load the MQDF statistics does not fail the start; the status is kept for
    // MqdfStatus and reading goes on.
    if (setup.mqdf) mqdfStatus_ = mqdf((folder + "/mqdf.bin").c_str());
    return 0;
}

// The text is cleared before anything else and filled only after both exports succeeded, so a
// false return leaves it empty. When the reader is not started, *status is not written.
bool Reader::Read(const fontrender::Bitmap& page, int dpi, std::string* text, uint32_t* status) {
    text->clear();
    if (!started_) return false;
    const ocr_image_args args = WholeImage(page, dpi, page.width);
    const ocr_recog_options options{mode_, categories_ | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr};
    ocr_text_info info{};
    // The direction stays -1 unless the text export succeeds, so that of an earlier page cannot
    // pass for this one.
    direction_ = -1;
    const ocr_status st = reinterpret_cast<text_fn>(text_)(args, options, &info);
    if (status) *status = st;
    if (st) return false;
    direction_ = info.direction;
    // One element more than counted keeps data() pointing at real storage even when a count is
    // zero.
    std::vector<ocr_result_char> cs(info.char_count + 1u);
    std::vector<ocr_result_line> ls(info.line_count + 1u);
    std::vector<ocr_result_box> bs(info.box_count + 1u);
    std::vector<ocr_result_area> as(info.area_count + 1u);
    ocr_result res{};
    res.chars = cs.data();
    res.char_count = info.char_count;
    res.lines = ls.data();
    res.line_count = info.line_count;
    res.boxes = bs.data();
    res.box_count = info.box_count;
    res.areas = as.data();
    res.area_count = info.area_count;
    const ocr_status rs = reinterpret_cast<zuvo_ocr_result_fn>(result_)(&res);
    if (status) *status = rs;
    if (rs) return false;
    for (uint32_t k = 0; k < res.char_count; ++k) {
        const uint16_t code = cs[k].candidates[0].code;
        // This code ends the text; entries after it are not looked at.
        if (code == 0xFFFE) break;
        // Three codes break a line. Breaks in a row become one and none is written at the start:
        // A, 10, 12, B gives "A\nB". The loop after this one drops a break at the end.
        if (code == 10 || code == 11 || code == 12) {
            if (!text->empty() && text->back() != '\n') *text += '\n';
            continue;
        }
        if (code == 0x8140) {
            *text += ' ';  // the full-width space of indentation
        } else if (code >= 0x20 && code < 0x7F) {
            *text += char(code);
        } else {
            // Without utf8_, each code outside printable ASCII becomes "?". With it, only a code
            // that has no conversion does.
            const std::string u = utf8_ ? ShiftJisToUtf8(code) : std::string();
            *text += u.empty() ? "?" : u;
        }
    }
    while (!text->empty() && text->back() == '\n') text->pop_back();
    return true;
}

// Automatic mode (2) is replaced by horizontal for a single character. The box is narrowed to 16
// bits, so its coordinates must lie within 0 to 65535.
uint16_t Reader::ReadChar(const fontrender::Bitmap& image, int dpi, const int box[4]) {
    if (!started_) return 0;
    using char_fn = ocr_status(WINAPI*)(const ocr_image_args, const ocr_recog_options, const ocr_rect*,
                                        ocr_char_result*);
    // The row is given with its padding: an image 20 pixels wide with a stride of 4 bytes is
    // passed as 32 columns.
    const ocr_image_args args = WholeImage(image, dpi, image.stride * 8);
    const ocr_recog_options options{mode_ == 2 ? 0 : mode_, categories_ | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr};
    const ocr_rect r{uint16_t(box[0]), uint16_t(box[1]), uint16_t(box[2]), uint16_t(box[3])};
    ocr_candidate list[10] = {};
    ocr_char_result out{};
    // The count goes in as the room in the list and comes back as the number of candidates.
    out.count = 10;
    out.candidates = list;
    if (reinterpret_cast<char_fn>(char_)(args, options, &r, &out) != 0 || out.count <= 0) return 0;
    return list[0].code;
}

bool Reader::MatchChar(const fontrender::Bitmap& image, int dpi, const int box[4], uint16_t code, Stages* stages) {
    *stages = Stages{};
    if (!started_ || !match_ || !freeMatch_) return false;
    using match_fn = ocr_status(WINAPI*)(const ocr_image_args, const ocr_recog_options, const ocr_rect*,
                                         ocr_char_result*, const uint16_t*, int32_t, ocr_matching_info*);
    const ocr_image_args args = WholeImage(image, dpi, image.stride * 8);
    const ocr_recog_options options{mode_ == 2 ? 0 : mode_, categories_ | OCR_OPTION_BASIC_DICTIONARY, 0, nullptr};
    const ocr_rect r{uint16_t(box[0]), uint16_t(box[1]), uint16_t(box[2]), uint16_t(box[3])};
    ocr_candidate list[10] = {};
    ocr_char_result out{};
    out.count = 10;
    out.candidates = list;
    ocr_matching_info info{};
    const ocr_status st = reinterpret_cast<match_fn>(match_)(args, options, &r, &out, nullptr, 0, &info);
    // A null list holds nothing, whatever its count says.
    auto holds = [&](const void* array, uint32_t count) {
        const ocr_candidate* c = static_cast<const ocr_candidate*>(array);
        for (uint32_t i = 0; c && i < count; ++i)
            if (c[i].code == code) return true;
        return false;
    };
    if (st == 0) {
        stages->preselectedCount = info.count1;
        stages->coarseCount = info.count2;
        stages->preselected = holds(info.array1, info.count1);
        stages->coarsePassed = holds(info.array2, info.count2);
        stages->first = out.count > 0 ? list[0].code : 0;
    }
    // Called whatever the status was, and after the lists have been searched, since they belong to
    // the engine. The info was zeroed before the match call, so a failed match does not hand over
    // stray pointers.
    reinterpret_cast<ocr_status(WINAPI*)(ocr_matching_info*)>(freeMatch_)(&info);
    return st == 0;
}

std::string ShiftJisToUtf8(uint16_t code) {
    static std::mutex m;
    static iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == iconv_t(-1) || code == 0) return {};
    // The high byte comes first. A one-byte code starts at the second element: 0x41 is stored as
    // 00 41 and only 41 is converted.
    char in[2] = {char(code >> 8), char(code & 0xFF)};
    char* ip = code < 0x100 ? in + 1 : in;
    size_t il = code < 0x100 ? 1 : 2;
    char out[8];
    char* op = out;
    size_t ol = sizeof out;
    // All callers share one converter, and an iconv descriptor must not be used by two threads at
    // once.
    std::lock_guard<std::mutex> lock(m);
    // Resets the converter, so that a conversion that failed earlier leaves no state behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return {};
    return std::string(out, size_t(op - out));
}

// Blanks are added only after a character that is not one, and flush trims the last and skips
// empty lines: "  a  b \n\n c" becomes "a b\nc".
std::string Normalise(const std::string& s) {
    std::string out, line;
    auto flush = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
        line.clear();
    };
    for (char c : s) {
        if (c == '\n') {
            flush();
        } else if (c == ' ' || c == '\t') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    flush();
    return out;
}

namespace {
// Only spaces go. Line breaks stay and count among the ink characters.
std::string WithoutBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}
}  // namespace

// Sums run over all texts added, so long texts weigh more in the rates. Truth "a b" read as "ab"
// adds 3 to chars but 2 to inkChars, where both texts are then equal. The truth alone gives the
// denominators, so a reading with much added text can have a rate above 1.
void Score::Add(const std::string& truth, const std::string& read) {
    const std::u32string t32 = fontrender::Utf32(truth), r32 = fontrender::Utf32(read);
    chars += t32.size();
    charEdits += fontrender::EditDistance(t32, r32);
    const std::u32string t = fontrender::Utf32(WithoutBlanks(truth)), r = fontrender::Utf32(WithoutBlanks(read));
    inkChars += t.size();
    inkEdits += fontrender::EditDistance(t, r);
    words += fontrender::WordCount(truth);
    wordEdits += fontrender::WordEditDistance(truth, read);
}

}  // namespace enginereader
