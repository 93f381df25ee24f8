#pragma once

#include <expected>
#include <string>

namespace vellora {

// A fallible operation answers its value or one message, the text the user or the page will see.
template<typename T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> failure(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}

// Unwraps a Result or returns its message from the enclosing function (which must return a Result).
#define VELLORA_TRY(expression)                                                  \
    __extension__({                                                              \
        auto&& vellora_try_result_ = (expression);                               \
        if (!vellora_try_result_)                                                \
            return std::unexpected<std::string>(std::move(vellora_try_result_).error()); \
        std::move(vellora_try_result_).value();                                  \
    })
