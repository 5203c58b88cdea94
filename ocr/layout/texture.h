// Text inside figure regions by texture: the two drivers (above 200 dpi the high-resolution
// one) that draw the chosen character-like components of a region and of its inverse into a
// new 1-bit image, and the per-thread pool every work buffer of their steps comes from.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

constexpr int kTexturePoolSlots = 4096;
constexpr int kTexturePoolFailure = 0x3D03E9;

// A pool page: links, the used-slot count and the block addresses.
struct texture_pool_page {
    texture_pool_page* previous;
    texture_pool_page* next;
    uint32_t count;
    void* slots[kTexturePoolSlots];
};

void texture_memory_reset();
void texture_memory_free_all();
void* texture_memory_alloc(size_t count, size_t size);
void texture_memory_free(void* block);
// The pool's first and last pages of the calling thread (null when empty or no thread record).
texture_pool_page* texture_memory_first_page();
texture_pool_page* texture_memory_last_page();

// The output image: rows of texture_output_stride bytes, x2 / 8 - x1 / 8 + 1 bytes of region.
inline int texture_output_stride(int x1, int x2) { return (x2 / 8 - x1 / 8 + 4) / 4 * 4; }

// Page rows of width / 8 bytes (width a multiple of 8). *out (engine memory, the caller's) is
// null on failure. 0, 0x3D03E9 pool failure, 1 memory, 8 too many components or no steps.
int texture_detect_figures_high_res(const BYTE* page, int width, int height, int x1, int y1, int x2, int y2,
                                    BYTE** out, int resolution, int32_t* weight);
struct texture_low_res_args {
    const BYTE* page;
    int32_t width, height;
    int32_t x1, y1, x2, y2;
    BYTE** out;
    int32_t resolution;
    int32_t* weight;
};
int texture_detect_figures_low_res(const texture_low_res_args* args);

// Components of the texture steps: u16 label and box, a further word, the work value.
struct texture_component {
    uint16_t label;
    uint16_t x1, y1, x2, y2;
    uint16_t word;
    int32_t work;
};
static_assert(sizeof(texture_component) == 16, "a texture component is 16 bytes");
// qsort order: x1, y1, x2, y2, then the work value.
int texture_compare_components(const void* a, const void* b);

// A binary PBM file; -1 when it cannot be opened, 0 otherwise (a failed write is reported on
// the standard output).
int texture_write_pbm(const char* path, const BYTE* image, int width, int height);
