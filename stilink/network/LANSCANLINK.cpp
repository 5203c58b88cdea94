// The in-process server LANSCANLINK. Its exports (class factory, registration) join the
// version script beside this file together with the COM face; until then the library
// carries the session logic of lanscanlink_core and exports nothing.
#include "NetworkScanFunc.h"
