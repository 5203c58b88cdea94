/*
 * Gives an export an unmangled C name and default visibility, so lookups by plain name find it.
 */
#pragma once

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
