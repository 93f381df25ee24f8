/*
 * Connects each page to the application's command dispatch over a nonblocking sequenced-packet
 * socket pair. open makes the pair, keeps one end in a shared Connection and returns the other for
 * the web process. The Connection reads calls on the main thread through a GLib descriptor watch
 * and hands each one to the Dispatch with a Responder. It encodes each answer into its send queue
 * and flushes it at once, or later when the socket turns writable. Every GLib callback, thread and
 * Responder holds the Connection only through a weak_ptr, so answers for a replaced or closed
 * connection are dropped. The file also builds the page script and writes the embedded web
 * extension to disk.
 */
#include "framework/gtk/command_channel.h"

#include <glib-unix.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The web-process extension, built as a module and embedded into the program (see CMakeLists.txt).
extern "C" char const vellora_web_extension_start[];
// The two symbols bound the embedded module's bytes; install_web_extension takes their difference
// as its size.
extern "C" char const vellora_web_extension_end[];

namespace vellora::framework::gtk {

namespace {

// Runs at document start, before any script of the page, so it keeps its own references to what it
// uses.
constexpr char const* page_script_body = R"js(
  let channel = window.__VELLORA_CHANNEL__
  delete window.__VELLORA_CHANNEL__
  const answerOf = (value) => (typeof value !== "string" ? value : value === "" ? null : JSON.parse(value))
  const messageOf = (error) => (error instanceof Error ? error.message : String(error))
  host.invoke = (command, args = {}, headers = {}) =>
    new Promise((resolve, reject) => {
      if (typeof channel !== "function") {
        channel = window.__VELLORA_CHANNEL__
        delete window.__VELLORA_CHANNEL__
      }
      if (typeof channel !== "function") return reject("The command channel is not available.")
      try {
        const raw = args instanceof Uint8Array || args instanceof ArrayBuffer
        const names = {}
        for (const [name, value] of Object.entries(headers ?? {})) names[String(name)] = String(value)
        channel(String(command), raw ? args : JSON.stringify(args), names, (ok, value) => {
          if (!ok) return reject(value)
          try {
            resolve(answerOf(value))
          } catch (error) {
            reject(messageOf(error))
          }
        })
      } catch (error) {
        reject(messageOf(error))
      }
    })
  window.__VELLORA__ = host
})()
)js";

// Chooses the wire kind and the bytes of a successful answer. RawBytes are sent as Bytes, JsonText
// is sent as it stands, and a Json value is dumped into `text`. The returned view may point into
// `text`, so the caller must keep `text` alive until the record is prepared.
std::string_view answer_data(Payload& payload, channel::AnswerKind& kind, std::string& text) {
    if (auto* bytes = std::get_if<RawBytes>(&payload)) {
        kind = channel::AnswerKind::Bytes;
        return bytes->bytes;
    }
    kind = channel::AnswerKind::Json;
    if (auto* json_text = std::get_if<JsonText>(&payload))
        return json_text->text;
    // The dump is compact, and invalid UTF-8 in strings is replaced instead of throwing, so a bad
    // answer cannot abort the send.
    text = std::get<Json>(payload).dump(-1, ' ', false, Json::error_handler_t::replace);
    return text;
}

}

std::string channel_page_script(Json const& host) {
    return "(() => {\n  const host = " + host.dump(-1, ' ', true) + "\n" + page_script_body;
}

// Takes `headers` by value so names and values can be moved. For example, {"Content-Type":
// "text/plain", "x": "1"} with a Json body gives content-type application/json, then x: 1. The
// page's content type is dropped whatever its case.
Headers call_headers(channel::BodyKind kind, channel::HeaderList headers) {
    Headers result;
    result.reserve(headers.size() + 1);
    result.emplace_back("content-type", kind == channel::BodyKind::Bytes ? "application/octet-stream" : "application/json");
    for (auto& [name, value] : headers)
        if (g_ascii_strcasecmp(name.c_str(), "content-type") != 0)
            result.emplace_back(std::move(name), std::move(value));
    return result;
}

