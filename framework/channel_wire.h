#pragma once

// The records of the command channel between the application and the page code in a web process: one
// Unix sequenced-packet socket per web view. A record is one packet; a record too large for a packet
// travels in a sealed memory file whose descriptor the packet carries. Both ends use this code (the web
// process through its extension), and each end treats what it receives as untrusted bytes.

#include "framework/unique_fd.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vellora::framework::channel {

// A record larger than this goes into a memory file: a packet must fit into the socket's buffer.
inline constexpr std::size_t packet_limit = 60 * 1024;
// The largest call a page may send, and the largest answer it is sent (the head included): a whole file
// written or read at once fits. Each sender checks its limit before sending and each receiver refuses
// what is larger, before reading it.
inline constexpr std::size_t call_limit = std::size_t(1) << 30;
inline constexpr std::size_t answer_limit = std::size_t(1) << 30;

enum class BodyKind : std::uint8_t {
    None = 0,
    Json = 1,   // JSON text
    Bytes = 2,  // raw bytes
};

enum class AnswerKind : std::uint8_t {
    Json = 0,   // JSON text
    Bytes = 1,  // raw bytes
    Error = 2,  // the message text
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A call record is its prefix (kind, id, body size), the body, then the tail (command and headers): a
// large body can be read straight into its own buffer.
inline constexpr std::size_t call_prefix_size = 24;
struct CallFrame {
    std::string prefix;
    std::string tail;
};
CallFrame encode_call(std::uint64_t id, std::string_view command, HeaderList const& headers, BodyKind kind, std::size_t body_size);

struct CallRecord {
    std::uint64_t id {};
    std::string command;
    HeaderList headers;
    BodyKind kind {};
    std::string body;
};
std::optional<CallRecord> decode_call(std::string_view record);

// An answer record is its head, then the data.
inline constexpr std::size_t answer_head_size = 16;
std::string encode_answer_head(std::uint64_t id, AnswerKind kind);

struct AnswerView {
    std::uint64_t id {};
    AnswerKind kind {};
    std::string_view data;
};
std::optional<AnswerView> decode_answer(std::string_view record);

// A record ready to be sent: its bytes in the packet, or a marker packet and the memory file.
struct Outgoing {
    std::string packet;
    UniqueFd file;
};
enum class SendResult { Sent, WouldBlock, Failed };

// Joins the parts of a record into one outgoing record (copying them once). Fails only when no memory
// file can be made.
std::optional<Outgoing> prepare(std::span<std::string_view const> parts);
// Sends without blocking; a record that would block is left for the caller to send again.
SendResult try_send(int socket, Outgoing const& record);

// Records waiting to be sent, in the order given.
class SendQueue {
public:
    void push(Outgoing record) { m_records.push_back(std::move(record)); }
    void clear() { m_records.clear(); }
    // Sends what waits, in order, until all is sent, the socket has no room (WouldBlock: call again
    // once it is writable) or sending fails.
    SendResult flush(int socket);

private:
    std::deque<Outgoing> m_records;
};

// One received packet: its bytes, or (for a large record) the memory file holding them.
struct Incoming {
    std::string bytes;
    UniqueFd file;
    std::size_t file_size {};
};
struct WouldBlock { };
struct Closed { };
struct Broken {
    std::string reason;
};
using Received = std::variant<Incoming, WouldBlock, Closed, Broken>;

// Receives one packet without blocking. A marker packet must carry exactly one memory file, sealed
// against writing, growing and shrinking, of at most `limit` bytes; anything else about the packet (cut
// short, other descriptors) is Broken.
Received receive(int socket, std::size_t limit);

// The content of a received memory file from `offset` to its end, read (never mapped) so that a sender
// changing it later cannot change what was read.
std::optional<std::string> read_file(Incoming const& incoming, std::size_t offset = 0);
// `size` bytes of a received memory file from `offset` on, into `into`.
bool read_file_at(Incoming const& incoming, std::size_t offset, char* into, std::size_t size);
// A call that came in a memory file, its body read straight into place.
std::optional<CallRecord> read_call(Incoming const& incoming);

}
