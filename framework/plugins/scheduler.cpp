/*
 * Runs delayed tasks on one background thread. schedule and cancel edit a map of tasks under a
 * mutex and wake the thread, which finds the earliest due task, sleeps until it is due and runs it
 * with the lock released. The destructor drops every pending task, stops the loop and joins the
 * thread.
 */
#include "framework/plugins/scheduler.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vellora::framework::plugins {

namespace {

class ThreadScheduler final : public Scheduler {
public:
    ThreadScheduler()
        : m_thread([this] { run(); }) { }

    ~ThreadScheduler() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_tasks.clear();
        }
        m_wake.notify_all();
        m_thread.join();
    }

    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        std::lock_guard lock(m_mutex);
        // Ids start at 1 and only grow, so a cancelled id never names a later task.
        TaskId const id = ++m_last_id;
        m_tasks.emplace(id, Task { std::chrono::steady_clock::now() + delay, std::move(task) });
        m_wake.notify_all();
        return id;
    }

    void cancel(TaskId id) override {
        std::lock_guard lock(m_mutex);
        m_tasks.erase(id);
    }

private:
    struct Task {
        std::chrono::steady_clock::time_point due;
        std::function<void()> run;
    };

    void run() {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            auto next = m_tasks.end();
            // The map is ordered by id, not by due time, so each pass scans every task; on equal
            // due times the lower id wins.
            for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
                if (next == m_tasks.end() || it->second.due < next->second.due)
                    next = it;
            if (next == m_tasks.end()) {
                m_wake.wait(lock);
                continue;
            }
            if (std::chrono::steady_clock::now() < next->second.due) {
                m_wake.wait_until(lock, next->second.due);
                continue;  // the set of tasks may have changed meanwhile
            }
            auto task = std::move(next->second.run);
            m_tasks.erase(next);
            // The task runs unlocked, so it may schedule or cancel itself; cancelling its own id
            // finds nothing, since it was erased first.
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<TaskId, Task> m_tasks;
    TaskId m_last_id { 0 };
    bool m_stopping { false };
    std::thread m_thread;  // last, so that it starts after the members it uses
};

}

std::unique_ptr<Scheduler> make_thread_scheduler() {
    return std::make_unique<ThreadScheduler>();
}

}
