#pragma once

#include "configuration/context.h"

// What the build generates from application.json and icons/icon.ico. `generate_context` is the way in;
// these are for it and for the tests that compare the data files with what was compiled.

namespace vellora::configuration {

// The configuration as the data file holds it, in fresh memory; fails only if the development address
// or a plugin section does not parse.
Result<Config> built_in_config();

struct PackageText {
    std::string_view name;
    std::string_view authors;
    std::string_view description;
    std::string_view source_package_name;
};

PackageText built_in_package_text();

Icon built_in_default_window_icon();

}
