/*
 * Exports a function returning 7; main_entry adds 1, giving 8.
 */
#include "platmod_export.h"

MODULE_EXPORT int dep_only() { return 7; }
