/*
 * Prints a web view into a PDF file by giving WebKit's print operation settings for the file
 * printer and an A4 portrait page setup with no margins. A PrintJob is created on the heap for
 * each print and ties the operation to the done callback. The "finished" handler reports, then
 * frees both the job and the operation.
 */
#include "framework/gtk/print.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vellora::framework::gtk {

namespace {

struct PrintJob {
    WebKitPrintOperation* operation { nullptr };
    std::function<void(std::optional<std::string>)> done;
    // Set by the first report, so when "failed" comes first the later "finished" only cleans up.
    bool reported { false };

    void report(std::optional<std::string> error) {
        if (reported)
            return;
        reported = true;
        done(std::move(error));
    }
};

}

void print_to_pdf(WebKitWebView* view, std::filesystem::path const& file, std::function<void(std::optional<std::string> error)> done) {
    GError* error = nullptr;
    // A relative path cannot become a URI; done then runs at once, before any operation exists.
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (!uri) {
        std::string message = error ? error->message : "the file name cannot be written as an address";
        g_clear_error(&error);
        done(std::move(message));
        return;
    }

    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
    // gtk_print_settings_set keeps its own copy of the string.
    g_free(uri);

    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_print_settings_set_paper_size(settings, a4);
    GtkPageSetup* page = gtk_page_setup_new();
    gtk_page_setup_set_paper_size(page, a4);
    gtk_page_setup_set_orientation(page, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(page, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(page, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(page, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(page, 0, GTK_UNIT_POINTS);
    // Both setters copy the paper size, so this copy can be freed.
    gtk_paper_size_free(a4);

    auto* job = new PrintJob { .operation = webkit_print_operation_new(view), .done = std::move(done) };
    webkit_print_operation_set_print_settings(job->operation, settings);
    webkit_print_operation_set_page_setup(job->operation, page);
    // The operation holds references to the settings and the page setup, so the local references
    // are dropped.
    g_object_unref(settings);
    g_object_unref(page);

    g_signal_connect(job->operation, "failed",
        G_CALLBACK(+[](WebKitPrintOperation*, GError* error, PrintJob* job) {
            job->report(std::string(error && error->message ? error->message : "the print job failed"));
        }),
        job);
    // "finished" comes last, after "failed" too: the job ends here.
    g_signal_connect(job->operation, "finished",
        G_CALLBACK(+[](WebKitPrintOperation* operation, PrintJob* job) {
            job->report(std::nullopt);
            // Disconnects both handlers before the job is deleted, so none is left pointing at the
            // freed job.
            g_signal_handlers_disconnect_by_data(operation, job);
            g_object_unref(operation);
            delete job;
        }),
        job);
    webkit_print_operation_print(job->operation);
}

}
