/*
 * Tests the channel wire format over a Unix SEQPACKET socket pair: calls and answers are encoded,
 * prepared into an Outgoing record, sent, received and decoded. Records up to packet_limit travel
 * as one packet. Larger ones go in a sealed memory file whose descriptor rides with a one-byte "M"
 * packet, and the receiver reads either form. send_packet hand-crafts packets and descriptors, so
 * the tests can check that malformed or hostile input breaks the channel without leaking
 * descriptors.
 */
#include "framework/channel_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vellora;
using namespace vellora::framework::channel;

namespace {

// SEQPACKET keeps packet boundaries, so each receive takes exactly one record or marker.
struct SocketPair {
    UniqueFd a, b;
    SocketPair() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        a.reset(ends[0]);
        b.reset(ends[1]);
    }
};

// Byte i is i*7 mod 251: 0, 7, 14, …, 245, then 1 at i = 36. A period of 251 does not line up with
// power-of-two sizes, so a shifted or dropped byte changes the comparison.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

// A call is framed as prefix, body and tail; prepare joins the three, and the test takes its
// result as given.
Outgoing call_record(std::uint64_t id, std::string_view command, HeaderList const& headers, BodyKind kind, std::string_view body) {
    auto const frame = encode_call(id, command, headers, kind, body.size());
    std::string_view const parts[] = { frame.prefix, body, frame.tail };
    return *prepare(parts);
}

// A record that came with a file is read out of that file; otherwise it is decoded from the packet
// bytes. Anything other than Incoming yields nullopt.
std::optional<CallRecord> received_call(int socket) {
    auto received = receive(socket, call_limit);
    auto* incoming = std::get_if<Incoming>(&received);
    if (!incoming)
        return std::nullopt;
    return incoming->file ? read_call(*incoming) : decode_call(incoming->bytes);
}

// Sends raw packet bytes with descriptors, as a hostile peer could.
void send_packet(int socket, std::string_view bytes, std::vector<int> const& fds = {}) {
    iovec part { const_cast<char*>(bytes.data()), bytes.size() };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // The control buffer is sized even with no descriptors, but msg_control stays null then, so
    // the packet carries no ancillary data.
    std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
    if (!fds.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
    }
    ASSERT_GE(::sendmsg(socket, &message, MSG_NOSIGNAL), 0);
}

