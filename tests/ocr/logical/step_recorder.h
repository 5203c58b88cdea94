// The step recorder of the logical-tree pipelines: every step of the driver table logs its
// name and answers a scripted code (0 unless scripted). The records the drivers own are made
// from the engine allocator, so a run's release can be checked by the live-block count.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "logical_services.h"

namespace steprec {

// The matrix and sub-cell map records of the recorder.
struct matrix {
    int id;  // 1, 2, ... in the order made; 100 the outer, 200 and 201 the item-less ones
    uint16_t node_count, class_count, further_count;
    int filled;
};
struct map {
    int used;
};

struct script {
    std::map<std::string, ocr_status> codes;  // step -> code
    uint16_t matrices = 1;                     // tables the sub-cell step finds
};

extern std::vector<std::string> log;
extern script next;
// Modes the character-height steps were given.
extern std::vector<int32_t> modes;

// Installs the recorder in every step (the real parameter record and state are made).
void install();
// Restores the defaults and forgets the log and the script.
void uninstall();
// The log without the release and record-access steps.
std::vector<std::string> steps_only();

}  // namespace steprec
