/*
 * Keeps one instance per user through a Unix socket in the abstract namespace. `claim` connects
 * first: on success it sends the launch's arguments and working folder as JSON, half-closes and
 * waits for a one-byte "1"; when nobody listens it binds the name and returns a Listener. The
 * listener's thread polls an eventfd for stopping, the server socket and non-blocking clients,
 * each with a two-second deadline. A complete, parsed hand-over is confirmed, then given to the
 * callback, or queued until `set_callback` supplies one. `lock_data_folder` guards the data folder
 * with flock.
 */
#include "framework/plugins/single_instance.h"

#include "framework/plugins/support.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vellora::framework::plugins::single_instance {

using Json = nlohmann::json;

// A hand-over is a few paths; anything larger is not one of ours.
static constexpr size_t largest_hand_over = 1 << 20;

// The uid keeps users apart: identifier "app" and uid 1000 give "app.single-instance.1000".
std::string socket_name(std::string_view identifier, uid_t uid) {
    return std::string(identifier) + ".single-instance." + std::to_string(uid);
}

struct Address {
    sockaddr_un address {};
    socklen_t length { 0 };
};

static Result<Address> abstract_address(std::string const& name) {
    Address result;
    result.address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof result.address.sun_path)
        return failure("The single-instance name is too long.");
    // A leading NUL puts the name in the abstract namespace: no file, and the kernel frees it when the
    // last descriptor closes, so a crashed instance leaves nothing stale behind.
    result.address.sun_path[0] = '\0';
    name.copy(result.address.sun_path + 1, name.size());
    // The length counts the family field, the NUL and the name with no terminator; abstract names
    // match over exactly these bytes.
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return result;
}

static bool peer_is_same_user(int fd) {
    ucred credentials {};
    socklen_t length = sizeof credentials;
    // Any failed or short answer counts as another user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof credentials
        && credentials.uid == ::getuid();
}

