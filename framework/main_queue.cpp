/*
 * post appends under the mutex and calls the wake hook only for the first post since the last
 * drain. drain swaps out batches until it finds the queue empty, then clears the pending flag.
 */
#include "framework/main_queue.h"

#include <utility>

namespace vellora::framework {

void MainQueue::post(Task task) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        wake = !std::exchange(m_wake_pending, true);
    }
    if (wake)
        m_wake();
}

void MainQueue::drain() {
    for (;;) {
        std::vector<Task> tasks;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                m_wake_pending = false;
                return;
            }
            // Tasks run outside the lock, so a task may post again without deadlock; its post
            // lands in the next batch of this same drain.
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks)
            task();
    }
}

void MainQueue::discard() {
    std::vector<Task> tasks;
    std::lock_guard lock(m_mutex);
    tasks.swap(m_tasks);
    m_wake_pending = false;
}

}
