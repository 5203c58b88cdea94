// The library is the two engines' static libraries: the linker takes every export of
// O9iptablecore.map from them (see CMakeLists.txt), and nothing else is defined here.
#include "O9iptablecore.h"
