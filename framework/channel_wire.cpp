/*
 * Encodes, decodes and moves command-channel records over a sequenced-packet socket. encode_call
 * writes a call as a fixed 24-byte prefix and a tail, and the sender places the body between them.
 * decode_call parses a call from one packet, and read_call parses one from a memory file. Answers
 * carry a 16-byte head. prepare turns the parts of a record into either one packet or a sealed
 * memory file announced by a one-byte packet; try_send and SendQueue send these without blocking.
 * receive vets what arrives and leaves large records to read_file and read_file_at. Integers are
 * copied in host width and byte order, so both ends must share them.
 */
#include "framework/channel_wire.h"

#include "framework/large_buffer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora::framework::channel {

namespace {

// The first byte of every call record, the first byte of every answer record, and the whole of the
// one-byte packet that stands for a memory file.
constexpr char call_tag = 'C';
constexpr char answer_tag = 'A';
constexpr char file_tag = 'M';

// Appends the value's bytes as they lie in memory: native width and byte order, no length or tag.
template<typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<char const*>(&value), sizeof value);
}

// Text is a 32-bit byte count followed by the bytes, with no terminator. Reader::get_text reads
// the same shape back.
void put_text(std::string& out, std::string_view text) {
    put(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Reads fields from the front of a record; any read past its end fails the whole record.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : m_bytes(bytes) { }

    template<typename T>
    bool get(T& value) {
        // The check compares against what is left instead of computing m_offset + sizeof, so it
        // cannot overflow. m_offset only grows after a passed check, so it never exceeds the size
        // and the subtraction cannot wrap.
        if (m_bytes.size() - m_offset < sizeof value)
            return false;
        // Copied with memcpy because fields in a record sit at any alignment.
        std::memcpy(&value, m_bytes.data() + m_offset, sizeof value);
        m_offset += sizeof value;
        return true;
    }
    bool get_text(std::string& text) {
        std::uint32_t size = 0;
        // The declared length is checked against the remaining bytes before anything is copied, so
        // a forged size fails instead of reading past the record.
        if (!get(size) || m_bytes.size() - m_offset < size)
            return false;
        text.assign(m_bytes.substr(m_offset, size));
        m_offset += size;
        return true;
    }
    std::size_t offset() const { return m_offset; }

private:
    std::string_view m_bytes;
    std::size_t m_offset { 0 };
};

// Loops over partial writes and retries a write cut off by a signal. A write of zero bytes counts
// as failure, so the loop cannot spin.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Used on every refusal in receive, so descriptors that arrived but were not taken into a UniqueFd
// are not left open.
void close_all(std::vector<int> const& fds) {
    for (int fd : fds)
        ::close(fd);
}

}

// Prefix layout: tag (1), kind (1), six zero bytes, id (8), body size (8), which makes 24 =
// call_prefix_size. For command "open" with no headers, the tail is 4+4 bytes of text plus a
// 4-byte count, 12 bytes in all.
CallFrame encode_call(std::uint64_t id, std::string_view command, HeaderList const& headers, BodyKind kind, std::size_t body_size) {
    CallFrame frame;
    frame.prefix.push_back(call_tag);
    put(frame.prefix, static_cast<std::uint8_t>(kind));
    frame.prefix.append(6, '\0');
    put(frame.prefix, id);
    put(frame.prefix, static_cast<std::uint64_t>(body_size));
    put_text(frame.tail, command);
    put(frame.tail, static_cast<std::uint32_t>(headers.size()));
    for (auto const& [name, value] : headers) {
        put_text(frame.tail, name);
        put_text(frame.tail, value);
    }
    return frame;
}

std::string encode_answer_head(std::uint64_t id, AnswerKind kind) {
    // Sixteen bytes, so that the data of an answer in a memory file starts aligned for any typed array
    // over it.
    std::string out;
    out.push_back(answer_tag);
    put(out, static_cast<std::uint8_t>(kind));
    // The padding puts the id at offset 8, aligned for a 64-bit read.
    out.append(6, '\0');
    put(out, id);
    return out;
}

// Rejects a wrong tag, a kind above Bytes and a short prefix. The caller hands exactly
// call_prefix_size bytes.
static bool read_prefix(std::string_view prefix, CallRecord& call, std::uint64_t& body_size) {
    Reader reader(prefix);
    char tag = 0;
    std::uint8_t kind = 0;
    char padding[6];
    if (!reader.get(tag) || tag != call_tag || !reader.get(kind) || kind > std::uint8_t(BodyKind::Bytes) || !reader.get(padding)
        || !reader.get(call.id) || !reader.get(body_size))
        return false;
    call.kind = static_cast<BodyKind>(kind);
    // A call of kind None may not declare a body: None with body size 5 is refused, and None with
    // size 0 passes.
    return call.kind != BodyKind::None || body_size == 0;
}

