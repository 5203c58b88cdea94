// Doubles of the engine core for the post-correction tests: the process-wide state (its
// encoding mode) and the calling thread's record.
#include "charpost_doubles.h"

ocr_engine_globals ocr_globals;

namespace charpost_double {
ocr_thread_data* thread = nullptr;
}

ocr_thread_data* globaldata_get() { return charpost_double::thread; }
