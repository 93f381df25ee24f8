/*
 * Cleans up "<prefix><pid>-<counter>.tmp" files whose writing process has ended. The file name is
 * cut down to the part between the prefix and ".tmp", that part is parsed for a process id, and
 * the id is probed with a null signal.
 */
#include "framework/stale_temporaries.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <unistd.h>

namespace vellora {

// The process id of "<pid>-<counter>", or 0 when the text has another form.
static pid_t process_of(std::string_view rest) {
    // Each part must be 1 to 20 ASCII digits, so "1234-7" gives 1234 while "1234", "-7" and
    // "12-a7" give 0.
    auto const digits = [](std::string_view text) { return !text.empty() && text.size() <= 20 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }); };
    auto const dash = rest.find('-');
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return 0;
    std::uint64_t const pid = std::stoull(std::string(rest.substr(0, dash)));
    // An id above INT32_MAX answers 0, so such a file is never removed.
    return pid > INT32_MAX ? 0 : static_cast<pid_t>(pid);
}

void remove_temporaries_of_ended_processes(std::filesystem::path const& folder, std::initializer_list<std::string_view> prefixes) {
    std::error_code error;
    // An empty folder path lists the current directory.
    std::filesystem::directory_iterator listing(folder.empty() ? std::filesystem::path(".") : folder, error);
    if (error)
        return;
    for (auto const& entry : listing) {
        std::string const name = entry.path().filename().native();
        if (!name.ends_with(".tmp"))
            continue;
        for (auto const prefix : prefixes) {
            // The length check keeps the substring below from going negative when the prefix and
            // ".tmp" overlap.
            if (!name.starts_with(prefix) || name.size() < prefix.size() + 4)
                continue;
            pid_t const pid = process_of(std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4));
            // kill with signal 0 only probes the process, and only ESRCH (no such process) removes
            // the file. EPERM means the process runs under another user, so its file stays.
            if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
                std::error_code ignored;
                std::filesystem::remove(entry.path(), ignored);
            }
            // The first prefix that matches decides the file, and no later prefix is tried.
            break;
        }
    }
}

}
