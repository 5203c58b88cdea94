// Doubles for the layout-structure recognition and the colour segmentation: a text
// recognition under the block reading that records what it read, and the colour
// segmentation's block reading that records who read which block. Every double records its
// calls; reset() restores the defaults.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <functional>
#include <mutex>
#include <vector>

#include "O9ipocrcore.h"
#include "recognizedocument_layout.h"
#include "win32/types.h"

namespace docdouble {

struct recognition_note {
    ocr_point start, end;  // the region read
    int direction;         // asked
    pthread_t thread;
    int32_t keisen, separator;  // the engine's line limits at the call
};

struct read_note {
    ocr_doc_block* block;
    pthread_t thread;
    int kind;           // colour segmentation: the reading kind
    BYTE reading_mode;  // the options' byte at the call
    BYTE direction;     // the block's direction at the call
};

struct state {
    std::mutex lock;
    // the text recognition of the block reading: one character over the region (when asked)
    std::vector<recognition_note> recognitions;
    bool read_adds_char = true;
    // colour segmentation: its block readings
    std::vector<read_note> reads;
    std::function<ocr_status(ocr_doc_block*)> colour_read;
};

extern state s;
void reset();
// The doubles bound, with the block reading's text recognition; uninstall() unbinds both.
void install();
void uninstall();
// The built binarization engine bound into the engine globals (an outside library the engine
// core binds by name), or unbound.
void bind_binarizer(bool on);
// The built table library bound into the engine globals (bound by name there too), or unbound.
void bind_tables(bool on);
bool bind_threads();

// A structure as the layout analysis gives it: blocks only, no tree.
ocr_document_structure* blocks_only(std::initializer_list<ocr_doc_block*> blocks);
ocr_doc_block* loose_block(int32_t kind, ocr_rect rect);

}  // namespace docdouble
