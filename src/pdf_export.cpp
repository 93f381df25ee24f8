/*
 * Exports a document's HTML to a PDF file by handing it to a hidden window's page, waiting for
 * that page to report that it rendered it, then having a print backend write a staging file that
 * is committed to the destination. A small mutex-guarded channel carries each outcome from the
 * thread that learns it to the worker that waits for it, and closes once all its senders are gone.
 * The export runs off the main thread and posts every window step to the main thread under a time
 * limit. The pending export kept in `PdfExportState` is where the page's two commands find the
 * HTML and the render sender, and a process-wide flag refuses a second export while one runs.
 */
#include "src/pdf_export.h"

#include "framework/gtk/application.h"
#include "framework/gtk/print.h"
#include "src/document/cache.h"

#include <atomic>
#include <cctype>
#include <deque>
#include <future>
#include <system_error>

namespace vellora::pdf_export {

namespace fs = std::filesystem;
using framework::App;
using framework::Json;

// State shared by all senders and the receiver: `senders` counts live `OutcomeSender` objects, and
// `receiving` turns false when the receiver is destroyed, so later sends are refused.
class OutcomeChannel {
public:
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Outcome> outcomes;
    size_t senders { 0 };
    bool receiving { true };
};

// Each sender counts itself, so that `wait` can tell a closed channel from a quiet one.
OutcomeSender::OutcomeSender(std::shared_ptr<OutcomeChannel> channel)
    : m_channel(std::move(channel)) {
    std::lock_guard lock(m_channel->mutex);
    ++m_channel->senders;
}

// Delegating makes every copy count as a separate sender.
OutcomeSender::OutcomeSender(OutcomeSender const& other)
    : OutcomeSender(other.m_channel) { }

// A moved-from sender has a null channel and must not lower the count; the last sender wakes the
// receiver so `wait` returns Closed instead of blocking forever.
OutcomeSender::~OutcomeSender() {
    if (!m_channel)
        return;
    std::lock_guard lock(m_channel->mutex);
    if (--m_channel->senders == 0)
        m_channel->changed.notify_all();
}

bool OutcomeSender::send(Outcome outcome) const {
    std::lock_guard lock(m_channel->mutex);
    if (!m_channel->receiving)
        return false;
    m_channel->outcomes.push_back(std::move(outcome));
    m_channel->changed.notify_all();
    return true;
}

// Late senders, such as a print callback that fires after the export gave up, are refused from
// here on, and anything already queued is dropped.
OutcomeReceiver::~OutcomeReceiver() {
    if (!m_channel)
        return;
    std::lock_guard lock(m_channel->mutex);
    m_channel->receiving = false;
    m_channel->outcomes.clear();
}

// Queued outcomes are served before closure: if one outcome was sent and then the last sender
// went, the outcome is returned, not Closed. With no limit it waits until either happens; with 60
// s and a live sender that never sends, the answer is TimedOut.
std::variant<Outcome, OutcomeReceiver::Ended> OutcomeReceiver::wait(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock lock(m_channel->mutex);
    auto const ready = [&] { return !m_channel->outcomes.empty() || m_channel->senders == 0; };
    if (limit) {
        if (!m_channel->changed.wait_for(lock, *limit, ready))
            return Ended::TimedOut;
    } else {
        m_channel->changed.wait(lock, ready);
    }
    // The queue can be empty here only when `senders` has reached zero.
    if (m_channel->outcomes.empty())
        return Ended::Closed;
    auto outcome = std::move(m_channel->outcomes.front());
    m_channel->outcomes.pop_front();
    return outcome;
}

// The sender is built first, so the count is 1 before anyone can wait.
std::pair<OutcomeSender, OutcomeReceiver> outcome_channel() {
    auto channel = std::make_shared<OutcomeChannel>();
    return { OutcomeSender(channel), OutcomeReceiver(channel) };
}

namespace {

std::atomic<bool> pdf_export_in_progress { false };

class PdfExportBusyGuard {
public:
    // Swaps the flag from false to true atomically; any other claim made while it is held gets
    // none.
    static std::optional<PdfExportBusyGuard> claim() {
        bool expected = false;
        if (!pdf_export_in_progress.compare_exchange_strong(expected, true))
            return std::nullopt;
        return PdfExportBusyGuard();
    }
    // The moved-from guard gives up `m_held`, so only the final owner clears the flag; returning
    // from `claim` by value relies on this.
    PdfExportBusyGuard(PdfExportBusyGuard&& other) noexcept : m_held(std::exchange(other.m_held, false)) { }
    ~PdfExportBusyGuard() {
        if (m_held)
            pdf_export_in_progress.store(false);
    }

private:
    PdfExportBusyGuard() = default;
    bool m_held { true };
};

// Runs `work` on the main thread and waits for its answer; none when the main thread did not run it in
// time (the application is shutting down).
template<typename T>
std::optional<T> on_main_thread(App& app, std::chrono::milliseconds limit, std::move_only_function<T()> work) {
    // The promise is shared because the posted work may run after a timeout has already returned
    // from here; its value then goes unread.
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    app.post_to_main([promise, work = std::move(work)]() mutable { promise->set_value(work()); });
    // On timeout the work is not cancelled and may still run later on the main thread.
    if (answer.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}

// Owns the hidden window while the export runs: releasing it destroys the window.
class PdfExportWindow {
public:
    PdfExportWindow(App& app, std::chrono::milliseconds limit) : m_app(app), m_limit(limit) { }
    PdfExportWindow(PdfExportWindow const&) = delete;
    // If the main thread does not answer in time the window stays; the next `open_export_window`
    // destroys such a leftover before creating its own.
    ~PdfExportWindow() { destroy_export_window(m_app, m_limit); }

    static void destroy_export_window(App& app, std::chrono::milliseconds limit) {
        on_main_thread<bool>(app, limit, [&app] {
            app.destroy_window(export_window_label);
            return true;
        });
    }

private:
    App& m_app;
    std::chrono::milliseconds m_limit;
};

framework::WindowOptions export_window_options() {
    return {
        .label = export_window_label,
        .title = "PDF export",
        .page = "src/pdf-export/index.html",
        .visible = false,
        .focus = false,
        .drag_drop_enabled = false,
        .menu = false,
    };
}

// Only after the window exists is the owning wrapper returned, so destroying the wrapper later
// closes the window.
Result<std::unique_ptr<PdfExportWindow>> open_export_window(App& app, std::chrono::milliseconds limit) {
    auto const opened = on_main_thread<Result<void>>(app, limit, [&app]() -> Result<void> {
        // One left by an abandoned export would keep the label.
        if (app.has_window(export_window_label))
            app.destroy_window(export_window_label);
        return app.create_window(export_window_options());
    });
    // None means the main thread did not run the step within the limit.
    if (!opened)
        return failure("Failed to open the PDF export window: the application is shutting down");
    if (!*opened) {
        // It may have been built halfway.
        PdfExportWindow::destroy_export_window(app, limit);
        return failure("Failed to open the PDF export window: " + opened->error());
    }
    return std::make_unique<PdfExportWindow>(app, limit);
}

// Compares the last three characters after the last dot, ignoring case: "a.PDF" passes, ".pdf"
// fails (dot at 0), "a.pdfx" fails (four characters).
bool is_pdf_extension(fs::path const& name) {
    auto const text = name.native();
    auto const dot = text.rfind('.');
    // A name whose only dot leads it (".pdf") has no extension; nor has "..".
    if (dot == std::string::npos || dot == 0 || text == "..")
        return false;
    auto const extension = std::string_view(text).substr(dot + 1);
    if (extension.size() != 3)
        return false;
    return std::tolower(static_cast<unsigned char>(extension[0])) == 'p' && std::tolower(static_cast<unsigned char>(extension[1])) == 'd'
        && std::tolower(static_cast<unsigned char>(extension[2])) == 'f';
}

// Errors are discarded, including a staging file that was never created.
void remove_quietly(fs::path const& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

class EnginePrintBackend final : public PrintBackend {
public:
    // The sender moves into the print callback, whose single send is the print outcome; answering
    // ok here means only that the job started.
    Result<void> start(App& app, std::string const& label, fs::path const& file, OutcomeSender sender) override {
        auto* view = framework::gtk::web_view(app, label);
        if (!view)
            return failure("the window has no web view");
        framework::gtk::print_to_pdf(view, file, [sender = std::move(sender)](std::optional<std::string> error) {
            if (error)
                sender.send(failure("WebView2 failed to export the PDF: " + *error));
            else
                sender.send({});
        });
        return {};
    }
};

}

// One backend, built on first use and shared by every export.
PrintBackend& engine_print_backend() {
    static EnginePrintBackend backend;
    return backend;
}

// Checks in order: absolute, ".pdf" name, existing parent folder. "out.pdf" fails the first;
// "/tmp/out.pdf" passes when /tmp exists. A parent that cannot be examined counts as missing.
Result<void> check_pdf_destination(std::string const& destination) {
    fs::path const path(destination);
    if (!path.is_absolute())
        return failure("PDF destination must be an absolute path.");
    if (!is_pdf_extension(path.filename()))
        return failure("PDF destination must use the .pdf extension.");
    std::error_code error;
    if (!path.has_parent_path() || !fs::is_directory(path.parent_path(), error))
        return failure("PDF destination directory does not exist.");
    return {};
}

// Steps from the opened window to the printed staging file; the outcome, success or the message.
static Outcome render_and_print(App& app, OutcomeReceiver render, fs::path const& staging, PrintBackend& printer, ExportOptions const& options) {
    // The render limit covers loading the page, taking the document and reporting back.
    auto rendered = render.wait(options.render_limit);
    if (std::holds_alternative<OutcomeReceiver::Ended>(rendered))
        return failure("The PDF export window did not render the document in time.");
    if (auto& outcome = std::get<Outcome>(rendered); !outcome)
        return outcome;

    auto [sender, receiver] = outcome_channel();
    // `staging` is captured by value because the posted work may outlive this frame after a
    // timeout.
    auto const started = on_main_thread<Result<void>>(app, options.main_thread_limit,
        [&app, &printer, staging, sender = std::move(sender)]() mutable { return printer.start(app, export_window_label, staging, std::move(sender)); });
    if (!started)
        return failure("Failed to access the PDF export WebView: the application is shutting down");
    if (!*started)
        return failure("Failed to access the PDF export WebView: " + started->error());
    // No limit: returns once the backend sends or every sender, including the one held by the
    // print callback, is gone.
    auto printed = receiver.wait(std::nullopt);
    if (std::holds_alternative<OutcomeReceiver::Ended>(printed))
        return failure("PDF export was interrupted.");
    return std::get<Outcome>(std::move(printed));
}

Result<void> export_document_to_pdf(App& app, PdfExportState& state, std::string html, std::string const& destination, PrintBackend& printer, ExportOptions options) {
    // Held until return, so staging removal and the commit are covered too.
    auto busy = PdfExportBusyGuard::claim();
    if (!busy)
        return failure("A PDF export is already in progress.");
    VELLORA_TRY(check_pdf_destination(destination));
    auto const staging = VELLORA_TRY(document::cache::staging_path(app, "vellor-pdf", "pdf"));

    auto [render_sender, render_receiver] = outcome_channel();
    // Any leftover pending export is replaced; its render sender is destroyed with it.
    state.with_pending([&](std::optional<PendingPdfExport>& pending) {
        pending.reset();
        pending.emplace(PendingPdfExport { std::move(render_sender), std::move(html) });
    });

    Outcome outcome;
    if (auto window = open_export_window(app, options.main_thread_limit); !window) {
        outcome = failure(window.error());
    } else {
        outcome = render_and_print(app, std::move(render_receiver), staging, printer, options);
        // The window is destroyed here, after the print and before the pending export is cleared.
        window->reset();
    }
    // Destroying the render sender means a late report from the page is answered "No PDF export is
    // in progress."
    state.with_pending([](std::optional<PendingPdfExport>& pending) { pending.reset(); });

    // A failed print may have left a partial staging file.
    if (!outcome) {
        remove_quietly(staging);
        return outcome;
    }
    std::error_code error;
    // A success with no regular file at `staging` still fails; an error examining it counts as no
    // file.
    if (!fs::is_regular_file(staging, error))
        return failure("The native WebView did not create a PDF file.");
    if (auto committed = document::cache::commit_staged_file(staging, destination); !committed) {
        remove_quietly(staging);
        return committed;
    }
    return {};
}

void export_document_to_pdf_command(framework::Call& call) {
    // Runs as a task because the export blocks on work it posts to the main thread; every error
    // becomes the single answer.
    call.app().run_task(std::move(call), [](framework::Call& call) {
        auto const answer = [&]() -> Result<Json> {
            auto state = VELLORA_TRY(call.state<PdfExportState>());
            auto html = VELLORA_TRY(call.arguments().required<std::string>("html"));
            auto const destination = VELLORA_TRY(call.arguments().required<std::string>("destination"));
            VELLORA_TRY(export_document_to_pdf(call.app(), *state, std::move(html), destination));
            return Json(nullptr);
        }();
        call.answer(answer);
    });
}

Result<Json> take_pdf_export_document(framework::Call& call) {
    auto state = VELLORA_TRY(call.state<PdfExportState>());
    // The HTML is exchanged for none, so the page can take it only once, while the pending export
    // stays for the render report.
    auto html = state->with_pending([](std::optional<PendingPdfExport>& pending) -> std::optional<std::string> {
        if (!pending || !pending->html)
            return std::nullopt;
        return std::exchange(pending->html, std::nullopt);
    });
    if (!html)
        return failure("No document is waiting to be exported.");
    return Json { { "html", std::move(*html) } };
}

Result<Json> pdf_export_document_rendered(framework::Call& call) {
    auto state = VELLORA_TRY(call.state<PdfExportState>());
    auto const error = VELLORA_TRY(call.arguments().optional<std::string>("error"));
    // A missing "error" argument reports success; the send's answer is ignored, so the command
    // succeeds even when its outcome is dropped.
    bool const pending = state->with_pending([&](std::optional<PendingPdfExport>& pending) {
        if (!pending)
            return false;
        // An export that no longer waits drops it.
        pending->render_sender.send(error ? Outcome(failure(*error)) : Outcome());
        return true;
    });
    if (!pending)
        return failure("No PDF export is in progress.");
    return Json(nullptr);
}

}
