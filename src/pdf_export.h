#pragma once

// The PDF export's managed state: the channel between the export command and the hidden export page's
// two commands. The command itself and the page's commands are built on top of it.

#include <mutex>
#include <optional>
#include <utility>

namespace vellora::pdf_export {

// The export that waits for its page to take the document and report back. The export command gives it
// its fields; until then nothing is ever pending.
struct PendingPdfExport { };

// Managed state: the one pending export, if any, behind its own lock. Registered empty at start-up.
class PdfExportState {
public:
    PdfExportState() = default;
    // Moved once, into the state registry, before any other thread can see it: no lock is needed.
    PdfExportState(PdfExportState&& other) noexcept
        : m_pending(std::move(other.m_pending)) { }
    PdfExportState& operator=(PdfExportState&&) = delete;

    // Runs `visit` with the pending export while the lock is held; the reference it gets must not
    // outlive the call.
    template<typename Visit>
    decltype(auto) with_pending(Visit&& visit) {
        std::lock_guard lock(m_mutex);
        return std::forward<Visit>(visit)(m_pending);
    }

private:
    std::mutex m_mutex;
    std::optional<PendingPdfExport> m_pending;
};

}
