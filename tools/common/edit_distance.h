// Levenshtein distance between two texts (std::string, std::u32string, ...): the fewest
// insertions, deletions and substitutions of single elements that turn one into the other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace textcompare {

template <class Text>
size_t edit_distance(const Text& a, const Text& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return row[b.size()];
}

}  // namespace textcompare
