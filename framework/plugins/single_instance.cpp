#include "framework/plugins/single_instance.h"

#include "framework/plugins/support.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vellora::framework::plugins::single_instance {

using Json = nlohmann::json;

// A hand-over is a few paths; anything larger is not one of ours.
static constexpr size_t largest_hand_over = 1 << 20;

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
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return result;
}

static bool peer_is_same_user(int fd) {
    ucred credentials {};
    socklen_t length = sizeof credentials;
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

struct Listener::State {
    UniqueFd server;
    UniqueFd stop;
    std::thread thread;
    std::mutex mutex;
    Callback callback;
    std::vector<HandOver> waiting;

    // Reads one hand-over and confirms it; nothing from another user is read at all.
    std::optional<HandOver> receive(int client) {
        if (!peer_is_same_user(client))
            return std::nullopt;
        set_receive_timeout(client, std::chrono::seconds(2));
        std::string text;
        char buffer[4096];
        for (;;) {
            ssize_t const count = ::read(client, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return std::nullopt;
            if (count == 0)
                break;
            text.append(buffer, static_cast<size_t>(count));
            if (text.size() > largest_hand_over)
                return std::nullopt;
        }
        auto hand_over = parse_hand_over(text);
        if (hand_over && !send_all(client, "1"))
            return std::nullopt;
        return hand_over;
    }

    void deliver(HandOver hand_over) {
        std::unique_lock lock(mutex);
        if (!callback) {
            waiting.push_back(std::move(hand_over));
            return;
        }
        auto const current = callback;
        lock.unlock();
        current(std::move(hand_over));
    }

    void run() {
        for (;;) {
            pollfd descriptors[2] = { { stop.get(), POLLIN, 0 }, { server.get(), POLLIN, 0 } };
            if (::poll(descriptors, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (descriptors[0].revents)
                return;
            UniqueFd client(::accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client)
                continue;
            auto hand_over = receive(client.get());
            client.reset();
            if (hand_over)
                deliver(std::move(*hand_over));
        }
    }
};

Listener::Listener(std::unique_ptr<State> state)
    : m_state(std::move(state)) {
    auto* raw = m_state.get();
    m_state->thread = std::thread([raw] { raw->run(); });
}

Listener::~Listener() {
    std::uint64_t const one = 1;
    [[maybe_unused]] auto const written = ::write(m_state->stop.get(), &one, sizeof one);
    m_state->thread.join();
}

void Listener::set_callback(Callback callback) {
    std::vector<HandOver> waiting;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->callback = callback;
        waiting.swap(m_state->waiting);
    }
    for (auto& hand_over : waiting)
        callback(std::move(hand_over));
}

static Result<HandedOver> hand_over_to(int client, HandOver const& own) {
    if (!peer_is_same_user(client))
        return failure("The single-instance socket belongs to another user.");
    Json message = { { "argv", own.argv }, { "cwd", own.cwd } };
    // Arguments that are not UTF-8 travel with U+FFFD in place of their bad bytes.
    VELLORA_TRY(send_all(client, message.dump(-1, ' ', false, Json::error_handler_t::replace)));
    ::shutdown(client, SHUT_WR);
    set_receive_timeout(client, std::chrono::seconds(10));
    char confirmation = 0;
    ssize_t count = 0;
    do
        count = ::read(client, &confirmation, 1);
    while (count < 0 && errno == EINTR);
    if (count != 1 || confirmation != '1')
        return failure("The running instance did not take the hand-over.");
    return HandedOver {};
}

Result<std::variant<std::unique_ptr<Listener>, HandedOver>> claim(std::string_view identifier, HandOver const& own) {
    auto const address = VELLORA_TRY(abstract_address(socket_name(identifier, ::getuid())));
    auto const* socket_address = reinterpret_cast<sockaddr const*>(&address.address);
    // Two launches at once may each find the name free and race for it; the loser connects again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!client)
            return failure(system_message(errno));
        if (::connect(client.get(), socket_address, address.length) == 0)
            return VELLORA_TRY(hand_over_to(client.get(), own));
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
