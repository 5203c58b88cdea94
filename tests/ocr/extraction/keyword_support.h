// Keyword match records for the estimation tests: a keyword from UTF-8 text, labels and
// slots set by hand.
#pragma once

#include <string>
#include <vector>

#include "document_builder.h"
#include "extractword.src/extractword.h"
#include "keyword.src/keyword.h"

namespace exttest {

// A keyword record owning its arrays; codes in full width as the readers store them.
struct Keyword {
    keyword_match m{};
    explicit Keyword(const std::string& utf8) {
        const std::vector<uint16_t> codes = ocrtest::sjis_codes(utf8);
        m.char_count = int32_t(codes.size());
        m.chars = EXT_ALLOC(keyword_char, codes.size());
        for (size_t i = 0; i < codes.size(); ++i) m.chars[i].code = ext_to_zenkaku(codes[i]);
    }
    ~Keyword() { free_keyword_match(&m); }
    Keyword(const Keyword&) = delete;
    Keyword& operator=(const Keyword&) = delete;
    keyword_match* operator->() { return &m; }

    // Labels per character (page indexes), rank 0; the concatenated list follows.
    void set_labels(const std::vector<std::vector<int>>& labels) {
        int32_t total = 0;
        for (size_t c = 0; c < labels.size(); ++c) {
            keyword_char& k = m.chars[c];
            k.label_count = uint16_t(labels[c].size());
            k.label_target = EXT_ALLOC(uint16_t, labels[c].size() + 1);
            k.label_rank = EXT_ALLOC(int32_t, labels[c].size() + 1);
            for (size_t i = 0; i < labels[c].size(); ++i) k.label_target[i] = uint16_t(labels[c][i]);
            total += k.label_count;
        }
        m.label_count = total;
        m.label_target = EXT_ALLOC(uint16_t, total + 1);
        m.label_rank = EXT_ALLOC(int32_t, total + 1);
        int32_t at = 0;
        for (size_t c = 0; c < labels.size(); ++c)
            for (int v : labels[c]) m.label_target[at++] = uint16_t(v);
    }

    // Slots by hand: per slot the page index of every keyword character, -1 unmatched.
    void set_slots(const std::vector<std::vector<int>>& slots) {
        const int32_t n = int32_t(slots.size());
        m.slot_count = n;
        m.slot_matched = EXT_ALLOC(int32_t, n);
        m.slot_parts = EXT_ALLOC(int32_t, n);
        for (int32_t c = 0; c < m.char_count; ++c) {
            m.chars[c].slot_target = EXT_ALLOC(int32_t, n);
            m.chars[c].slot_rank = EXT_ALLOC(int32_t, n);
        }
        for (int32_t s = 0; s < n; ++s) {
            int32_t matched = 0;
            for (int32_t c = 0; c < m.char_count; ++c) {
                m.chars[c].slot_target[s] = slots[size_t(s)][size_t(c)];
                matched += slots[size_t(s)][size_t(c)] >= 0;
            }
            m.slot_matched[s] = matched;
            m.slot_parts[s] = 1;
        }
    }

    // The page characters of a slot, in keyword order (-1 unmatched).
    std::vector<int> slot(int32_t s) const {
        std::vector<int> out;
        for (int32_t c = 0; c < m.char_count; ++c) out.push_back(m.chars[c].slot_target[s]);
        return out;
    }
    std::vector<int> matched() const { return std::vector<int>(m.slot_matched, m.slot_matched + m.slot_count); }
};

}  // namespace exttest
