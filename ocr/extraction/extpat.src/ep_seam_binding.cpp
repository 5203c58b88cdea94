// Binds the line erasure into the extraction entries that the data-area reading of the
// colour documents calls; linked whole into the engine, so it runs once at load.
#include "ep_common_tools.h"
#include "extraction_seam.h"

bool ep_bind_line_erasure() {
    static extraction_services bound;
    if (extraction_seam().erase_line_segment != extpat_erase_line_segment) {
        bound = extraction_seam();
        bound.erase_line_segment = extpat_erase_line_segment;
        extraction_seam_set(&bound);
    }
    return true;
}

namespace {
const bool kBound = ep_bind_line_erasure();
}  // namespace
