// The stamp eraser: finds reddish areas on a page reduced to a third, measures the text,
// stamp and background colours of each, fades the stamp-coloured pixels into the background
// and, when asked, drops the colour of every stamp area to its red channel.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "FilterSettings.h"
#include "ImageRecord.h"

struct SealCleanSettings {
    int32_t areaMode = 0;  // 1: the whole page is one area
    int32_t sizeMin = 8;   // millimetres
    int32_t sizeMax = 40;
    int32_t dropout = 1;
};

struct StampArea {
    int32_t label = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive
    int32_t back[3] = {0, 0, 0};
    int32_t stamp[3] = {0, 0, 0};
    int32_t text[3] = {0, 0, 0};
};

// 0 (black) .. 255 (white): trunc(trunc(sqrt(r^2 + g^2 + b^2)) x 255 / 441).
int StampMagnitude(int r, int g, int b);
// The first pixel of each 3 x 3 block from a reduced row's means (9 width bytes): width pixels.
void StampBlockMeans(const unsigned char* means, unsigned char* out, int32_t width);
// Size limits in reduced-page pixels at the reduced resolution.
void StampSizeLimits(int dpi, const SealCleanSettings& settings, int* lo, int* hi);
// Parts of one stamp that the size limits leave out, by the components' boxes on the reduced
// page (width x height): a component whose box holds a chosen area's box (the stamp's frame
// around its word), then one whose box lies within a chosen box (the date or small print in
// the frame). Components touching the page's edge and those larger than twice `hi` are never
// parts. `chosen` has one mark per component, in order; parts get 2.
void JoinStampParts(const std::list<StampArea>& components, int32_t width, int32_t height, int hi,
                    std::vector<char>* chosen);
// A stamp's ink is fully red by the redness scale of the erasure (2 r - g - b at 128 or more,
// where its weight reaches 1); light tints stay below it.
constexpr int kStampRedness = 128;
bool StampColoured(const int32_t colour[3]);

// The stamp list as it goes to the log.
std::string StampListText(const std::list<StampArea>& areas);

// The whole call: -2 for a null or unusable record or a source not 24-bit (nothing
// allocated), -1 when the destination cannot be allocated (destination untouched) or a
// working image fails later (destination keeps its zero-filled block), 0 on success.
// `log` may be null.
int SealCleanRun(const ImageRecord* source, ImageRecord* destination, const SealCleanSettings& settings,
                 FilterModule* log);
