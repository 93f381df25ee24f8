/*
 * Drives the PDF export end to end on a ShellHost with a fake print backend. Each test starts
 * export_document_to_pdf on a separate thread through std::async. The test thread then drains the
 * main queue in `pump`, so the export window can appear and the page's commands get answers, and
 * it plays the page's part through `page`. Each case can swap the fake backend's `behaviour` to
 * act as a failing engine, a missing file or a report that never comes. After each export,
 * `expect_clean` checks that the window, the waiting document, the in-progress flag and the
 * staging file were all released, which is what lets a later export start.
 */
#include "src/document/cache.h"
#include "src/pdf_export.h"
#include "tests/plugins/temporary_home.h"
#include "tests/shell/shell_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace vellora::tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pdf_export::OutcomeSender;

// Prints without an engine: writes a small file and reports, or does what a test tells it.
class FakePrintBackend final : public pdf_export::PrintBackend {
public:
    // The return value and the reports are separate channels: a failure returned here means
    // `start` itself was refused, while a failure sent through `sender` means the engine failed.
    // The cases below use both.
    std::function<Result<void>(fs::path const&, OutcomeSender)> behaviour = [](fs::path const& file, OutcomeSender sender) {
        std::ofstream(file) << "%PDF-1.4 fake";
        // The engine reports a second time ("failed" before "finished"): only the first counts.
        sender.send({});
        sender.send(failure("reported second"));
        return Result<void>();
    };
    // Each label passed to `start`, in order. Tests expect it to stay empty when the page fails or
    // times out, so printing must not begin in those cases.
    std::vector<std::string> labels;

    Result<void> start(framework::App&, std::string const& label, fs::path const& file, OutcomeSender sender) override {
        // The label is recorded before the behaviour runs, so a start that the behaviour refuses
        // still shows up here.
        labels.push_back(label);
        return behaviour(file, std::move(sender));
    }
};

class PdfExport : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        // `host` is an optional so that it is built only after TemporaryHome::SetUp has run.
        host.emplace();
        fs::create_directories(root() / "out");
    }

    std::shared_ptr<pdf_export::PdfExportState> state() { return host->app().state<pdf_export::PdfExportState>().value(); }

    std::future<Result<void>> start(std::string const& destination, pdf_export::ExportOptions options = {}) {
        // The export blocks until the page answers and printing reports, and those answers come
        // through the main queue, so it must run off the test thread. The destination and options
        // are captured by value because the lambda runs after this call returns.
        return std::async(std::launch::async, [this, destination, options] {
            return pdf_export::export_document_to_pdf(host->app(), *state(), "<div class=\"pm-editor-surface\">Body</div>", destination, printer, options);
        });
    }

    // Runs the main thread until `done` holds (at most 20 s).
    void pump(std::function<bool()> const& done) {
        auto const deadline = std::chrono::steady_clock::now() + 20s;
        // The deadline turns a hung export into a failed assertion instead of a stuck suite. The 1
        // ms sleep keeps the loop from spinning.
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            host->app().main_queue().drain();
            std::this_thread::sleep_for(1ms);
        }
        // ASSERT in a void helper only returns from `pump`, so callers go on after a timeout.
        ASSERT_TRUE(done());
    }

    Result<void> finish(std::future<Result<void>>& running) {
        // wait_for(0s) polls without blocking, so the main queue keeps being drained while the
        // export thread works.
        pump([&] { return running.wait_for(0s) == std::future_status::ready; });
        // If `pump` timed out, `get` still blocks here until the export thread finishes.
        return running.get();
    }

    void wait_for_window() {
        pump([&] { return host->app().has_window("pdf-export"); });
    }

    // As the export page does it, from its own window.
    std::string page(std::string const& command, std::string const& body = "{}") { return host->call(command, body, "pdf-export"); }

    // After every export: no window, nothing pending, no staging file, the flag free.
    void expect_clean() {
        EXPECT_FALSE(host->app().has_window("pdf-export"));
        // These commands are sent from window "main". Their errors show that the waiting document
        // was taken or dropped and that the in-progress flag was cleared.
        EXPECT_EQ(host->call("take_pdf_export_document"), "error: No document is waiting to be exported.");
        EXPECT_EQ(host->call("pdf_export_document_rendered", R"({"error":null})"), "error: No PDF export is in progress.");
        auto const staging = document::cache::staging_dir(host->app());
        // ASSERT ends the helper before an absent staging directory would be dereferenced.
        ASSERT_TRUE(staging);
        // Success or failure, the export must leave no file in the staging directory.
        EXPECT_TRUE(fs::is_empty(*staging));
    }

    std::optional<ShellHost> host;
    FakePrintBackend printer;
};

