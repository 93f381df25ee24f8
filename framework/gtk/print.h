#pragma once

// Silent printing of a web view's page into a PDF file.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace vellora::framework::gtk {

// Main thread. Prints the page to `file` with the printer "Print to File": A4 portrait, no margins,
// backgrounds as the page's stylesheet asks. `done` runs once, on the main thread, with none on success
// or the engine's message; the engine reports "failed" and then "finished", and only the first counts.
void print_to_pdf(WebKitWebView* view, std::filesystem::path const& file, std::function<void(std::optional<std::string> error)> done);

}
