// Doubles of the engine spine that the colour-document table steps read: the thread-count
// lock, the running-worker count and the two engine options.
#pragma once

namespace cellstest {

struct spine_state {
    int use_thread = 0;
    int max_label = 0;
    int lock_status = 0;    // answered by the lock
    int unlock_status = 0;  // answered by the unlock
    int locks = 0, unlocks = 0;
};
spine_state& spine();

}  // namespace cellstest
