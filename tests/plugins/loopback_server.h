#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellora::tests {

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for the updater's tests: it answers GET requests
// from a table of paths, one connection at a time, and records what was asked.
class LoopbackServer {
public:
    struct Response {
        int status { 200 };
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    LoopbackServer();
    ~LoopbackServer();

    void serve(std::string path, Response response);
    std::string address(std::string const& path) const;  // "http://127.0.0.1:<port><path>"
    std::vector<std::string> requested();

private:
    void run();
    void answer(int client);

    int m_listener { -1 };
    int m_stop { -1 };
    int m_port { 0 };
    std::mutex m_mutex;
    std::map<std::string, Response> m_responses;
    std::vector<std::string> m_requested;
    std::thread m_thread;
};

}
