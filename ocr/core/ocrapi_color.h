// Colour comparison behind the colour exports.
#pragma once

#include "O9ipocrcore.h"

// Distance of two colours (blue, green, red); classes 129 and 130 compare thirds of the lumas.
double ocrapi_color_distance(const BYTE* a, const BYTE* b, int color_class);
// The class of a nearness type: types 2 and 3 treat pure white and pure black apart.
int ocrapi_color_class(const BYTE* a, const BYTE* b, int type);
// Nearness margin of a class (near when 1.25 x margin exceeds the distance).
double ocrapi_color_margin(int color_class);
