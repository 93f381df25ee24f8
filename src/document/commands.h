#pragma once

// The document commands: how the page's calls reach document storage. `document_key` is answered in the
// dispatcher on the main thread; every other command takes the call unread into a task on the worker
// pool, reads its arguments there (the first that cannot be read is the answer, before any file work),
// runs its blocking part and answers once with the result's JSON text or one message.

#include "framework/app.h"
#include "framework/result.h"
#include "framework/worker_pool.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vellora::document {

// The prefix of the answer when a blocking part ends by an exception.
inline constexpr std::string_view document_task_failed = "The document task failed: ";

// True exactly for the fifteen document command names, `document_key` included.
bool is_document_command(std::string_view name);

// Answers a document command. Precondition: is_document_command(call.command()).
void dispatch_document_command(framework::Call& call);

// Runs a blocking part (one that answers a Result) on the calling pool thread and answers its value or its
// message unchanged; an exception escaping it becomes "The document task failed: " and the description.
template<typename Work>
auto run_document_task(Work&& work) -> std::invoke_result_t<Work> {
    auto outcome = framework::run_blocking(std::forward<Work>(work));
    if (!outcome)
        return failure(std::string(document_task_failed) + outcome.error());
    return std::move(*outcome);
}

// A header of a raw-bytes request as text: found without regard to the name's letter case, refused as
// "The <name> header is missing." when absent or when its value holds anything but tabs and visible
// ASCII, then percent-decoded and read as UTF-8 with ill-formed sequences replaced by U+FFFD.
Result<std::string> required_header(framework::Headers const& headers, std::string_view name);

}
