#pragma once

// The PDF export: the command that prints a document's paginated HTML through a hidden "pdf-export"
// window into a PDF file, and the two commands by which that window's page takes the HTML and reports
// that it has rendered it. The managed state is the only channel between them.

#include "framework/app.h"
#include "framework/result.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vellora::pdf_export {

// The outcome of the render or of the print: success or one message.
using Outcome = Result<void>;

// A channel of outcomes with any number of senders and one receiver. It closes when every sender is gone;
// a send after the receiver has gone is dropped.
class OutcomeChannel;

class OutcomeSender {
public:
    explicit OutcomeSender(std::shared_ptr<OutcomeChannel> channel);
    OutcomeSender(OutcomeSender const& other);
    OutcomeSender(OutcomeSender&& other) noexcept = default;
    OutcomeSender& operator=(OutcomeSender const&) = delete;
    OutcomeSender& operator=(OutcomeSender&&) = delete;
    ~OutcomeSender();

    // False when nobody waits any more.
    bool send(Outcome outcome) const;

private:
    std::shared_ptr<OutcomeChannel> m_channel;
};

class OutcomeReceiver {
public:
    explicit OutcomeReceiver(std::shared_ptr<OutcomeChannel> channel) : m_channel(std::move(channel)) { }
    OutcomeReceiver(OutcomeReceiver&&) noexcept = default;
    ~OutcomeReceiver();

    enum class Ended { TimedOut, Closed };
    // The first outcome sent, or why none came: the limit passed, or every sender was gone.
    std::variant<Outcome, Ended> wait(std::optional<std::chrono::milliseconds> limit);

private:
    std::shared_ptr<OutcomeChannel> m_channel;
};

// A new channel: its one receiver and its first sender.
std::pair<OutcomeSender, OutcomeReceiver> outcome_channel();

// The export that waits for its page to take the document and report back.
struct PendingPdfExport {
    OutcomeSender render_sender;
    // The document until the page takes it.
    std::optional<std::string> html;
};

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

inline constexpr char const* export_window_label = "pdf-export";

// How the export window's page becomes a PDF file. The program's is the engine's print operation; tests
// give one that needs no engine.
class PrintBackend {
public:
    virtual ~PrintBackend() = default;
    // Main thread. Starts printing window `label`'s page into `file`, A4 portrait with no margins, and
    // sends the job's outcome into `sender` (only the first counts). A job that cannot start sends its
    // failure; an error answered here means the window's web view could not be reached.
    virtual Result<void> start(framework::App& app, std::string const& label, std::filesystem::path const& file, OutcomeSender sender) = 0;
};

// The engine's print operation of the web view (framework/gtk).
PrintBackend& engine_print_backend();

struct ExportOptions {
    // How long the page may take to load, take the document and render it.
    std::chrono::milliseconds render_limit { std::chrono::seconds(60) };
    // How long a step on the main thread (opening or destroying the window, starting the print) may take
    // before it counts as not delivered: only an application that is shutting down stops answering.
    std::chrono::milliseconds main_thread_limit { std::chrono::seconds(30) };
};

// Ok, or the message of the first check that fails.
Result<void> check_pdf_destination(std::string const& destination);

// Prints `html` into the PDF file `destination`. Runs off the main thread, which must keep running.
Result<void> export_document_to_pdf(framework::App& app, PdfExportState& state, std::string html, std::string const& destination,
    PrintBackend& printer = engine_print_backend(), ExportOptions options = {});

// The commands, as the dispatcher calls them: the export as a task, the hand-over inline.
void export_document_to_pdf_command(framework::Call& call);
Result<framework::Json> take_pdf_export_document(framework::Call& call);
Result<framework::Json> pdf_export_document_rendered(framework::Call& call);

}
