// A global operator new that fails on request: the fault sweeps over the C exports make the
// n-th allocation of one call throw std::bad_alloc (or answer null for the nothrow forms), as
// an exhausted heap would, and count the blocks still alive after the call.
//
// Linked only into the programs of those sweeps. Counting and failing are off until armed,
// so the test framework's own allocations outside a call are never failed.
#pragma once

#include <cstddef>

namespace failing_new {

// Counts the allocations from now on; with n > 0 the n-th of them fails, once.
void arm(long n);
// Stops counting and failing; returns the allocations counted since arm().
long disarm();
// True when the armed failure has happened.
bool failed();
// Blocks of operator new alive now (those allocated while armed or not).
long live();

// While held, this thread's allocations are neither counted nor failed: a test double that
// stands in for an outside library allocates under a hold, as that library would not use
// this operator new.
class hold {
public:
    hold();
    ~hold();
    hold(const hold&) = delete;
    hold& operator=(const hold&) = delete;
};

}  // namespace failing_new
