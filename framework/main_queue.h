#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vellora::framework {

// Hands work from any thread to the main thread. Posts coalesce: the first post into an empty queue asks
// the backend to wake the main loop once (`wake`), and that one wake-up runs everything queued by then.
class MainQueue {
public:
    using Task = std::move_only_function<void()>;

    // `wake` is called from the posting thread, at most once per drain; it must be thread-safe.
    explicit MainQueue(std::function<void()> wake)
        : m_wake(std::move(wake))
        , m_main_thread(std::this_thread::get_id()) { }

    void post(Task task);

    // Runs every queued task, in posting order; called by the backend on the main thread. Tasks posted
    // while it runs are run in the same drain.
    void drain();

    // Drops what is queued without running it (at exit, once nothing can take an answer any more).
    void discard();

    bool on_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

private:
    std::function<void()> m_wake;
    std::thread::id m_main_thread;
    std::mutex m_mutex;
    std::vector<Task> m_tasks;
    bool m_wake_pending { false };
};

}
