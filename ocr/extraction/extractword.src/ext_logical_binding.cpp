// The logical-structure steps reach the keyword-based character pruning through their
// word-extraction calls; linked whole into the engine, so it is put in at load. The other
// calls keep what is in force.
#include "extractword.src/ext_chars.h"
#include "logical/word_extract_steps.h"

bool ext_bind_logical_steps() {
    ls_word_extract_steps steps = ls_word_extract();
    steps.ext_cut_chars = ext_cut_chars;
    ls_set_word_extract_steps(&steps);
    return true;
}

namespace {
const bool kBound = ext_bind_logical_steps();
}  // namespace
