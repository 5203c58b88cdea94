// The engine spine of the logical-structure targets whose steps reach the word extraction:
// the engine's globals and a thread lock that one fuzzing thread never contends for.
#include "globaldata.h"

ocr_engine_globals ocr_globals;
int globaldata_lock_thread() { return 0; }
int globaldata_unlock_thread() { return 0; }
