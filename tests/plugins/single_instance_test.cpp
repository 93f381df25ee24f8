#include "framework/plugins/single_instance.h"
#include "tests/plugins/temporary_home.h"

#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace single_instance = vellora::framework::plugins::single_instance;
using single_instance::HandOver;

namespace {

// A name of this test process's own, so that tests never meet a running program or each other. Made
// once, before any fork, so that the children use the parent's name.
std::string const& test_identifier() {
    static std::string const identifier = "com.vellora.test-" + std::to_string(::getpid());
    return identifier;
}

class Received {
public:
    single_instance::Listener::Callback callback() {
        return [this](HandOver hand_over) {
            std::lock_guard lock(m_mutex);
            m_hand_overs.push_back(std::move(hand_over));
            m_changed.notify_all();
        };
    }
    std::vector<HandOver> wait_for(size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_hand_overs.size() >= count; });
        return m_hand_overs;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HandOver> m_hand_overs;
};

// Runs a later launch in a child process: claim, and end with status 0 once handed over, as the program
// does; 3 when it became the first instance, 4 when the claim failed.
int later_launch(HandOver const& own, std::optional<uid_t> as_user = std::nullopt) {
    pid_t const child = ::fork();
    if (child == 0) {
        if (as_user && ::setuid(*as_user) != 0)
            ::_exit(5);
        auto claimed = single_instance::claim(test_identifier(), own);
        ::_exit(!claimed ? 4 : std::holds_alternative<single_instance::HandedOver>(*claimed) ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A raw socket on root's name of this test, for the processes that act as another user.
int raw_socket(bool listening) {
    auto const name = single_instance::socket_name(test_identifier(), 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, name.size());
    auto const length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto const* generic = reinterpret_cast<sockaddr const*>(&address);
    if (listening)
        return ::bind(fd, generic, length) == 0 && ::listen(fd, 4) == 0 ? fd : -1;
    return ::connect(fd, generic, length) == 0 ? fd : -1;
}

std::unique_ptr<single_instance::Listener> first_instance() {
    auto claimed = single_instance::claim(test_identifier(), { { "vellora" }, "/" });
    EXPECT_TRUE(claimed) << claimed.error();
    if (!claimed || !std::holds_alternative<std::unique_ptr<single_instance::Listener>>(*claimed))
        return nullptr;
    return std::move(std::get<std::unique_ptr<single_instance::Listener>>(*claimed));
}

}

TEST(SingleInstance, NamesTheSocketFromTheIdentifierAndTheUser) {
    EXPECT_EQ(single_instance::socket_name("com.vellora.app", 1000), "com.vellora.app.single-instance.1000");
}

TEST(SingleInstance, ALaterLaunchHandsOverItsArgumentsAndWorkingFolderAndEndsWithZero) {
    auto listener = first_instance();
    ASSERT_TRUE(listener);
    Received received;

    // Hand-overs that come before the callback is installed wait for it.
    EXPECT_EQ(later_launch({ { "/usr/bin/vellora", "notes.md", "/abs/plan.vellor" }, "/home/u/work" }), 0);
    listener->set_callback(received.callback());
    EXPECT_EQ(later_launch({ { "/usr/bin/vellora", std::string("bad-\xff-name") }, "/tmp" }), 0);

    auto const hand_overs = received.wait_for(2);
    ASSERT_EQ(hand_overs.size(), 2u);
    EXPECT_EQ(hand_overs[0].argv, (std::vector<std::string> { "/usr/bin/vellora", "notes.md", "/abs/plan.vellor" }));
    EXPECT_EQ(hand_overs[0].cwd, "/home/u/work");
    EXPECT_EQ(hand_overs[1].argv[1], "bad-\xEF\xBF\xBD-name") << "arguments that are not UTF-8 travel lossily";
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheFirstInstanceHasGone) {
    auto listener = first_instance();
    ASSERT_TRUE(listener);
    listener.reset();
    EXPECT_EQ(later_launch({ { "vellora" }, "/" }), 3) << "the next launch becomes the first instance";
}

TEST(SingleInstance, ChecksThePeersUserOnBothSides) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root, to act as another user";
    uid_t const nobody = 65534;

    // Another user's launch reaches the socket but is not read.
    {
        auto listener = first_instance();
        ASSERT_TRUE(listener);
        Received received;
        listener->set_callback(received.callback());
        pid_t const child = ::fork();
        if (child == 0) {
            if (::setuid(nobody) != 0)
                ::_exit(5);
            // Claiming under its own uid would find its own free name; connect to root's name instead.
            int const fd = raw_socket(false);
            if (fd < 0)
                ::_exit(6);
            std::string const message = R"({"argv":["vellora","/etc/shadow"],"cwd":"/"})";
            [[maybe_unused]] auto const written = ::write(fd, message.data(), message.size());
            ::shutdown(fd, SHUT_WR);
            char confirmation = 0;
            ::_exit(::read(fd, &confirmation, 1) == 1 ? 7 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "no confirmation for another user";
        // A launch of our own user after it is still served, and the other user's never arrived.
        EXPECT_EQ(later_launch({ { "vellora", "mine.md" }, "/" }), 0);
        auto const hand_overs = received.wait_for(1);
        ASSERT_EQ(hand_overs.size(), 1u);
        EXPECT_EQ(hand_overs[0].argv[1], "mine.md");
    }

    // A name taken by another user's process: the launch keeps its arguments and runs on its own.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t const squatter = ::fork();
    if (squatter == 0) {
        ::close(ready[0]);
        if (::setuid(nobody) != 0)
            ::_exit(5);
        int const fd = raw_socket(true);
        [[maybe_unused]] auto const written = ::write(ready[1], "x", 1);
        int const client = ::accept(fd, nullptr, nullptr);
        char buffer[256];
        // Whatever it receives is the test's failure; it reports it through its status.
        ::_exit(::read(client, buffer, sizeof buffer) > 0 ? 8 : 0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    auto claimed = single_instance::claim(test_identifier(), { { "vellora", "secret.md" }, "/" });
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error(), "The single-instance socket belongs to another user.");
    ::kill(squatter, SIGKILL);
    int status = 0;
    ::waitpid(squatter, &status, 0);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 8) << "the arguments reached the other user";
}