static bool read_tail(std::string_view tail, CallRecord& call) {
    Reader reader(tail);
    std::uint32_t count = 0;
    if (!reader.get_text(call.command) || !reader.get(count))
        return false;
    // Each header takes at least its two sizes: a count beyond that is a lie, not an allocation.
    if (count > (tail.size() - reader.offset()) / (2 * sizeof(std::uint32_t)))
        return false;
    // The reservation is bounded by the check above, so a forged count cannot force a large
    // allocation.
    call.headers.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name, value;
        if (!reader.get_text(name) || !reader.get_text(value))
            return false;
        call.headers.emplace_back(std::move(name), std::move(value));
    }
    // Bytes left over after the last header make the record malformed; they are not ignored.
    return reader.offset() == tail.size();
}

// A record of 24 + 10 + 12 bytes with body size 10 yields a 10-byte body from offset 24 and a
// 12-byte tail from offset 34.
std::optional<CallRecord> decode_call(std::string_view record) {
    CallRecord call;
    std::uint64_t body_size = 0;
    if (record.size() < call_prefix_size || !read_prefix(record.substr(0, call_prefix_size), call, body_size))
        return std::nullopt;
    record.remove_prefix(call_prefix_size);
    // The body size is compared with what follows the prefix before any copy, so a huge forged
    // size fails without an allocation.
    if (body_size > record.size())
        return std::nullopt;
    call.body.assign(record.substr(0, body_size));
    if (!read_tail(record.substr(body_size), call))
        return std::nullopt;
    return call;
}

std::optional<CallRecord> read_call(Incoming const& incoming) {
    CallRecord call;
    std::uint64_t body_size = 0;
    char prefix[call_prefix_size];
    if (!read_file_at(incoming, 0, prefix, sizeof prefix) || !read_prefix(std::string_view(prefix, sizeof prefix), call, body_size)
        || body_size > incoming.file_size - sizeof prefix)
        return std::nullopt;
    // The tail is everything after the body. The body itself is read from offset 24 straight into
    // call.body rather than into an intermediate string.
    auto const tail = read_file(incoming, sizeof prefix + body_size);
    if (!tail)
        return std::nullopt;
    if (!fill_exactly(call.body, body_size, [&](char* data) { return read_file_at(incoming, sizeof prefix, data, body_size); }) || !read_tail(*tail, call))
        return std::nullopt;
    return call;
}

std::optional<AnswerView> decode_answer(std::string_view record) {
    Reader reader(record);
    char tag = 0;
    AnswerView answer;
    std::uint8_t kind = 0;
    char padding[6];
    if (!reader.get(tag) || tag != answer_tag || !reader.get(kind) || kind > std::uint8_t(AnswerKind::Error) || !reader.get(padding)
        || !reader.get(answer.id))
        return std::nullopt;
    answer.kind = static_cast<AnswerKind>(kind);
    // data is a view into record, so the caller must keep the record's bytes alive while using it.
    answer.data = record.substr(reader.offset());
    return answer;
}

