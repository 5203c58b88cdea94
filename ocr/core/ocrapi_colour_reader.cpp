// The colour segmentation reads its blocks with the binary recogniser of these exports.
#include "recognizedocument_layout.h"
#include "segmentcolorrecognition.h"

namespace {
__attribute__((constructor)) void bind_colour_block_reader() {
    recognizedocument_bind_block_reader(segmentcolorrecognition_recognize_block);
}
}  // namespace
