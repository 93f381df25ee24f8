/*
 * Runs tasks on a fixed set of threads that share one mutex-guarded deque and condition variable.
 * submit appends under the lock and wakes one worker, and shut_down sets the stop flag, wakes
 * every worker and joins them.
 */
#include "framework/worker_pool.h"

#include <cstdio>

namespace vellora::framework {

WorkerPool::WorkerPool(unsigned threads) {
    // A request for zero threads still starts one worker.
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    shut_down();
}

bool WorkerPool::submit(Task task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_tasks.push_back(std::move(task));
    }
    // Notified after the lock is released, so the woken worker does not block on the mutex at
    // once.
    m_ready.notify_one();
    return true;
}

void WorkerPool::shut_down() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void WorkerPool::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Reached only when stopping with the queue drained; a stopping worker keeps taking
            // queued tasks until none are left.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // A task is expected to catch its own failures (run_blocking); one that does not must not take
        // the worker, and with it every later task, down.
        try {
            task();
        } catch (...) {
            std::fprintf(stderr, "A background task failed: %s\n", describe_task_failure(std::current_exception()).c_str());
        }
    }
}

std::string describe_task_failure(std::exception_ptr error) {
    try {
        // Rethrowing recovers the exception's type; anything not derived from std::exception gets
        // the bare text.
        std::rethrow_exception(error);
    } catch (std::exception const& exception) {
        return std::string("the task panicked: ") + exception.what();
    } catch (...) {
        return "the task panicked";
    }
}

}