// Records of up to packet_limit (61440) bytes in total go as one packet; a record of 61441 bytes
// goes into a memory file.
std::optional<Outgoing> prepare(std::span<std::string_view const> parts) {
    std::size_t total = 0;
    for (auto part : parts)
        total += part.size();
    Outgoing out;
    if (total <= packet_limit) {
        out.packet.reserve(total);
        for (auto part : parts)
            out.packet.append(part);
        return out;
    }
    // Sealing must be allowed at creation for F_ADD_SEALS to work later, and close-on-exec keeps
    // the file out of child processes.
    UniqueFd file(::memfd_create("vellora-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file)
        return std::nullopt;
    // A memory file written from empty takes its pages one write at a time, which costs several times
    // the copy; reserved in one step, the writes only copy. Without the reservation the writes grow it.
    ::fallocate(file.get(), 0, 0, static_cast<off_t>(total));
    for (auto part : parts)
        if (!write_all(file.get(), part))
            return std::nullopt;
    // Sealed, so that the receiver's mapping can neither change nor shrink under it.
    if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return std::nullopt;
    // A one-byte packet holding only this tag cannot be an inline record, since calls and answers
    // begin with other tags and are longer.
    out.packet.assign(1, file_tag);
    out.file = std::move(file);
    return out;
}

// The descriptor rides in the same sendmsg as the marker byte, as SCM_RIGHTS, so the two arrive
// together. The sender keeps its own descriptor in the Outgoing.
SendResult try_send(int socket, Outgoing const& record) {
    // iovec takes a non-const pointer; sendmsg only reads from it.
    iovec part { const_cast<char*>(record.packet.data()), record.packet.size() };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
    if (record.file) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        int const fd = record.file.get();
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a SIGPIPE that would
        // end the process.
        if (::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return SendResult::Sent;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? SendResult::WouldBlock : SendResult::Failed;
    }
}

// The front record is popped only once it is sent, so after WouldBlock or Failed the same record
// is tried first on the next call.
SendResult SendQueue::flush(int socket) {
    while (!m_records.empty()) {
        auto const result = try_send(socket, m_records.front());
        if (result != SendResult::Sent)
            return result;
        m_records.pop_front();
    }
    return SendResult::Sent;
}

Received receive(int socket, std::size_t limit) {
    // One byte more than a packet may hold, so that an oversized one shows as cut short.
    static thread_local char buffer[packet_limit + 1];
    iovec part { buffer, sizeof buffer };
    // Room for four descriptors: a packet with one to four extra descriptors has them collected
    // and closed below, and one with more sets MSG_CTRUNC and is refused.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t size = 0;
    do
        size = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    while (size < 0 && errno == EINTR);
    if (size < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return WouldBlock {};
        // A reset connection is treated as the peer having gone, like an orderly end.
        return errno == ECONNRESET ? Received(Closed {}) : Received(Broken { "receive failed: " + system_message(errno) });
    }

    std::vector<int> fds;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // The descriptor count comes from the payload length of each SCM_RIGHTS header.
        auto const count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    // An empty packet with no descriptors is how a sequenced-packet socket reports that the peer
    // shut down.
    if (size == 0 && fds.empty())
        return Closed {};
    // Either kernel truncation flag, or a packet that filled the one spare byte of the buffer,
    // means the record was larger than a packet may be.
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || std::size_t(size) > packet_limit) {
        close_all(fds);
        return Broken { "a packet was cut short" };
    }
    std::string bytes(buffer, static_cast<std::size_t>(size));
    if (bytes.size() == 1 && bytes[0] == file_tag) {
        if (fds.size() != 1) {
            close_all(fds);
            return Broken { "a large record came without its file" };
        }
        UniqueFd file(fds[0]);
        struct stat status {};
        // The UniqueFd closes the descriptor on each refusal from here on.
        if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return Broken { "a large record came in something other than a file" };
        // Without its seals the sender could still change or cut the file while it is read.
        constexpr int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
        int const present = ::fcntl(file.get(), F_GET_SEALS);
        if (present < 0 || (present & seals) != seals)
            return Broken { "a large record came in a file that is not sealed" };
        // The size limit is enforced before a single byte of the file is read.
        if (status.st_size < 0 || std::uint64_t(status.st_size) > limit)
            return Broken { "a record is too large" };
        return Incoming { .bytes = {}, .file = std::move(file), .file_size = std::size_t(status.st_size) };
    }
    // Inline packets must come without descriptors.
    if (!fds.empty()) {
        close_all(fds);
        return Broken { "a packet carried descriptors it should not" };
    }
    return Incoming { .bytes = std::move(bytes), .file = {}, .file_size = 0 };
}

bool read_file_at(Incoming const& incoming, std::size_t offset, char* into, std::size_t size) {
    // The bounds are written so that offset + size is never computed and cannot overflow.
    if (offset > incoming.file_size || size > incoming.file_size - offset)
        return false;
    std::size_t done = 0;
    while (done < size) {
        // pread leaves the file position alone. A zero return means the file ended early, which
        // counts as failure.
        auto const got = ::pread(incoming.file.get(), into + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> read_file(Incoming const& incoming, std::size_t offset) {
    if (offset > incoming.file_size)
        return std::nullopt;
    // The whole remainder of the file, from offset to file_size.
    auto const size = incoming.file_size - offset;
    std::string bytes;
    if (!fill_exactly(bytes, size, [&](char* data) { return read_file_at(incoming, offset, data, size); }))
        return std::nullopt;
    return bytes;
}

}
