/*
 * Turns errno values into the system's text and closes the descriptors that UniqueFd owns.
 */
#include "framework/unique_fd.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace vellora {

std::string system_message(int error) {
    return std::generic_category().message(error);
}

void UniqueFd::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// Releasing first leaves the object at -1 even when close fails, so the destructor never closes
// this descriptor a second time.
std::expected<void, int> UniqueFd::close() {
    int const fd = release();
    if (fd >= 0 && ::close(fd) != 0)
        return std::unexpected<int>(errno);
    return {};
}

}