// Answers the folder holding the current module and rewrites the file only when its bytes differ.
Result<std::string> install_web_extension() {
    std::string_view const module(vellora_web_extension_start, std::size_t(vellora_web_extension_end - vellora_web_extension_start));
    // One folder per build of the module, in the user's private runtime folder: instances of one build
    // share it, and a program replaced by an update never loads the module of another build.
    auto const key = std::hash<std::string_view> {}(module);
    // std::hash of size_t prints as 16 hex digits, which fits easily in 64 bytes with the prefix.
    char name[64];
    std::snprintf(name, sizeof name, "vellora-web-%016zx", key);
    char const* base = g_get_user_runtime_dir();
    gchar* folder = g_build_filename(base, name, nullptr);
    std::string const directory = folder;
    g_free(folder);
    // An existing folder is left as it is, so its type, owner and mode are checked next.
    if (g_mkdir_with_parents(directory.c_str(), 0700) != 0)
        return failure("Failed to create " + directory + ": " + system_message(errno));
    struct stat status {};
    // lstat does not follow a symlink, so a link planted in place of the folder fails the S_ISDIR
    // test. Any group or other permission bit also fails.
    if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077))
        return failure("The folder " + directory + " is not the user's own private folder.");

    std::string const path = directory + "/libvellora-web-channel.so";
    gchar* existing = nullptr;
    gsize existing_size = 0;
    // A missing or unreadable file counts as not current, and is written below.
    bool const current = g_file_get_contents(path.c_str(), &existing, &existing_size, nullptr) && std::string_view(existing, existing_size) == module;
    g_free(existing);
    if (current)
        return directory;
    GError* error = nullptr;
    // The consistent mode writes a temporary file and renames it over the path, so a web process
    // loading the module never sees a half-written file. The new file is read and execute only for
    // its owner.
    if (!g_file_set_contents_full(path.c_str(), module.data(), static_cast<gssize>(module.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0500, &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return failure("Failed to write the web-process extension: " + message);
    }
    return directory;
}

// One page connection. A watch id of 0 means no watch. main_queue and dispatch point at the
// CommandChannel's own members.
struct CommandChannel::Connection : std::enable_shared_from_this<Connection> {
    UniqueFd socket;
    guint read_watch { 0 };
    guint write_watch { 0 };
    channel::SendQueue queue;
    MainQueue* main_queue { nullptr };
    Dispatch* dispatch { nullptr };
    ChannelLimits limits;

    ~Connection() { close(); }

    // Idempotent. Removing a watch source also deletes its heap weak_ptr through the destroy
    // notify set up in watch.
    void close() {
        if (read_watch)
            g_source_remove(std::exchange(read_watch, 0));
        if (write_watch)
            g_source_remove(std::exchange(write_watch, 0));
        queue.clear();
        socket.reset();
    }

    void broken(char const* why) {
        std::fprintf(stderr, "The command channel of a page broke: %s\n", why);
        close();
    }

    // With the socket closed, the answer is dropped. An error answer sends its message as data,
    // with kind Error.
    void answer(std::uint64_t id, Answer result) {
        if (!socket)
            return;
        channel::AnswerKind kind = channel::AnswerKind::Error;
        std::string text;
        std::string_view data;
        if (result)
            data = answer_data(*result, kind, text);
        else
            data = result.error();
        auto const head = channel::encode_answer_head(id, kind);
        std::string_view const parts[] = { head, data };
        // A record whose head plus data exceeds limits.answer, or that prepare cannot build,
        // becomes a short error answer to the same id instead. For example, a 1200-byte JSON
        // answer under a 1024-byte limit is answered "The answer is too large to send.", and the
        // connection stays open.
        auto record = head.size() + data.size() <= limits.answer ? channel::prepare(parts) : std::nullopt;
        if (!record) {
            auto const failed_head = channel::encode_answer_head(id, channel::AnswerKind::Error);
            std::string_view const failed[] = { failed_head, "The answer is too large to send." };
            record = channel::prepare(failed);
            if (!record)
                return broken("no memory for an answer");
        }
        queue.push(std::move(*record));
        flush();
    }

    // Sends what the socket accepts now. On WouldBlock it arms one write watch, which retries the
    // flush once when the socket is writable.
    void flush() {
        if (!socket)
            return;
        auto const sent = queue.flush(socket.get());
        if (sent == channel::SendResult::WouldBlock && !write_watch)
            write_watch = watch(G_IO_OUT, [](Connection& self) {
                // Returning false removes the source, so its id is cleared first and a later flush
                // may arm a new watch.
                self.write_watch = 0;
                self.flush();
                return false;
            });
        else if (sent == channel::SendResult::Failed)
            close();  // the page's process is gone
    }

    // Reads every call that waits. Answers only what is well formed; anything else ends the
    // connection, since only a broken or hostile page sends it.
    bool read() {
        // Drains calls until the socket would block. Returning true keeps the read watch, and
        // returning false removes it.
        for (;;) {
            auto received = channel::receive(socket.get(), limits.call);
            if (std::holds_alternative<channel::WouldBlock>(received))
                return true;
            if (std::holds_alternative<channel::Closed>(received)) {
                // GLib removes this source itself when the callback returns false, so the id is
                // cleared first to keep close from removing it a second time.
                read_watch = 0;
                close();
                return false;
            }
            if (auto* why = std::get_if<channel::Broken>(&received)) {
                read_watch = 0;
                broken(why->reason.c_str());
                return false;
            }
            auto& incoming = std::get<channel::Incoming>(received);
            // A call with a file stops this watch. read_off_main_thread arms a new one after that
            // call is dispatched, so the calls behind it are read only afterwards.
            if (incoming.file) {
                read_watch = 0;
                read_off_main_thread(std::move(incoming));
                return false;
            }
            // false here means the call was malformed and the connection is already broken, or the
            // dispatch closed the socket.
            if (!take(channel::decode_call(incoming.bytes))) {
                read_watch = 0;
                return false;
            }
        }
    }

    // Dispatches a call that was read; false when it was malformed or the channel closed meanwhile.
    bool take(std::optional<channel::CallRecord> call) {
        if (!call) {
            broken("a call is malformed");
            return false;
        }
        auto const id = call->id;
        // The Responder holds only a weak reference, so an answer that comes after the connection
        // is gone is discarded.
        Responder responder(*main_queue, [weak = weak_from_this(), id](Answer answer) {
            if (auto self = weak.lock())
                self->answer(id, std::move(answer));
        });
        // The caller holds this connection while it reads, even if the call closes its window.
        (*dispatch)(std::move(*call), std::move(responder));
        // The socket may have closed during dispatch, for example when an inline answer's flush
        // failed. Reading then stops.
        return bool(socket);
    }

    // Reading stops until the call is back on the main thread (through the main context, which outlives
    // any connection: the thread holds nothing of this one).
    void read_off_main_thread(channel::Incoming incoming) {
        struct Read {
            std::weak_ptr<Connection> connection;
            std::optional<channel::CallRecord> call;
        };
        // The thread owns the incoming call and the Read, and touches no member of the Connection.
        // The Read is released into the idle source and taken back into a unique_ptr there, so it
        // is freed on every path.
        std::thread([incoming = std::move(incoming), read = std::make_unique<Read>(Read { weak_from_this(), {} })]() mutable {
            read->call = channel::read_call(incoming);
            // g_idle_add_full may be called from any thread, and it runs the callback on the
            // default main context.
            g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
                std::unique_ptr<Read> read(static_cast<Read*>(data));
                auto self = read->connection.lock();
                // If the connection was replaced or closed in the meantime, the call is dropped
                // unanswered.
                if (!self || !self->socket)
                    return G_SOURCE_REMOVE;
                // Reading resumes only if the call was taken and no watch exists yet. After a
                // malformed call the connection stays broken.
                if (self->take(std::move(read->call)) && !self->read_watch)
                    self->read_watch = self->watch_calls();
                return G_SOURCE_REMOVE;
            }, read.release(), nullptr);
        }).detach();
    }

    guint watch_calls() {
        return watch(GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), [](Connection& self) { return self.read(); });
    }

    // Handler is a captureless lambda type, rebuilt by default construction inside the C callback.
    // Its result decides whether the source stays. The source owns a heap weak_ptr, so a dead
    // connection simply removes the source.
    template<typename Handler>
    guint watch(GIOCondition condition, Handler) {
        return g_unix_fd_add_full(G_PRIORITY_DEFAULT, socket.get(), condition,
            [](gint, GIOCondition, gpointer data) -> gboolean {
                auto* weak = static_cast<std::weak_ptr<Connection>*>(data);
                auto self = weak->lock();
                return self && Handler {}(*self) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            },
            new std::weak_ptr<Connection>(weak_from_this()), [](gpointer data) { delete static_cast<std::weak_ptr<Connection>*>(data); });
    }
};

CommandChannel::CommandChannel(MainQueue& queue, Dispatch dispatch, ChannelLimits limits)
    : m_queue(queue)
    , m_dispatch(std::move(dispatch))
    , m_limits(limits) { }

CommandChannel::~CommandChannel() = default;

Result<UniqueFd> CommandChannel::open() {
    int ends[2];
    // Sequenced packets keep the boundaries of each call. Both ends are close-on-exec and
    // nonblocking, including the end handed out.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return failure("Failed to open the command channel: " + system_message(errno));
    auto connection = std::make_shared<Connection>();
    connection->socket.reset(ends[0]);
    connection->main_queue = &m_queue;
    connection->dispatch = &m_dispatch;
    connection->limits = m_limits;
    connection->read_watch = connection->watch_calls();
    // The previous connection is destroyed here, which closes it, unless a running callback still
    // holds it. Its pending Responders then find nothing to answer.
    m_connection = std::move(connection);
    return UniqueFd(ends[1]);
}

}
