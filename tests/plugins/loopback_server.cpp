/*
 * Runs a one-thread HTTP responder on a loopback port that the kernel picks. The constructor binds
 * and listens, then starts run, which waits on both the listener and an eventfd and hands each
 * accepted connection to answer in turn. answer reads the request head, takes the path between the
 * first two spaces, records it, and replies from the table that serve fills, or with 404. The
 * mutex guards the table and the record shared by the test thread and the server thread; the
 * destructor signals the eventfd and joins before it closes the descriptors.
 */
#include "tests/plugins/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vellora::tests {

LoopbackServer::LoopbackServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // The port is left at zero from the zeroed address, so bind takes any free port, and
    // getsockname below reads the chosen one back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    // An eventfd counter is eight bytes wide, so the write must be a uint64_t; it makes the stop
    // descriptor readable, which ends run's poll.
    std::uint64_t const one = 1;
    [[maybe_unused]] auto const written = ::write(m_stop, &one, sizeof one);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stop);
}

void LoopbackServer::serve(std::string path, Response response) {
    std::lock_guard lock(m_mutex);
    m_responses[std::move(path)] = std::move(response);
}

std::string LoopbackServer::address(std::string const& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> LoopbackServer::requested() {
    std::lock_guard lock(m_mutex);
    return m_requested;
}

void LoopbackServer::run() {
    for (;;) {
        pollfd descriptors[2] = { { m_stop, POLLIN, 0 }, { m_listener, POLLIN, 0 } };
        // Any event on the stop descriptor ends the loop, even when a connection is waiting in the
        // same poll.
        if (::poll(descriptors, 2, -1) < 0 || descriptors[0].revents)
            return;
        int const client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        ::close(client);
    }
}

void LoopbackServer::answer(int client) {
    timeval timeout { 5, 0 };
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string head;
    char buffer[4096];
    // Reading stops at the blank line that ends the head, or once about 64 KiB has gathered; a
    // request body is never read.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        ssize_t const count = ::read(client, buffer, sizeof buffer);
        if (count <= 0)
            return;
        head.append(buffer, static_cast<size_t>(count));
    }
    auto const first_space = head.find(' ');
    auto const second_space = head.find(' ', first_space + 1);
    // For "GET /a HTTP/1.1" the spaces sit at 3 and 6, so the path is the 2 characters from 4:
    // "/a".
    auto const path = head.substr(first_space + 1, second_space - first_space - 1);
    Response response { 404, "not here", {} };
    {
        std::lock_guard lock(m_mutex);
        m_requested.push_back(path);
        if (auto found = m_responses.find(path); found != m_responses.end())
            response = found->second;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\nContent-Length: " + std::to_string(response.body.size())
        + "\r\nConnection: close\r\n";
    for (auto const& [name, value] : response.headers)
        reply += name + ": " + value + "\r\n";
    reply += "\r\n" + response.body;
    // send may write only part of the reply, so the loop advances past what was sent; MSG_NOSIGNAL
    // keeps a closed peer from raising SIGPIPE.
    for (std::string_view rest = reply; !rest.empty();) {
        ssize_t const sent = ::send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        rest.remove_prefix(static_cast<size_t>(sent));
    }
}

}
