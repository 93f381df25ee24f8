#pragma once

#include "framework/result.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace vellora::framework {

// A fixed pool of worker threads for task commands and blocking file work. Tasks start in submission
// order and run concurrently. At exit `shut_down` refuses new tasks, lets every accepted task finish
// (queued ones included, so an accepted write is never dropped) and joins the threads.
class WorkerPool {
public:
    using Task = std::move_only_function<void()>;

    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;

    // False once the pool is shutting down; the task is then destroyed unrun.
    bool submit(Task task);

    void shut_down();

    unsigned size() const { return static_cast<unsigned>(m_threads.size()); }

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Task> m_tasks;
    bool m_stopping { false };
    std::vector<std::thread> m_threads;
};

// The description of a task that ended by an exception, as the task commands report it after their own
// prefix ("The document task failed: " …).
std::string describe_task_failure(std::exception_ptr error);

// Runs blocking work on the calling thread (a task already runs on the pool) and turns an escaping
// exception into the task-failure description, so a failing step rejects its call instead of ending
// the process.
template<typename Work>
auto run_blocking(Work&& work) -> Result<std::invoke_result_t<Work>> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            work();
            return {};
        } else {
            return work();
        }
    } catch (...) {
        return failure(describe_task_failure(std::current_exception()));
    }
}

}
