// Deep copy and release of attribute blocks.
#pragma once

#include "O9ipocrcore.h"

// Copies every sub-block of source with its lists into target (whose own sub-blocks the
// caller has released). 0x10000 for a null target or source or a source missing some of
// its sub-blocks (an all-empty source gives an empty target); 0x10001 when memory runs out,
// leaving target partly filled for the caller to release.
ocr_status ls_copy_attribute(const ls_attribute* source, ls_attribute* target);
// Releases every sub-block with what it owns and nulls the seven pointers; null allowed.
void ls_free_attribute(ls_attribute* block);
