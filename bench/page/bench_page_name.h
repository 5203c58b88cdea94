// A generated bench page's name as the page benchmarks give it in their benchmarks' names.
#pragma once

#include <algorithm>
#include <string>

#include "page_gen.h"

namespace benchroad {

// The page's own name, else its kind's, blanks as underscores.
inline std::string PageName(const pagegen::PageOptions& o) {
    std::string page = o.name.empty() ? std::string(pagegen::KindName(o.kind)) : o.name;
    std::replace(page.begin(), page.end(), ' ', '_');
    return page;
}

}  // namespace benchroad
