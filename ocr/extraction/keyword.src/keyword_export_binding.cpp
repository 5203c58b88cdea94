// The keyword-extraction and extract-word exports reach their bodies through the engine's
// forwarding table, and the bodies reach the layout driver's page copy and its
// layout-structure recognition; linked whole into the engine, so all are put in at load.
#include "ext_document_services.h"
#include "extractword.src/ext_drivers.h"
#include "keyword.src/wordmatching.h"
#include "recognizedocument_layout.h"
#include "tablefigure_seam.h"

namespace {

struct register_body {
    register_body() {
        ext_bind_copy_dib_depth(recognizedocument_copy_dib_depth);
        ext_bind_layout_structure(recognizedocument_recognize_layout_structure2);
        ocr_tablefigure_register_keyword(ocr_extract_keyword);
        ocr_tablefigure_register_ext_keyword(ext_ocr_extract_keyword);
    }
} const registered;

}  // namespace
