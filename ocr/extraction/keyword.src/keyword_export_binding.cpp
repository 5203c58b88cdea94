// The keyword-extraction export reaches its body through the engine's forwarding table, and
// the body reaches the layout driver's page copy; linked whole into the engine, so both are
// put in at load.
#include "ext_document_services.h"
#include "keyword.src/wordmatching.h"
#include "recognizedocument_layout.h"
#include "tablefigure_seam.h"

namespace {

struct register_body {
    register_body() {
        ext_bind_copy_dib_depth(recognizedocument_copy_dib_depth);
        ocr_tablefigure_register_keyword(ocr_extract_keyword);
    }
} const registered;

}  // namespace
