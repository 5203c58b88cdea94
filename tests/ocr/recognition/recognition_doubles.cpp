#include "recognition_doubles.h"

#include "engineparam.h"

namespace recognition_double {
int32_t keisen_height_max = 0;
}

int32_t get_engine_param_KeisenHeightMax() { return recognition_double::keisen_height_max; }
