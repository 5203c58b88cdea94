// A text dump of a logical tree: every node (its identifiers, type, flag, name, class and
// children), its candidates and their records (Area_flag, area, recognised text and
// definition text as hex bytes, character and cell counts, string and alternative numbers).
// Golden files keep them.
#pragma once

#include <string>

#include "O9ipocrcore.h"

namespace colortest {

std::string dump_tree(const ls_logical_tree& tree);

}  // namespace colortest
