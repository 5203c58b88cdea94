/* A plain C caller of the segmentation exports. It declares the image arguments itself, as
 * an application written from the interface description would: seven words (resolution and
 * bytes per line, height, pixel pointer, region start, region end, hint rectangles, their
 * count), handed over by value. Everything else crosses as an untyped address. */
#include <stddef.h>
#include <stdint.h>

#include "seven_word_caller.h"

struct c_image_args {
    uint32_t resolution_and_stride;
    int32_t height;
    const unsigned char* bits;
    uint32_t start;
    uint32_t end;
    void* rects;
    int32_t rect_count;
};

typedef uint32_t (*c_segment_fn)(struct c_image_args image, uint32_t mode, void* info);
typedef uint32_t (*c_textblock_emf_fn)(struct c_image_args image, const void* chars, uint16_t count,
                                       unsigned char mode, uint32_t* flags, void* out);

static struct c_image_args page_words(const unsigned char* bits, int bytes_per_line, int height, int dpi) {
    struct c_image_args a;
    a.resolution_and_stride = (uint32_t)(uint16_t)dpi | ((uint32_t)(uint16_t)bytes_per_line << 16);
    a.height = height;
    a.bits = bits;
    a.start = 0;
    a.end = (uint32_t)(bytes_per_line * 8 - 1) | ((uint32_t)(height - 1) << 16);
    a.rects = NULL;
    a.rect_count = 0;
    return a;
}

size_t c_image_args_size(void) { return sizeof(struct c_image_args); }

uint32_t c_call_segment(void* entry, const unsigned char* bits, int bytes_per_line, int height, int dpi,
                        uint32_t mode, void* info) {
    return ((c_segment_fn)entry)(page_words(bits, bytes_per_line, height, dpi), mode, info);
}

uint32_t c_call_textblock_emf(void* entry, const unsigned char* bits, int bytes_per_line, int height, int dpi,
                              const void* chars, uint16_t count, uint32_t* flags, void* out) {
    return ((c_textblock_emf_fn)entry)(page_words(bits, bytes_per_line, height, dpi), chars, count, 4, flags, out);
}
