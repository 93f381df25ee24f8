// Prints the first temporary name and the first staging name of a fresh process, one a line.
#include "src/document/cache.h"
#include "tests/document/support.h"

#include <iostream>

int main() {
    vellora::document::testing::TestApp const app;
    std::cout << vellora::document::cache::temp_path_for("document.json").filename().string() << '\n';
    auto const staged = vellora::document::cache::staging_path(app, "vellor-document", "vellor");
    std::cout << (staged ? staged->filename().string() : staged.error()) << '\n';
}
