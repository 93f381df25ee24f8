#pragma once

#include "framework/result.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace vellora::framework {

// Application state keyed by type: one value of each type, registered once and shared by every command.
// A value guards its own data (a mutex inside), since commands read it from the main thread and from
// tasks alike.
class StateRegistry {
public:
    // Registers the value. A second registration of one type is a programming error: the process ends.
    template<typename T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(m_mutex);
        auto const [_, inserted] = m_values.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
        if (!inserted) {
            std::fprintf(stderr, "state for type '%s' is already being managed\n", typeid(T).name());
            std::abort();
        }
    }

    // The value of this type, or the framework's message when none was registered.
    template<typename T>
    Result<std::shared_ptr<T>> get() const {
        std::lock_guard lock(m_mutex);
        auto const found = m_values.find(std::type_index(typeid(T)));
        if (found == m_values.end())
            return failure(std::string("state not managed for type '") + typeid(T).name() + "'; call manage() before using it");
        return std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

}
