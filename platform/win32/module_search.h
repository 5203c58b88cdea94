// Looking for modules by a wildcard pattern. A module "NAME.DLL" is the file "libNAME.so" or
// "NAME.so" here, so FindFirstFile of "trans\\App_*0A.DLL" would find nothing; this search
// matches the pattern against the module names that the files of the folder stand for.
#pragma once

#include <string>

namespace plat {
// The first (in name order) module name in the pattern's folder that matches the file part
// of the pattern ('*' and '?', without case), spelled with the pattern's extension, e.g.
// "App_0C0A.DLL" for the file "libApp_0C0A.so"; empty when none matches.
std::string module_find_first(const std::string& winPattern);
}  // namespace plat
