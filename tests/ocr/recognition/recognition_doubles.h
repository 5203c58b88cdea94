// Doubles of the engine core for the recognition steps: the engine parameters they read.
#pragma once

#include <stdint.h>

namespace recognition_double {
// What get_engine_param_KeisenHeightMax answers (the engine's default is 0).
extern int32_t keisen_height_max;
// What get_engine_param_CompressSameCand answers.
extern int compress_same_cand;
// What get_engine_param_UseOnlineLexicon answers.
extern int use_online_lexicon;
}  // namespace recognition_double
