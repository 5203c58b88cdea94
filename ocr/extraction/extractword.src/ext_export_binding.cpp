// The text image of data-area verification is the extract-word one; linked whole into the
// engine, so it is put in at load.
#include "extractword.src/ext_drivers.h"
#include "verifydataarea.src/vda_verify.h"

bool ext_bind_export_bodies() {
    vda_set_makebinimage(ext_makebinimage);
    return true;
}

namespace {
const bool kBound = ext_bind_export_bodies();
}  // namespace