// Each case trips exactly one check, which shows the order of the checks. For example, "out/a.txt"
// fails the absolute-path check rather than the extension check, so that check runs first. The
// extension test ignores case, so ".PDF" and ".pDf" pass. "/.pdf" fails because std::filesystem
// treats ".pdf" as a stem with an empty extension. "out/" fails because its file name is empty.
TEST_F(PdfExport, DestinationsAreCheckedInOrder) {
    // A regular file, so "file/a.pdf" has a parent that exists but is not a directory.
    write("out/file", "");
    auto const out = (root() / "out").native();
    struct Case {
        std::string destination;
        std::string answer;
    } const cases[] = {
        { out + "/Report.PDF", "" },
        { out + "/a.pDf", "" },
        { out + "/./b.pdf", "" },
        { "a.pdf", "PDF destination must be an absolute path." },
        { "out/a.txt", "PDF destination must be an absolute path." },
        { "", "PDF destination must be an absolute path." },
        { out + "/a.pdf.txt", "PDF destination must use the .pdf extension." },
        { out + "/.pdf", "PDF destination must use the .pdf extension." },
        { out + "/a.pdfx", "PDF destination must use the .pdf extension." },
        { out + "/a", "PDF destination must use the .pdf extension." },
        { out + "/..", "PDF destination must use the .pdf extension." },
        { out + "/", "PDF destination must use the .pdf extension." },
        { out + "/missing/a.pdf", "PDF destination directory does not exist." },
        { out + "/file/a.pdf", "PDF destination directory does not exist." },
    };
    for (auto const& [destination, answer] : cases) {
        SCOPED_TRACE(destination);
        auto const checked = pdf_export::check_pdf_destination(destination);
        // An accepted destination maps to the empty string, so accepted and refused cases compare
        // the same way.
        EXPECT_EQ(checked ? "" : checked.error(), answer);
    }
    // Through the command: the message, and no window was opened.
    EXPECT_EQ(host->call("export_document_to_pdf", R"({"html":"<p></p>","destination":"a.pdf"})"), "error: PDF destination must be an absolute path.");
    // A missing key is reported by the command's argument parsing, naming both the argument and
    // the command.
    EXPECT_EQ(host->call("export_document_to_pdf", R"({"destination":"/a.pdf"})"),
        "error: Invalid argument `html` of command `export_document_to_pdf`: the command is missing the required key `html`.");
    // Neither refused call opened the export window.
    EXPECT_FALSE(host->app().has_window("pdf-export"));
}

TEST_F(PdfExport, ThePageTakesTheDocumentOnceAndTheFileReplacesTheDestination) {
    // The destination already holds other bytes; the export must replace them entirely.
    auto const destination = write("out/report.pdf", "old contents");
    auto running = start(destination.native());
    wait_for_window();
    // The page receives the HTML exactly as it was passed in, wrapped in a JSON object.
    EXPECT_EQ(page("take_pdf_export_document"), R"({"html":"<div class=\"pm-editor-surface\">Body</div>"})");
    EXPECT_EQ(page("take_pdf_export_document"), "error: No document is waiting to be exported.");
    // The export window calls its two commands and nothing else.
    for (std::string const command : { "take_opened_files", "export_document_to_pdf", "hide_file" })
        EXPECT_EQ(page(command), "error: Command \"" + command + "\" is not allowed in window \"pdf-export\".");
    // A null error tells the export that rendering succeeded, so it goes on to printing. The
    // command itself answers null.
    EXPECT_EQ(page("pdf_export_document_rendered", R"({"error":null})"), "null");
    auto const exported = finish(running);
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(read(destination), "%PDF-1.4 fake");
    // The backend is given the export window's label, so it prints that window's page.
    EXPECT_EQ(printer.labels, std::vector<std::string> { "pdf-export" });
    expect_clean();
}

TEST_F(PdfExport, ASecondExportIsRefusedWhileOneRunsAndTheRunningOneGoesOn) {
    auto const destination = root() / "out" / "a.pdf";
    auto running = start(destination.native());
    wait_for_window();
    // Started while the first export holds the in-progress flag. It fails without waiting for any
    // page, so `finish` returns without the test answering anything.
    auto second = start((root() / "out" / "b.pdf").native());
    auto const refused = finish(second);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A PDF export is already in progress.");
    // The refusal leaves the running export's window open.
    EXPECT_TRUE(host->app().has_window("pdf-export"));
    EXPECT_EQ(page("pdf_export_document_rendered", R"({"error":null})"), "null");
    EXPECT_TRUE(finish(running));
    EXPECT_TRUE(fs::exists(destination));
    // The refused export wrote nothing.
    EXPECT_FALSE(fs::exists(root() / "out" / "b.pdf"));
}

