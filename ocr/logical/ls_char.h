// Characters claimed by two decided nodes of the second pipeline: a node gives up those of
// its chosen keyword that lie inside the chosen keyword of a node its candidate lists as
// coexisting, and its keyword area shrinks to the characters it keeps.
#pragma once

#include "O9ipocrcore.h"

struct ls_conversion;

// 0, or 0x10001 when memory runs out (the keyword being shrunk is left whole).
ocr_status ls_char(ocr_document_structure* document, ls_conversion* conversion);
