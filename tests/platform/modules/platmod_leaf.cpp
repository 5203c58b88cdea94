/*
 * Exports one function with a fixed result that calls nothing else.
 */
#include "platmod_export.h"

MODULE_EXPORT int leaf_value() { return 42; }
