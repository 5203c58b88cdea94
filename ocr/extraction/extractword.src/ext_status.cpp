#include "ext_core_services.h"

// The statuses are shared constants; this unit keeps the library non-empty until the
// readers land.
static_assert(kExtNoMemory == 0x10001u, "memory exhaustion status");
