// What the exports with a sub-pixel stage share: the start of a call (checks, grey working
// image, coarse map, the up-scaled output), the two cleanups of the coarse Niblack map and
// the cleanup of the up-scaled result.
#pragma once

#include "bincore.h"
#include "clabel.h"

// Which parts a call has, and which of them are labelled (the labeller holds sides up to
// 65535).
enum SubPixelParts : unsigned {
    kSubPixelCoarse = 1,         // a w x h coarse map
    kSubPixelLabelCoarse = 2,    // ... that is labelled
    kSubPixelLabelOutput = 4,    // the up-scaled result is labelled when s > 1
};

class SubPixelCall {
public:
    SubPixelCall() = default;
    ~SubPixelCall() {
        bincore_release_grey(&grey);
        bincore_release_output(&coarse);
        bincore_release_output(&image);
    }
    SubPixelCall(const SubPixelCall&) = delete;
    SubPixelCall& operator=(const SubPixelCall&) = delete;

    // BINCORE_UNSUPPORTED, before anything is allocated, for a missing pointer, a depth other
    // than 8 or 24, a rectangle outside the image, s < 1, an up-scaled size of 2^32 pixels or
    // more, or a labelled side above 65535; BINCORE_NO_MEMORY; else BINCORE_OK with the grey
    // working image and, when asked for, the white coarse map.
    int start(const BITMAPINFOHEADER* header, const BYTE* pixels, char** out, const int* outW, const int* outH,
              const int* outPitch, int x0, int y0, int x1, int y1, int s, unsigned parts);
    // The white up-scaled output.
    int alloc_output() { return bincore_alloc_output(W, H, &image); }
    // Hands the output over with its size and returns rc.
    int finish(char** out, int* outW, int* outH, int* outPitch, int rc) {
        *outW = image.width;
        *outH = image.height;
        bincore_hand_over(&image, out, outPitch);
        return rc;
    }

    BinGrey grey;
    BinOutput coarse;
    BinOutput image;
    int s = 1;
    int W = 0, H = 0;
};

// The coarse map by the exact Niblack delta-G (ratio test off) in 128 x 128 tiles, each tile
// labelled as soon as it is binarized: a component whose outline averages below edgeMin on
// the Sobel map and that has at most 12 pixels goes. BINCORE_OK or BINCORE_NO_MEMORY (the
// Niblack's own buffers); a tile whose labelling fails keeps its components.
int coarse_niblack_tiles(const BinGrey& grey, const BYTE* edgeMap, int window, float k, float deltaMin, float edgeMin,
                         BinOutput* coarse);
// The same cleanup of a whole coarse map in one labelling, with the Sobel strength measured
// where needed (0 on the rectangle's border). Nothing goes when the labelling fails.
void coarse_cleanup_whole(const BinGrey& grey, float edgeMin, BinOutput* coarse);

// The up-scaled result's cleanup: label the whole image and clear the bounding box of every
// component with (xmax - xmin) + (ymax - ymin) <= 4. CLABEL_OK, CLABEL_NONE (no black pixel, or
// a limit exceeded: nothing cleared) or CLABEL_NO_MEMORY.
int upscaled_cleanup_whole(ClabelWorkspace& workspace, BinOutput* image);
// The same rule tile by tile (128 x 128); a tile whose labelling fails is left as it is.
void upscaled_cleanup_tiles(ClabelWorkspace& workspace, BinOutput* image);
// A labelling result as the exports report it: 0, 8 (empty or limits) or 1 (memory).
int upscaled_result(int clabelResult);
// A stage's result as the exports report it: its own allocation failing is BINCORE_NO_MEMORY,
// a parameter out of range only leaves the output white.
int stage_result(int stageResult);

// The tiled Niblack coarse map of the call's grey image, cleaned against its Sobel map (made
// and released here). BINCORE_OK or BINCORE_NO_MEMORY.
int niblack_coarse_map(SubPixelCall* call, int window, float k, float deltaMin, float edgeMin);

// The block Otsu coarse map of the call's grey image (its block tables are the call's own
// blocks). BINCORE_OK or BINCORE_NO_MEMORY.
int block_coarse_map(SubPixelCall* call, int blockSize, int stdMin);
