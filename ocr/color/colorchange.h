// Colour comparison in luma, chroma and hue: the conversion, the class-dependent near test,
// the chroma normalisation and the snapping of one colour to pure white or black.
#pragma once

#include "O9ipocrcore.h"

// Hue in degrees (0 for luma exactly 0 or 1), chroma and luma of a colour given in 0..1. Always 0.
int colorchange_rgb_to_yhs(float red, float green, float blue, float* hue, float* chroma, float* luma);

// 1 when the two colours are near under their classes and the mode, else 0; the distance is
// always written. The byte values are carried along only.
int colorchange_is_near(int red1, int green1, int blue1, float hue1, float chroma1, float luma1, int class1,
                        int red2, int green2, int blue2, float hue2, float chroma2, float luma2, int class2, int mode,
                        float* distance);

// Chroma stretched around a pivot that depends on the luma (the hue is not used).
float colorchange_normalize_chroma(float hue, float chroma, float luma);

// Converts the colour (writing its hue, chroma and luma) and, when it is near white or black
// for the role (3, 2 or another), writes 255 or 0 to *value and answers 1; else 0.
int colorchange_snap_black_white(ocr_palette_color* color, int role, int* value);

// ---- Building blocks shared with the engine core's colour exports.
// Threshold selector of two classes under a mode.
int colorchange_selector(int class1, int class2, int mode);
// Threshold of a selector; *thirds tells whether the lumas are compared divided by 3.
float colorchange_threshold(int selector, bool* thirds);
// Distance of two (hue, chroma, luma) colours with the lumas as given.
float colorchange_distance(float hue1, float chroma1, float luma1, float hue2, float chroma2, float luma2);
// Distance under a selector (luma division applied).
float colorchange_selector_distance(int selector, float hue1, float chroma1, float luma1, float hue2, float chroma2,
                                    float luma2);
// The shorter way round the circle between two hues in degrees.
float colorchange_hue_difference(float hue1, float hue2);
