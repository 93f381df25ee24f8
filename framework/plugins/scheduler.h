#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vellora::framework::plugins {

// Runs tasks after a delay, for the debounced saves of the store files. Tests put a scheduler of their
// own in its place and run the pending tasks when they choose, so no test waits on a clock.
class Scheduler {
public:
    using TaskId = std::uint64_t;

    virtual ~Scheduler() = default;
    // Runs `task` once, after `delay`, on the scheduler's own thread, unless it is cancelled first.
    virtual TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // A task that has already started runs to its end.
    virtual void cancel(TaskId id) = 0;
};

// One timer thread for every task; its destructor cancels what is pending and waits for a task that
// is running.
std::unique_ptr<Scheduler> make_thread_scheduler();

}
