// The worker-thread scheme of the second engine's threaded steps. A step names a thread body
// (a start routine that calls table_share_body) and a work function that processes one
// participant's share; the scheme starts count - 1 threads, works one share on the calling
// thread and joins every thread before it returns. A mutex held while the parameter blocks
// are filled is the start gate: no participant starts before all know how many they are.
#pragma once

#include <pthread.h>

#include "tablesettings.h"

// A reference on the threads binding for the length of a call that does not load it: taken
// when the binding is there, so that no other call's unload frees it under this one's
// workers; none taken (and no workers) otherwise.
class TableThreadsHeld {
public:
    TableThreadsHeld();
    ~TableThreadsHeld();
    TableThreadsHeld(const TableThreadsHeld&) = delete;
    TableThreadsHeld& operator=(const TableThreadsHeld&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

// The parameter block of one participant.
struct TableShare {
    int index;                                   // this participant's number, 0 ..
    int count;                                   // participants
    pthread_mutex_t* gate;                       // start gate
    int (*work)(void* job, int index, int count);
    void* job;                                   // the step's shared arguments
    int result;                                  // the participant's code
    const TableSettings* settings;               // the starting call's
};

// Participants of a threaded step: the configured worker-thread count when it is above 1
// and the threads library is bound, else 1 (the calling thread alone).
int table_thread_participants();

// The common body of every thread: passes the start gate, works its share and returns its
// code (also kept in the block).
void* table_share_body(void* block);

// Runs `work` over `participants` shares (from table_thread_participants): with one, the
// calling thread works share 0 of 1. Otherwise the scheme: blocks and handles allocated (a
// failure gives allocFailure), the gate created and locked (a mutex failure gives 1 for the
// library's out-of-memory code 12, else 14), participants - 1 creations of `body` (a failed
// one is skipped), the calling thread working the last share, every thread joined (a failed
// join counts 14 for its participant). The result is the first non-zero participant code in
// index order, else 0.
int table_share_run(int participants, void* (*body)(void*), int (*work)(void* job, int index, int count), void* job,
                    int allocFailure);