TEST_F(PdfExport, APageThatNeverAnswersEndsTheExportCleanlyAndANewOneCanStart) {
    auto const destination = root() / "out" / "a.pdf";
    // `render_limit` bounds the wait for pdf_export_document_rendered. The test never sends it, so
    // the export ends after 200 ms.
    auto running = start(destination.native(), { .render_limit = 200ms });
    wait_for_window();
    auto const late = finish(running);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "The PDF export window did not render the document in time.");
    // Printing never started.
    EXPECT_TRUE(printer.labels.empty());
    expect_clean();
    EXPECT_FALSE(fs::exists(destination));

    // After the timeout the flag is free again, so a fresh export with the default limit succeeds
    // at the same destination.
    auto again = start(destination.native());
    wait_for_window();
    EXPECT_EQ(page("pdf_export_document_rendered", R"({"error":null})"), "null");
    EXPECT_TRUE(finish(again));
    EXPECT_TRUE(fs::exists(destination));
}

TEST_F(PdfExport, ThePagesErrorIsTheExportsMessageUnchanged) {
    // An empty string still counts as an error: any non-null error ends the export, and its text,
    // empty included, becomes the export's error unchanged.
    for (std::string const error : { "Image decode failed: x.png", "" }) {
        SCOPED_TRACE(error);
        auto running = start((root() / "out" / "a.pdf").native());
        wait_for_window();
        EXPECT_EQ(page("pdf_export_document_rendered", framework::Json { { "error", error } }.dump()), "null");
        auto const failed = finish(running);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), error);
        expect_clean();
    }
    // Printing never started in either case.
    EXPECT_TRUE(printer.labels.empty());
}

TEST_F(PdfExport, ALeftoverExportWindowIsDestroyedBeforeTheNewOneIsBuilt) {
    // A hidden window already holding the export's label, as a previous export might leave behind.
    ASSERT_TRUE(host->app().create_window({ .label = "pdf-export", .visible = false }));
    auto running = start((root() / "out" / "a.pdf").native());
    // The leftover is gone and the new window stands: the page of the new one answers.
    std::string taken;
    // The take is retried until it answers a JSON object; until the new window's page can answer,
    // the call returns an error string. Once `taken` starts with "{", the short-circuit stops
    // further takes, which would otherwise answer "No document is waiting".
    pump([&] { return taken.starts_with("{") || (taken = page("take_pdf_export_document")).starts_with("{"); });
    EXPECT_EQ(page("pdf_export_document_rendered", R"({"error":null})"), "null");
    EXPECT_TRUE(finish(running));
    expect_clean();
}

TEST_F(PdfExport, PrintFailuresEndTheExportWithTheirMessagesAndNoFileLeft) {
    struct Case {
        char const* name;
        std::function<Result<void>(fs::path const&, OutcomeSender)> behaviour;
        std::string message;
    } const cases[] = {
        { "engine failure",
            [](fs::path const& file, OutcomeSender sender) {
                std::ofstream(file) << "half";
                sender.send(failure("WebView2 failed to export the PDF: disk full"));
                sender.send({});
                return Result<void>();
            },
            "WebView2 failed to export the PDF: disk full" },
        { "no file written", [](fs::path const&, OutcomeSender sender) { sender.send({}); return Result<void>(); },
            "The native WebView did not create a PDF file." },
        { "no report", [](fs::path const&, OutcomeSender) { return Result<void>(); }, "PDF export was interrupted." },
        { "no web view", [](fs::path const&, OutcomeSender) -> Result<void> { return failure("the window has no web view"); },
            "Failed to access the PDF export WebView: the window has no web view" },
    };
    auto const destination = root() / "out" / "a.pdf";
    for (auto const& [name, behaviour, message] : cases) {
        SCOPED_TRACE(name);
        // Every case swaps the behaviour on the shared printer and reuses one destination, since
        // each failure must leave that path absent.
        printer.behaviour = behaviour;
        auto running = start(destination.native());
        wait_for_window();
        EXPECT_EQ(page("pdf_export_document_rendered", R"({"error":null})"), "null");
        auto const failed = finish(running);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), message);
        expect_clean();
        EXPECT_FALSE(fs::exists(destination));
    }
}

}
