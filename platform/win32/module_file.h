// The file of the module that holds a given code or data address.
#pragma once

#include <string>

namespace plat {
// The file of the module that holds `address` (a function or object of it), as
// GetModuleFileNameA gives it; empty when no module holds it or the name does not fit.
std::string module_file_of(const void* address);
}  // namespace plat