// Sends every byte; MSG_NOSIGNAL, since a peer that has gone must not end this process with SIGPIPE.
static Result<void> send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t const sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return failure(system_message(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return {};
}

static void set_receive_timeout(int fd, std::chrono::seconds timeout) {
    timeval value { static_cast<time_t>(timeout.count()), 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

static std::optional<HandOver> parse_hand_over(std::string const& text) {
    // Malformed text parses to a discarded value, which is not an object; one non-string argument
    // rejects the whole hand-over.
    auto const json = Json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("argv") || !json["argv"].is_array() || !json.contains("cwd") || !json["cwd"].is_string())
        return std::nullopt;
    HandOver hand_over;
    for (auto const& argument : json["argv"]) {
        if (!argument.is_string())
            return std::nullopt;
        hand_over.argv.push_back(argument.get<std::string>());
    }
    hand_over.cwd = json["cwd"].get<std::string>();
    return hand_over;
}

// How long a later launch has to hand over, from the moment it is accepted: a client that sends slowly
// cannot hold the listener, and clients are served side by side.
static constexpr auto client_deadline = std::chrono::seconds(2);
// At this many clients the server leaves the poll set, so new connections wait in the listen
// backlog.
static constexpr std::size_t most_clients = 32;

// The mutex guards only the callback and the waiting queue; the server and clients are used by the
// listener thread alone.
struct Listener::State {
    UniqueFd server;
    UniqueFd stop;
    std::thread thread;
    std::mutex mutex;
    Callback callback;
    std::vector<HandOver> waiting;

    struct Client {
        UniqueFd socket;
        std::string text;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Client> clients;

    // Reads what the client has sent so far. Answers true when the client is done with (handed over,
    // or to be dropped), false while its hand-over is still coming.
    bool serve(Client& client) {
        char buffer[4096];
        for (;;) {
            // EAGAIN means more may come (false), another error drops the client (true), and end
            // of file, sent when the client shuts its writing side, means the message is whole.
            ssize_t const count = ::read(client.socket.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return errno != EAGAIN && errno != EWOULDBLOCK;
            if (count == 0)
                break;
            client.text.append(buffer, static_cast<size_t>(count));
            // Past 1 MiB the client is dropped unanswered.
            if (client.text.size() > largest_hand_over)
                return true;
        }
        // The whole hand-over is in; it is confirmed before it is delivered.
        auto hand_over = parse_hand_over(client.text);
        // The "1" is sent without waiting, and a hand-over is delivered only when it went out.
        if (hand_over && ::send(client.socket.get(), "1", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
            deliver(std::move(*hand_over));
        return true;
    }

    void deliver(HandOver hand_over) {
        std::unique_lock lock(mutex);
        if (!callback) {
            waiting.push_back(std::move(hand_over));
            return;
        }
        // Calling a copy unlocked lets the callback take long or call set_callback without
        // deadlock.
        auto const current = callback;
        lock.unlock();
        current(std::move(hand_over));
    }

    void accept() {
        // Non-blocking, so reads in serve never stall the loop; a rejected connection closes when
        // `client` goes out of scope.
        UniqueFd client(::accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        // Nothing from another user is read at all.
        if (client && peer_is_same_user(client.get()))
            clients.push_back({ std::move(client), {}, std::chrono::steady_clock::now() + client_deadline });
    }

    void run() {
        std::vector<pollfd> descriptors;
        for (;;) {
            // Slot 0 is the stop eventfd, slot 1 the server (or -1, which poll skips), slot 2 + i
            // client i.
            descriptors.assign({ { stop.get(), POLLIN, 0 }, { clients.size() < most_clients ? server.get() : -1, POLLIN, 0 } });
            auto const now = std::chrono::steady_clock::now();
            int timeout = -1;
            for (auto const& client : clients) {
                descriptors.push_back({ client.socket.get(), POLLIN, 0 });
                // The timeout is the nearest deadline rounded up to whole milliseconds, at least
                // 0, so an expired client is swept at once: 1.2 ms left gives 2; with no clients
                // poll waits for ever.
                auto const left = std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(client.deadline - now).count());
                timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
            }
            if (::poll(descriptors.data(), descriptors.size(), timeout) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The destructor's write to the eventfd ends the thread here.
            if (descriptors[0].revents)
                return;
            auto const later = std::chrono::steady_clock::now();
            std::vector<Client> open;
            for (std::size_t i = 0; i < clients.size(); ++i) {
                // A client stays while not done and before its deadline; a dropped one closes with
                // its UniqueFd, cutting off a slow sender mid-message.
                bool const done = descriptors[2 + i].revents ? serve(clients[i]) : false;
                if (!done && later < clients[i].deadline)
                    open.push_back(std::move(clients[i]));
            }
            clients = std::move(open);
            // Accepting after the sweep keeps the slot indices aligned with `clients`.
            if (descriptors[1].revents & POLLIN)
                accept();
        }
    }
};

Listener::Listener(std::unique_ptr<State> state)
    : m_state(std::move(state)) {
    auto* raw = m_state.get();
    // The raw pointer stays valid because the destructor joins before m_state is freed.
    m_state->thread = std::thread([raw] { raw->run(); });
}

Listener::~Listener() {
    std::uint64_t const one = 1;
    // Adding 1 to the eventfd makes it readable, which wakes the poll.
    [[maybe_unused]] auto const written = ::write(m_state->stop.get(), &one, sizeof one);
    m_state->thread.join();
}

void Listener::set_callback(Callback callback) {
    std::vector<HandOver> waiting;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->callback = callback;
        // Queued hand-overs are replayed in arrival order, outside the lock, on the caller's
        // thread.
        waiting.swap(m_state->waiting);
    }
    for (auto& hand_over : waiting)
        callback(std::move(hand_over));
}

static Result<std::variant<HandedOver, Refused>> hand_over_to(int client, HandOver const& own) {
    // Checking before sending keeps arguments from a listener of another user.
    if (!peer_is_same_user(client))
        return failure("The single-instance socket belongs to another user.");
    Json message = { { "argv", own.argv }, { "cwd", own.cwd } };
    // Arguments that are not UTF-8 travel with U+FFFD in place of their bad bytes.
    if (auto sent = send_all(client, message.dump(-1, ' ', false, Json::error_handler_t::replace)); !sent)
        return Refused { "The running instance did not take the hand-over: " + sent.error() };
    ::shutdown(client, SHUT_WR);
    set_receive_timeout(client, std::chrono::seconds(10));
    char confirmation = 0;
    ssize_t count = 0;
    do
        count = ::read(client, &confirmation, 1);
    while (count < 0 && errno == EINTR);
    // Zero bytes, a timeout or any byte but "1" means the hand-over was not taken.
    if (count != 1 || confirmation != '1')
        return Refused { "The running instance did not take the hand-over." };
    return HandedOver {};
}

Result<UniqueFd> lock_data_folder(std::filesystem::path const& folder, std::chrono::milliseconds wait) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto const path = folder / "instance.lock";
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file)
        return failure("Failed to lock the data folder " + folder.string() + ": " + system_message(errno));
    auto const deadline = std::chrono::steady_clock::now() + wait;
    // Tried without blocking, then every 20 ms until `wait` runs out; a wait of 0 gives one try.
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return failure("Failed to lock the data folder " + folder.string() + ": " + system_message(errno));
        if (std::chrono::steady_clock::now() >= deadline)
            return failure("Another instance of the program is using the data folder " + folder.string() + ".");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return file;
}

Result<std::variant<std::unique_ptr<Listener>, HandedOver, Refused>> claim(std::string_view identifier, HandOver const& own) {
    auto const address = VELLORA_TRY(abstract_address(socket_name(identifier, ::getuid())));
    auto const* socket_address = reinterpret_cast<sockaddr const*>(&address.address);
    // Two launches at once may each find the name free and race for it; the loser connects again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!client)
            return failure(system_message(errno));
        if (::connect(client.get(), socket_address, address.length) == 0) {
            auto const outcome = VELLORA_TRY(hand_over_to(client.get(), own));
            if (auto const* refused = std::get_if<Refused>(&outcome))
                return *refused;
            return HandedOver {};
        }
        // Either error means nobody listens, so this launch tries to take the name.
        if (errno != ECONNREFUSED && errno != ENOENT)
            return failure("Failed to reach the running instance: " + system_message(errno));

        auto state = std::make_unique<Listener::State>();
        state->server = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        state->stop = UniqueFd(::eventfd(0, EFD_CLOEXEC));
        if (!state->server || !state->stop)
            return failure(system_message(errno));
        if (::bind(state->server.get(), socket_address, address.length) == 0) {
            if (::listen(state->server.get(), 16) != 0)
                return failure(system_message(errno));
            return std::make_unique<Listener>(std::move(state));
        }
        if (errno != EADDRINUSE)
            return failure(system_message(errno));
        // Bound by the other launch, which may not be listening yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return failure("The running instance did not answer.");
}

}
