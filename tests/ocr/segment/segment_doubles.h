// Doubles of the steps that area segmentation reaches through its services table: the frame
// step, the area-result builders and the table bridge answering scripted frames. Rule-like
// components and the line stage of simple segmentation stay the engine's own.
#pragma once

#include <vector>

#include "segment_areas.h"

namespace segdouble {

struct script {
    std::vector<ocr_rect> tables;  // frames of kind 1, region coordinates
    int frames_answer = -1;        // >= 0: the frame step answers this at once
    int framed_passes = 0;         // passes that still report a framed area
    int frame_calls = 0;
    int table_calls = 0;
    int table_calls_unlocked = 0;  // calls made without the area lock held
    int overflow = 0;              // records the builders could not place
};
script& state();
// Installs the doubles over a fresh script.
void install();
// The engine's own steps with the table bridge doubled (and the line stage where the
// engine has none).
void install_real_steps();

}  // namespace segdouble
