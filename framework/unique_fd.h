#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vellora {

// The system's own text for an errno value ("No such file or directory").
std::string system_message(int error);

// An owned file descriptor, closed in the destructor. Where the outcome of close decides success, call
// close() and check it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd) { }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release()) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (ignoring the outcome) and takes `fd` instead.
    void reset(int fd = -1);
    // Closes the descriptor and answers close's errno when it failed.
    std::expected<void, int> close();

private:
    int m_fd { -1 };
};

}
