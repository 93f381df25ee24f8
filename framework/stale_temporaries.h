#pragma once

// Temporary files that a write leaves beside its target when its process is killed before the rename.

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace vellora {

// Removes the files in `folder` named "<prefix><pid>-<counter>.tmp", for any of the prefixes, whose
// process no longer runs. This process's own (a write of its own may be under way) and those of a
// running process (also one that took the id of an ended one) stay. A folder that cannot be listed, or a
// file that cannot be removed, is left as it is.
void remove_temporaries_of_ended_processes(std::filesystem::path const& folder, std::initializer_list<std::string_view> prefixes);

}
