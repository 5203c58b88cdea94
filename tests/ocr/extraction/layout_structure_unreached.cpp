// The keyword-extraction body recognises a page's layout structure when the caller gives no
// result. That recognition runs the engine's layout analysis, segmentation and parameters,
// which this program replaces with the colour tests' engine double; it always gives a
// recognised result, so the entry stops the program, naming itself, if it is ever reached.
// The recognition itself is run over the real engine in ocr_keyword_reading_tests and the
// road tests.
#include <stdio.h>
#include <stdlib.h>

#include "recognizedocument_layout.h"

ocr_status recognizedocument_recognize_layout_structure2(const ocr_document_input*, const void*,
                                                         ocr_document_structure**) {
    fprintf(stderr, "recognizedocument_recognize_layout_structure2 is not part of this program\n");
    abort();
}
