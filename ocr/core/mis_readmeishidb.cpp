/*
 * Reads a text database of cards and computes a score for each card. Blank lines separate the
 * cards; a card's first line gives its number, and each further line gives a weight followed by a
 * keyword. The result is two parallel arrays, sets[c] with the keywords and cards[c] with the
 * number and weights, and item j of a set belongs to weight j of its card. The score is calculated
 * from the match rates in the items, which the reader leaves zeroed, so they must be filled
 * between reading and scoring.
 */
#include "mis_readmeishidb.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "memcorewrapper.h"
#include "ocr_allocator.h"

namespace {

using line_list = std::vector<ocr_string, ocr_allocator<ocr_string>>;

// The file as the reader sees it: pieces of at most 255 characters, each a line of its own.
// A piece that is only the line feed after a piece ending in a carriage return is the end
// of that line, not a blank line: "\r\n" is one line end.
bool read_pieces(std::FILE* f, line_list& lines) {
    char buf[256];
    bool after_cr = false;
    while (std::fgets(buf, sizeof buf, f)) {
        const size_t n = std::strlen(buf);
        // Skipping it also protects the buf[n - 1] below, and keeps empty strings out of the list,
        // which is_blank relies on when it reads the first character.
        if (n == 0) continue;  // a NUL byte at the start of a piece
        const bool lone_lf = n == 1 && buf[0] == '\n';
        // A line end can be split by the buffer: 254 characters and "\r\n" give one piece ending
        // in '\r' and a second piece "\n". Stored, that second piece would look like a blank line
        // and end the card too early.
        if (!(lone_lf && after_cr)) lines.emplace_back(buf, n);
        after_cr = buf[n - 1] == '\r';
    }
    return !std::ferror(f);
}

// A line of spaces or tabs is not blank and so does not separate cards.
bool is_blank(const ocr_string& l) { return l[0] == '\n' || (l[0] == '\r' && (l.size() == 1 || l[1] == '\n')); }

// The C white space of the "C" locale, whatever the host's locale is.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A decimal integer after optional white space; false when there is none. Saturates.
bool parse_int(const char*& p, int32_t& value) {
    while (is_space(*p)) ++p;
    // Digits are read through q, and p moves past the number only on success. On failure p has
    // still been moved over the white space.
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (*q < '0' || *q > '9') return false;
    int64_t v = 0;
    // The value stops growing once it reaches 2^32, but the remaining digits are still consumed.
    // For "99999999999" it stops at 9999999999 and is then clamped to 2147483647, with p after the
    // last digit.
    for (; *q >= '0' && *q <= '9'; ++q)
        if (v < (int64_t(1) << 32)) v = v * 10 + (*q - '0');
    if (negative) v = -v;
    value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    p = q;
    return true;
}

}  // namespace

