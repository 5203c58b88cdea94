// The plain C caller of the segmentation exports (seven_word_caller.c).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The size of the caller's own image record.
size_t c_image_args_size(void);
// zuvo_ocr_segment or zuvo_ocr_textblock at `entry`, on the whole page.
uint32_t c_call_segment(void* entry, const unsigned char* bits, int bytes_per_line, int height, int dpi,
                        uint32_t mode, void* info);
// zuvo_ocr_textblock_emf at `entry`, mode 4, on the whole page.
uint32_t c_call_textblock_emf(void* entry, const unsigned char* bits, int bytes_per_line, int height, int dpi,
                              const void* chars, uint16_t count, uint32_t* flags, void* out);

#ifdef __cplusplus
}
#endif