// Sends `bytes` as a large record would travel, in a sealed memory file, whatever their size.
void send_in_memory_file(int socket, std::string_view bytes) {
    UniqueFd file(::memfd_create("test-record", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    ASSERT_TRUE(file);
    ASSERT_EQ(::write(file.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // These are the four seals the receiver requires; see
    // ALargeRecordMustComeInASealedMemoryFileWithinTheLimit.
    ASSERT_EQ(::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL), 0);
    send_packet(socket, "M", { file.get() });
}

}

// A file is expected when size + 100 exceeds packet_limit. So packet_limit - 200 goes as a packet,
// while packet_limit + 1 and 5 MiB go as files. The percent-escaped header and the empty header
// value must survive unchanged.
TEST(ChannelWire, CallsOfEverySizeArriveWhole) {
    // Up to the packet limit a call is one packet; beyond it, a sealed memory file.
    for (std::size_t size : { std::size_t(0), std::size_t(1), packet_limit - 200, packet_limit + 1, std::size_t(5) << 20 }) {
        SCOPED_TRACE(size);
        SocketPair sockets;
        auto const body = pattern(size);
        HeaderList const headers { { "vellor-document", "%2Fhome%2Fa%20b.vellor" }, { "x-empty", "" } };
        auto const record = call_record(42, "add_document_asset", headers, BodyKind::Bytes, body);
        EXPECT_EQ(bool(record.file), size + 100 > packet_limit);
        ASSERT_EQ(try_send(sockets.a.get(), record), SendResult::Sent);
        auto const call = received_call(sockets.b.get());
        ASSERT_TRUE(call);
        EXPECT_EQ(call->id, 42u);
        EXPECT_EQ(call->command, "add_document_asset");
        EXPECT_EQ(call->headers, headers);
        EXPECT_EQ(call->kind, BodyKind::Bytes);
        EXPECT_TRUE(call->body == body);
    }
}

// Short strings live inline, and a request of 16–29 bytes is where a reader that keeps the size handed to
// its fill operation (not the one it asked for) goes wrong: every small part beside a large one.
TEST(ChannelWire, EverySmallPartBesideALargeOneArrivesExactly) {
    SocketPair sockets;
    auto const large = pattern(packet_limit + 1);
    // One socket pair serves all 65 rounds, so each round must leave nothing unread.
    for (std::size_t small = 0; small <= 64; ++small) {
        SCOPED_TRACE(small);
        auto const kind = small % 2 ? BodyKind::Json : BodyKind::Bytes;
        // A small body, with a tail made large by a header.
        auto const body = pattern(small);
        HeaderList const headers { { "x-large", large } };
        ASSERT_EQ(try_send(sockets.a.get(), call_record(small, "save_document_draft", headers, kind, body)), SendResult::Sent);
        auto call = received_call(sockets.b.get());
        ASSERT_TRUE(call);
        EXPECT_EQ(call->id, small);
        EXPECT_EQ(call->command, "save_document_draft");
        EXPECT_TRUE(call->body == body);
        EXPECT_EQ(call->headers, headers);

        // A large body, with a tail of `small` bytes: its command's size (4), the command, the header
        // count (4). A tail shorter than that is refused.
        if (small >= 8) {
            // For example, small = 12 gives a four-letter command and a tail of 4 + 4 + 4 = 12
            // bytes.
            std::string const command(small - 8, 'c');
            ASSERT_EQ(try_send(sockets.a.get(), call_record(small, command, {}, kind, large)), SendResult::Sent);
            call = received_call(sockets.b.get());
            ASSERT_TRUE(call);
            EXPECT_EQ(call->command, command);
            EXPECT_TRUE(call->headers.empty());
            EXPECT_TRUE(call->body == large);
        } else {
            // Below 8 the tail is cut to small bytes, which cannot hold the command size and
            // header count, so decoding must fail.
            auto const frame = encode_call(small, "", {}, kind, large.size());
            send_in_memory_file(sockets.a.get(), frame.prefix + large + frame.tail.substr(0, small));
            EXPECT_FALSE(received_call(sockets.b.get()));
        }

        // A record of `small` bytes in a memory file reads as it would from a packet.
        auto const frame = encode_call(small, "x", {}, BodyKind::Json, 0);
        // The first small bytes of a valid empty call, padded with the pattern. The file path and
        // decode_call must agree on whether it is valid and, if it is, on the command.
        auto const record = (frame.prefix + frame.tail + pattern(64)).substr(0, small);
        send_in_memory_file(sockets.a.get(), record);
        auto const from_file = received_call(sockets.b.get());
        auto const from_packet = decode_call(record);
        ASSERT_EQ(bool(from_file), bool(from_packet));
        if (from_file)
            EXPECT_EQ(from_file->command, from_packet->command);

        // Answers: data of every size around the packet limit, and small data in a memory file.
        for (auto const size : { packet_limit - answer_head_size - 32 + small, small }) {
            auto const head = encode_answer_head(small, kind == BodyKind::Json ? AnswerKind::Json : AnswerKind::Bytes);
            auto const data = pattern(size);
            if (size == small)
                send_in_memory_file(sockets.a.get(), head + data);
            else {
                std::string_view const parts[] = { head, data };
                ASSERT_EQ(try_send(sockets.a.get(), *prepare(parts)), SendResult::Sent);
            }
            auto received = receive(sockets.b.get(), call_limit);
            auto& incoming = std::get<Incoming>(received);
            EXPECT_EQ(bool(incoming.file), size + answer_head_size > packet_limit || size == small);
            auto const bytes = incoming.file ? *read_file(incoming) : incoming.bytes;
            EXPECT_EQ(bytes.size(), answer_head_size + size);
            auto const answer = decode_answer(bytes);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->id, small);
            EXPECT_TRUE(answer->data == data);
            if (incoming.file) {
                // The web process reads the data after the head straight from the file.
                auto const after_head = read_file(incoming, answer_head_size);
                ASSERT_TRUE(after_head);
                EXPECT_TRUE(*after_head == data);
            }
        }
    }
}

TEST(ChannelWire, AnswersCarryTheirKindAndData) {
    for (auto const& [kind, data] : std::vector<std::pair<AnswerKind, std::string>> {
             { AnswerKind::Json, R"({"key":"ü"})" }, { AnswerKind::Error, "Command nope not found" }, { AnswerKind::Bytes, pattern(packet_limit * 3) } }) {
        SocketPair sockets;
        auto const head = encode_answer_head(7, kind);
        ASSERT_EQ(head.size(), answer_head_size);
        std::string_view const parts[] = { head, data };
        ASSERT_EQ(try_send(sockets.a.get(), *prepare(parts)), SendResult::Sent);
        auto received = receive(sockets.b.get(), call_limit);
        auto& incoming = std::get<Incoming>(received);
        auto const bytes = incoming.file ? *read_file(incoming) : incoming.bytes;
        auto const answer = decode_answer(bytes);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->id, 7u);
        EXPECT_EQ(answer->kind, kind);
        EXPECT_TRUE(answer->data == data);
    }
}

