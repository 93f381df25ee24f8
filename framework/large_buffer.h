#pragma once

// Large buffers made ready in one step: fresh memory is otherwise faulted in one small page at a time as
// it is first written, which on virtual machines costs several times the copy that fills it.

#include <cstddef>
#include <string>

namespace vellora::framework {

// Asks for huge pages and maps the buffer in one step before it is filled (hints only: small buffers
// and kernels without them are left as they are).
void prefault(char* data, std::size_t size);

// Makes `into` exactly `size` bytes long and lets `fill(data)` write them; when it answers false,
// `into` is left empty and so is the answer. The operation of resize_and_overwrite may be handed more
// room than asked for (libstdc++ rounds short requests up to its inline capacity), so only `size` is
// ever read or kept.
template<typename Fill>
bool fill_exactly(std::string& into, std::size_t size, Fill fill) {
    bool ok = true;
    into.resize_and_overwrite(size, [&](char* data, std::size_t) {
        prefault(data, size);
        ok = fill(data);
        return ok ? size : 0;
    });
    return ok;
}

}
