/*
 * Answers the thread-count lock and the two engine options from one shared spine_state, so a test
 * sets their results beforehand and reads the lock and unlock counts afterwards.
 */
#include "color_doubles.h"

#include "engineparam.h"
#include "globaldata.h"

ocr_engine_globals ocr_globals;

int globaldata_lock_thread() {
    ++cellstest::spine().locks;
    return cellstest::spine().lock_status;
}
int globaldata_unlock_thread() {
    ++cellstest::spine().unlocks;
    return cellstest::spine().unlock_status;
}
int get_engine_param_UseThread() { return cellstest::spine().use_thread; }
int32_t get_engine_param_TblMaxLabel() { return cellstest::spine().max_label; }

namespace cellstest {
spine_state& spine() {
    static spine_state s;
    return s;
}
}  // namespace cellstest