TEST(ChannelWire, MalformedCallsAreRefused) {
    // A valid record (id 1, command echo, one header, JSON body "{}"); each case below breaks one
    // field of it.
    auto const good = [] {
        auto const frame = encode_call(1, "echo", { { "a", "b" } }, BodyKind::Json, 2);
        return frame.prefix + "{}" + frame.tail;
    }();
    ASSERT_TRUE(decode_call(good));
    auto with = [&](std::size_t offset, std::string_view bytes) {
        auto changed = good;
        changed.replace(offset, bytes.size(), bytes);
        return changed;
    };
    // The offsets follow this layout: byte 0 the tag, byte 1 the body kind, and 8 bytes at 16 the
    // body size. After the prefix come the 2 body bytes, a 4-byte command size, the 4-byte command
    // and a 4-byte header count.
    std::uint64_t const huge = ~std::uint64_t(0);
    struct Case {
        char const* what;
        std::string record;
    };
    Case const cases[] = {
        { "empty", "" },
        { "prefix cut short", good.substr(0, call_prefix_size - 1) },
        { "tail cut short", good.substr(0, good.size() - 1) },
        { "trailing bytes", good + "x" },
        { "another tag", with(0, "A") },
        { "unknown body kind", with(1, "\x07") },
        { "body beyond the record", with(16, std::string_view(reinterpret_cast<char const*>(&huge), 8)) },
        { "command longer than the record", with(call_prefix_size + 2, "\xff\xff\xff\x7f") },
        { "a header count that is a lie", with(call_prefix_size + 2 + 4 + 4, "\xff\xff\xff\xff") },
        { "no body but a body size", [] {
             auto const frame = encode_call(1, "echo", {}, BodyKind::None, 2);
             return frame.prefix + "{}" + frame.tail;
         }() },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_FALSE(decode_call(test.record));
    }
    // An answer head one byte short is refused, and so is one tagged C.
    EXPECT_FALSE(decode_answer(std::string(answer_head_size - 1, '\0')));
    EXPECT_FALSE(decode_answer("C" + std::string(answer_head_size - 1, '\0')));
}

