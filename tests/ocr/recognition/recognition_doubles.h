#pragma once
namespace recognition_double {
// What get_engine_param_CompressSameCand answers.
extern int compress_same_cand;
}
