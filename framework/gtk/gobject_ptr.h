#pragma once

#include <glib-object.h>

#include <utility>

namespace vellora::framework::gtk {

// Owns one reference of a GObject. Adopts "transfer full" returns; call g_object_ref first for a
// "transfer none" object that is kept.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* object)
        : m_object(object) { }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)) { }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_object, nullptr));
        return *this;
    }
    GObjectPtr(GObjectPtr const&) = delete;
    GObjectPtr& operator=(GObjectPtr const&) = delete;
    ~GObjectPtr() { reset(); }

    void reset(T* object = nullptr) {
        if (m_object)
            g_object_unref(m_object);
        m_object = object;
    }
    T* get() const { return m_object; }
    T* release() { return std::exchange(m_object, nullptr); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object { nullptr };
};

}
