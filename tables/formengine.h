// What the second engine uses of the first engine's code besides its exports.
#pragma once

#include <stdint.h>

// Binarizes a grey image (rows of exactly `width` bytes, 0 black) through the binarization
// engine, loaded and bound for this call. Returns `height` rows of (width + 7) / 8 bytes,
// most significant bit first, 1 = black, from the engine allocator (ocr_mem_free releases
// it); null when the engine or one of its entries is missing, memory runs out, the
// binarization fails or the size is not positive.
uint8_t* tablemain1_binarize(const uint8_t* grey, int32_t width, int32_t height);