TEST(ChannelWire, HostilePacketsBreakTheChannelWithoutLeakingDescriptors) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    UniqueFd read_end(pipe_ends[0]), write_end(pipe_ends[1]);
    // Probes descriptors 0 to 1023 with F_GETFD. The count must match before and after each
    // hostile packet, so descriptors received with a refused packet are closed.
    auto count_open = [] {
        int open = 0;
        for (int fd = 0; fd < 1024; ++fd)
            open += ::fcntl(fd, F_GETFD) != -1;
        return open;
    };
    struct Case {
        char const* what;
        std::string bytes;
        std::vector<int> fds;
    };
    std::vector<Case> const cases {
        { "a file marker without its file", "M", {} },
        { "a file marker with a pipe", "M", { read_end.get() } },
        { "a file marker with two files", "M", { read_end.get(), write_end.get() } },
        { "descriptors on an ordinary packet", "C0000000", { read_end.get() } },
        { "a packet over the limit", std::string(packet_limit + 1, 'x'), {} },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        SocketPair sockets;
        int const before = count_open();
        send_packet(sockets.a.get(), test.bytes, test.fds);
        EXPECT_TRUE(std::holds_alternative<Broken>(receive(sockets.b.get(), call_limit)));
        EXPECT_EQ(count_open(), before);
    }

    // An idle socket makes receive return WouldBlock rather than wait. After the peer closes,
    // receive returns Closed, which is distinct from Broken.
    SocketPair quiet;
    EXPECT_TRUE(std::holds_alternative<WouldBlock>(receive(quiet.b.get(), call_limit)));
    quiet.a.reset();
    EXPECT_TRUE(std::holds_alternative<Closed>(receive(quiet.b.get(), call_limit)));
}

TEST(ChannelWire, ALargeRecordMustComeInASealedMemoryFileWithinTheLimit) {
    // A memory file that is sealed as the sender seals it, of `size` bytes (sparse: nothing is written).
    auto const memory_file = [](std::size_t size, int seals) {
        // ftruncate leaves the file sparse; only its size and its seals matter to the receiver.
        UniqueFd file(::memfd_create("test-record", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        EXPECT_EQ(::ftruncate(file.get(), off_t(size)), 0);
        if (seals)
            EXPECT_EQ(::fcntl(file.get(), F_ADD_SEALS, seals), 0);
        return file;
    };
    int const all = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    // mkstemp followed by unlink leaves an open descriptor to an unnamed regular file, which is
    // not a memory file.
    char ordinary_name[] = "/tmp/vellora-record-XXXXXX";
    UniqueFd ordinary(::mkstemp(ordinary_name));
    ::unlink(ordinary_name);
    ASSERT_EQ(::ftruncate(ordinary.get(), 100000), 0);
    struct Case {
        char const* what;
        UniqueFd file;
        std::size_t limit;
        bool accepted;
    };
    // A file is accepted only with all four seals and a size at most the limit. Both call_limit
    // and a lower 4096 bound are tried at their edge.
    Case cases[] = {
        { "sealed, at the limit", memory_file(call_limit, all), call_limit, true },
        { "sealed, one byte over the limit", memory_file(call_limit + 1, all), call_limit, false },
        { "sealed, one byte over a lower limit", memory_file(4097, all), 4096, false },
        { "sealed, at a lower limit", memory_file(4096, all), 4096, true },
        { "unsealed", memory_file(100000, 0), call_limit, false },
        { "sealed against writing only", memory_file(100000, F_SEAL_WRITE), call_limit, false },
        { "sealed but able to grow", memory_file(100000, F_SEAL_SHRINK | F_SEAL_WRITE), call_limit, false },
        { "an ordinary file", std::move(ordinary), call_limit, false },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.what);
        SocketPair sockets;
        send_packet(sockets.a.get(), "M", { test.file.get() });
        auto received = receive(sockets.b.get(), test.limit);
        EXPECT_EQ(std::holds_alternative<Incoming>(received), test.accepted);
        // A refusal may carry only one of these two reasons.
        if (auto* broken = std::get_if<Broken>(&received))
            EXPECT_TRUE(broken->reason == "a record is too large" || broken->reason == "a large record came in a file that is not sealed") << broken->reason;
    }
}

// prepare seals the memory file it creates, so a write fails and a shrink is refused.
TEST(ChannelWire, ALargeRecordIsSealedAgainstChange) {
    auto const body = pattern(packet_limit * 2);
    auto const record = call_record(3, "echo", {}, BodyKind::Bytes, body);
    ASSERT_TRUE(record.file);
    EXPECT_LT(::write(record.file.get(), "x", 1), 0);
    EXPECT_NE(::ftruncate(record.file.get(), 10), 0);
}
