// The thread class of the thread library: one object runs one function on its own
// thread, and destroying the object waits for that function to return.
#pragma once

class __attribute__((visibility("default"))) Thread {
public:
    typedef void* (*Function)(void* argument);

    Thread();
    // Returns only after a started thread function has returned.
    virtual ~Thread();

    // Starts fn(argument) on a thread of its own (one whose earlier function has returned,
    // or a new one). 0 when the thread was started; anything else means it was not (also
    // when this object already runs one).
    int create(Function fn, void* argument);

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

private:
    struct Runner;
    Runner* runner_;
};

// Test switch: after `successes` more threads have been started, every create fails until
// the switch is set again; a negative value turns the failures off.
namespace ThreadKitTest {
__attribute__((visibility("default"))) void FailCreateAfter(int successes);
}  // namespace ThreadKitTest