ocr_status mis_readmeishidb(const char* file_name, ext_keyword_set** sets, uint32_t* card_count,
                            mis_card_entry** cards) {
    *sets = nullptr;
    *cards = nullptr;
    *card_count = 0;
    std::FILE* f = std::fopen(file_name, "r");
    if (!f) return OCR_STAGE_MEMORY;
    try {
        line_list lines;
        const bool read = read_pieces(f, lines);
        std::fclose(f);
        if (!read) return OCR_STAGE_MEMORY;
        // Cards: runs of non-blank lines.
        std::vector<std::pair<size_t, size_t>, ocr_allocator<std::pair<size_t, size_t>>> runs;
        for (size_t i = 0; i < lines.size();) {
            if (is_blank(lines[i])) {
                ++i;
                continue;
            }
            const size_t first = i;
            while (i < lines.size() && !is_blank(lines[i])) ++i;
            // The end index is exclusive.
            runs.emplace_back(first, i);
        }
        if (runs.empty()) return OCR_STAGE_MEMORY;
        const uint32_t n = uint32_t(runs.size());
        *sets = static_cast<ext_keyword_set*>(ocr_mem_calloc(n, sizeof(ext_keyword_set), OCR_MEM_HERE));
        *cards = static_cast<mis_card_entry*>(ocr_mem_calloc(n, sizeof(mis_card_entry), OCR_MEM_HERE));
        // If either array is missing both are given back, so the caller sees null pointers and a
        // count of 0.
        if (!*sets || !*cards) {
            ocr_mem_free(*sets, OCR_MEM_HERE);
            ocr_mem_free(*cards, OCR_MEM_HERE);
            *sets = nullptr;
            *cards = nullptr;
            return OCR_STATUS_NO_MEMORY;
        }
        *card_count = n;
        // The card count is already set and both arrays are zeroed, so a return from inside this
        // loop leaves something mis_free_cards can walk, with null pointers for cards not reached.
        for (uint32_t c = 0; c < n; ++c) {
            const auto [first, end] = runs[c];
            const char* p = lines[first].c_str();
            int32_t number = 0;
            // A first line without a leading number leaves the card's number at 0.
            if (parse_int(p, number)) (*cards)[c].number = number;
            const size_t keywords = end - first - 1;
            if (keywords == 0) continue;
            auto* items = static_cast<ext_keyword_item*>(ocr_mem_calloc(keywords, sizeof(ext_keyword_item), OCR_MEM_HERE));
            auto* weights = static_cast<int32_t*>(ocr_mem_calloc(keywords, sizeof(int32_t), OCR_MEM_HERE));
            (*sets)[c].items = items;
            (*cards)[c].weights = weights;
            if (!items || !weights) return OCR_STATUS_NO_MEMORY;
            (*sets)[c].item_count = int32_t(keywords);
            for (size_t k = 0; k < keywords; ++k) {
                const ocr_string& line = lines[first + 1 + k];
                // The block is as long as the whole line plus one zero byte, so the word copied
                // below always fits and is terminated.
                char* text = static_cast<char*>(ocr_mem_calloc(line.size() + 1, 1, OCR_MEM_HERE));
                if (!text) return OCR_STATUS_NO_MEMORY;
                items[k].keyword = text;
                const char* q = line.c_str();
                int32_t weight = 0;
                // Without a leading weight the line gives neither weight nor text.
                if (!parse_int(q, weight)) continue;
                weights[k] = weight;
                while (is_space(*q)) ++q;
                size_t len = 0;
                while (q[len] && !is_space(q[len])) ++len;
                // Only the first word is kept: "30 Tokyo Osaka" gives weight 30 and keyword
                // "Tokyo".
                std::memcpy(text, q, len);
            }
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return OCR_STATUS_NO_MEMORY;
    }
}

// The score is the weighted mean of each keyword's best rate, times 1000. Weights 30 and 10 with
// best rates 0.5 and 1.0 give (15000 + 10000) / 40 = 625.
void mis_calc_card_scores(const ext_keyword_set* sets, uint32_t card_count, mis_card_entry* cards) {
    for (uint32_t c = 0; c < card_count; ++c) {
        const ext_keyword_set& s = sets[c];
        cards[c].score = 0;
        if (s.item_count <= 0 || !s.items || !cards[c].weights) continue;
        // 64-bit sums: many heavy keywords would wrap 32 bits.
        uint64_t sum = 0;
        int64_t weights = 0;
        for (int32_t j = 0; j < s.item_count; ++j) {
            // A keyword without any match keeps 0 here, yet its weight still counts in the divisor
            // and so lowers the score.
            float best = 0.0f;
            const ext_keyword_item& item = s.items[j];
            for (int32_t m = 0; item.extract_infos && m < item.extract_info_count; ++m)
                if (item.extract_infos[m].rate > best) best = item.extract_infos[m].rate;
            const int32_t w = cards[c].weights[j];
            const float scaled = float(uint32_t(int64_t(w) * 1000)) * best + 0.5f;
            sum += uint64_t(scaled);
            weights += w;
        }
        // A weight sum of zero or less leaves the score at 0 and avoids a division by zero.
        if (weights > 0) {
            const uint64_t score = sum / uint64_t(weights);
            cards[c].score = score > UINT32_MAX ? UINT32_MAX : uint32_t(score);
        }
    }
}

void mis_free_cards(ext_keyword_set* sets, uint32_t card_count, mis_card_entry* cards) {
    // The weights hang off the card entries, so they go before the array.
    for (uint32_t c = 0; cards && c < card_count; ++c) ocr_mem_free(cards[c].weights, OCR_MEM_HERE);
    ocr_mem_free(cards, OCR_MEM_HERE);
    ext_freekeyword(sets, card_count);
}
