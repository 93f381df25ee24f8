#include "framework/assets.h"
#include "framework/gtk/application.h"

#include <cstring>

int main(int argc, char** argv) {
    vellora::framework::gtk::ApplicationOptions options;
    options.assets = &vellora::framework::embedded_asset_table();
    options.main_window = { .label = "main", .title = "Vellora", .page = "index.html", .width = 900, .height = 600, .maximized = true };
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0)
            options.automation = true;
    return vellora::framework::gtk::run_application(options);
}
