// libFuzzer target for the readers of command channel records: a record read from a packet and the same
// bytes read from a sealed memory file must give the same call, and neither may read past what it was
// given. See build.sh.

#include "framework/channel_wire.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace vellora;
using namespace vellora::framework::channel;

namespace {

Incoming in_memory_file(std::string_view bytes) {
    UniqueFd file(::memfd_create("fuzz-record", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file)
        std::abort();
    for (std::string_view rest = bytes; !rest.empty();) {
        auto const written = ::write(file.get(), rest.data(), rest.size());
        if (written <= 0)
            std::abort();
        rest.remove_prefix(std::size_t(written));
    }
    return Incoming { .bytes = {}, .file = std::move(file), .file_size = bytes.size() };
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);

    auto const from_packet = decode_call(bytes);
    auto const incoming = in_memory_file(bytes);
    auto const from_file = read_call(incoming);
    check(bool(from_packet) == bool(from_file));
    if (from_packet) {
        check(from_packet->id == from_file->id && from_packet->kind == from_file->kind);
        check(from_packet->command == from_file->command && from_packet->headers == from_file->headers);
        check(from_packet->body == from_file->body);
        // What was read encodes back to the same bytes, but for the padding after the kind.
        auto const frame = encode_call(from_packet->id, from_packet->command, from_packet->headers, from_packet->kind, from_packet->body.size());
        auto const encoded = frame.prefix + from_packet->body + frame.tail;
        check(encoded.size() == size && encoded.substr(0, 2) == bytes.substr(0, 2) && encoded.substr(8) == bytes.substr(8));
    }

    auto const whole = read_file(incoming);
    check(whole && *whole == bytes);
    for (std::size_t offset : { std::size_t(0), answer_head_size, size, size + 1 }) {
        auto const rest = read_file(incoming, offset);
        check(bool(rest) == (offset <= size));
        if (rest)
            check(*rest == bytes.substr(offset));
    }
    if (auto const answer = decode_answer(bytes))
        check(answer->data.size() == size - answer_head_size && answer->data.data() == bytes.data() + answer_head_size);
    return 0;
}
