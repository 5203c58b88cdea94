// The OCR engine as an outside caller meets it: O9ipocrcore loaded by name, started with a
// dictionary folder, and a 1-bit page read through zuvo_ocr_text and zuvo_ocr_result into
// lines of text. Shared by the recognition tests and the reading benchmark.
#pragma once

#include <cstdint>
#include <string>

#include "font_render.h"

namespace enginereader {

struct Setup {
    std::string encoding = "SHIFT_JIS";
    bool mqdf = true;         // load mqdf.bin of the folder where the encoding reads it
    uint32_t categories = 0x1380;  // half-width digits, upper- and lower-case letters, signs
    uint32_t mode = 0;             // reading mode: 0 horizontal, 1 vertical, 2 automatic
    bool utf8 = false;             // the text as UTF-8 of every code read, not ASCII and '?'
};

class Reader {
public:
    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // 0 on success, else the status of the step that failed (0xFFFFFFFF: no library).
    uint32_t Start(const std::string& folder, const Setup& setup);
    uint32_t MqdfStatus() const { return mqdfStatus_; }
    // The page's text: lines separated by '\n', spaces where the engine put them; characters
    // the engine did not read as a printable ASCII code become '?'. False when the text
    // export fails (its status in *status).
    bool Read(const fontrender::Bitmap& page, int dpi, std::string* text, uint32_t* status = nullptr);
    // The first candidate for the one character in the inclusive box of the image, as
    // zuvo_ocr_char answers it; 0 when the export fails.
    // Writing direction of the last page read (0 horizontal, 1 vertical), as the text
    // export's summary gives it.
    int Direction() const { return direction_; }
    uint16_t ReadChar(const fontrender::Bitmap& image, int dpi, const int box[4]);
    // The stages one character went through, from zuvo_ocr_char_with_matching_info: whether
    // `code` was among the categories the pre-selection passed (list 1) and among those the
    // coarse stage passed on to the detailed one (list 2), the sizes of both lists, and the
    // first candidate. False when the export fails.
    struct Stages {
        bool preselected = false, coarsePassed = false;
        uint32_t preselectedCount = 0, coarseCount = 0;
        uint16_t first = 0;
    };
    bool MatchChar(const fontrender::Bitmap& image, int dpi, const int box[4], uint16_t code, Stages* out);
    void Stop();

private:
    void* module_ = nullptr;
    void* text_ = nullptr;
    void* result_ = nullptr;
    void* end_ = nullptr;
    void* char_ = nullptr;
    void* match_ = nullptr;
    void* freeMatch_ = nullptr;
    bool started_ = false;
    uint32_t mqdfStatus_ = 0;
    uint32_t categories_ = 0;
    uint32_t mode_ = 0;
    bool utf8_ = false;
    int direction_ = -1;
};

// The UTF-8 text of one engine code (Shift-JIS, one or two bytes); empty when it has none.
std::string ShiftJisToUtf8(uint16_t code);

// Lines without empty ones, runs of blanks as one, no blanks at either end of a line (the
// indentation that the engine writes as spaces is no reading).
std::string Normalise(const std::string& text);

// Characters (code points of UTF-8), edits and words of a reading against its truth; the ink
// counts leave the blanks out of both (word spaces apart, what was read of the printed characters).
struct Score {
    size_t chars = 0, charEdits = 0, words = 0, wordEdits = 0, inkChars = 0, inkEdits = 0;
    void Add(const std::string& truth, const std::string& read);
    double InkErrorRate() const { return inkChars ? double(inkEdits) / double(inkChars) : 0; }
    double CharacterErrorRate() const { return chars ? double(charEdits) / double(chars) : 0; }
    double WordErrorRate() const { return words ? double(wordEdits) / double(words) : 0; }
};

}  // namespace enginereader
