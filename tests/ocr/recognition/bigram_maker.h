// Bigram model files written from (code, value, successors) lists, and their damaged forms.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bigrammaker {

struct successor {
    uint16_t code;
    int32_t value;  // scaled logarithm: probability exp(value / 100000)
};
struct entry {
    uint16_t code;
    int32_t value;
    std::vector<successor> next;
};

std::string model_bytes(const std::vector<entry>& entries, int32_t a = 0, int32_t b = 0, char version = '1');
// The scaled logarithm of a probability.
int32_t value_of(double probability);
bool write(const std::string& path, const std::string& bytes);

}  // namespace bigrammaker
