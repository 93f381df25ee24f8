#pragma once

#include "framework/main_queue.h"

#include <functional>
#include <memory>
#include <utility>

namespace vellora::framework {

// Delivers one value to a sink on the main thread, exactly once. Any thread may give the value; only the
// first counts. Dropped without a value, it gives the fallback, so the receiver never waits forever.
template<typename T>
class OneShot {
public:
    using Sink = std::move_only_function<void(T)>;

    OneShot() = default;
    OneShot(MainQueue& queue, Sink sink, T (*fallback)())
        : m_queue(&queue)
        , m_sink(std::make_unique<Sink>(std::move(sink)))
        , m_fallback(fallback) { }
    OneShot(OneShot&&) noexcept = default;
    OneShot& operator=(OneShot&& other) noexcept {
        if (this != &other) {
            give_fallback();
            m_queue = other.m_queue;
            m_sink = std::move(other.m_sink);
            m_fallback = other.m_fallback;
        }
        return *this;
    }
    OneShot(OneShot const&) = delete;
    OneShot& operator=(OneShot const&) = delete;
    ~OneShot() { give_fallback(); }

    void give(T value) {
        if (!m_sink)
            return;
        auto sink = std::move(m_sink);
        // On the main thread already (inline commands): deliver at once rather than after a round
        // through the loop, which keeps small calls fast.
        if (m_queue->on_main_thread()) {
            (*sink)(std::move(value));
            return;
        }
        m_queue->post([sink = std::move(sink), value = std::move(value)]() mutable { (*sink)(std::move(value)); });
    }

    bool given() const { return !m_sink; }

private:
    void give_fallback() {
        if (m_sink)
            give(m_fallback());
    }

    MainQueue* m_queue { nullptr };
    std::unique_ptr<Sink> m_sink;
    T (*m_fallback)() { nullptr };
};

}
