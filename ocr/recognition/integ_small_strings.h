// Merging of small strings: a line of fewer than five characters lying just across the line
// direction from its neighbours may hold parts of stacked characters (the dot of "i", a part
// of a kanji) whose other parts went into the neighbouring line. Where the stacked parts read
// convincingly as one character, the lines become one, whose node sorting then unites them.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_line_record;

// The line id that marks a line merged away during the operation.
#define INTEG_SMALL_STRINGS_MERGED 0xFFFF

// lines: the engine-allocated array of *count records (chained in array order), replaced by a
// shorter one when lines were merged away; cs, cw: the dominant character height and width;
// direction 1 horizontal, 2 vertical; image and options: the region's reading arguments.
// 0, 1 when memory runs out, or the status of a failed character reading. After a failure
// the list stays releasable: every node array belongs to exactly one record.
int integ_small_strings_merge(ocr_line_record** lines, int32_t* count, uint16_t cs, uint16_t cw, int direction,
                              const ocr_image_args* image, const ocr_recog_options* options);

// Tries one group of lines of the working copy (members: indices into it). When a stack of
// characters across the lines reads convincingly, *merged is set, the lines holding such
// stacks are marked merged (line id INTEG_SMALL_STRINGS_MERGED) and *merged_line receives
// their union with a new node array; *survivor is the index it belongs at. The marked lines'
// node arrays are left to the caller. 0, 1 when memory runs out, or a reading's status.
int integ_small_strings_try_group(ocr_line_record* work, int32_t count, int32_t member_count, const int32_t* members,
                                  const ocr_image_args* image, const ocr_recog_options* options, int direction,
                                  const int32_t* small_list, int32_t small_count, int32_t* survivor, int* merged,
                                  ocr_line_record* merged_line);
