// Following a ruled stroke pixel by pixel through the working image (rows of rowBytes bytes,
// work_width x work_height pixels) to find where it really ends: it steps across short white
// gaps, follows the stroke up or down a pixel where it bends, and at a fork tries the upper
// (left) branch first and the lower (right) one when that dies.
#pragma once

#include <stdint.h>

// Moves counted by the counting traces: across the stroke in its two senses (up and down
// for a horizontal trace, left and right for a vertical one), and white steps bridged
// between black pixels on both sides.
struct StrokeCounts {
    int32_t minus = 0;
    int32_t plus = 0;
    int32_t bridged = 0;
};

// Horizontal trace from (startX, startY) towards limitX (direction +1 right, -1 left),
// staying within rows bandLow..bandHigh and stepping over at most gap white pixels.
void trace_hstroke(int32_t startX, int32_t limitX, int32_t startY, int32_t bandLow, int32_t bandHigh,
                   int32_t* endX, int32_t* endY, int32_t direction, int32_t gap, const uint8_t* image,
                   int32_t rowBytes);
// Vertical trace from (startX, startY) towards limitY (+1 down, -1 up) within columns
// bandLow..bandHigh.
void trace_vstroke(int32_t bandLow, int32_t bandHigh, int32_t startX, int32_t startY, int32_t limitY,
                   int32_t direction, int32_t* endX, int32_t* endY, int32_t gap, const uint8_t* image,
                   int32_t rowBytes);

// The same traces, counting upward / downward (left / right) moves and bridged steps.
void count_trace_hstroke(int32_t startX, int32_t limitX, int32_t startY, int32_t bandLow, int32_t bandHigh,
                         int32_t* endX, int32_t* endY, int32_t direction, int32_t gap, const uint8_t* image,
                         int32_t rowBytes, int32_t* up, int32_t* down, int32_t* bridged);
void count_trace_vstroke(int32_t unused, int32_t bandLow, int32_t bandHigh, int32_t startX, int32_t startY,
                         int32_t limitY, int32_t direction, int32_t* endX, int32_t* endY, int32_t gap,
                         const uint8_t* image, int32_t rowBytes, int32_t* left, int32_t* right, int32_t* bridged);
