#include "framework/plugins/single_instance.h"
#include "tests/plugins/temporary_home.h"

#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <thread>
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
// does; 3 when it became the first instance, 4 when the claim failed, 5 when the running instance refused.
int later_launch(HandOver const& own, std::optional<uid_t> as_user = std::nullopt) {
    pid_t const child = ::fork();
    if (child == 0) {
        if (as_user && ::setuid(*as_user) != 0)
            ::_exit(5);
        auto claimed = single_instance::claim(test_identifier(), own);
        ::_exit(!claimed ? 4 : std::holds_alternative<single_instance::HandedOver>(*claimed) ? 0 : std::holds_alternative<single_instance::Refused>(*claimed) ? 5 : 3);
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

// A connection of this user to this test's name, as any program of the user could make.
static int own_user_socket(bool listening) {
    auto const name = single_instance::socket_name(test_identifier(), ::getuid());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, name.size());
    auto const length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto const* generic = reinterpret_cast<sockaddr const*>(&address);
    if (listening)
        return ::bind(fd, generic, length) == 0 && ::listen(fd, 4) == 0 ? fd : -1;
    return ::connect(fd, generic, length) == 0 ? fd : -1;
}

TEST(SingleInstance, SlowAndSilentClientsCannotKeepALaterLaunchFromHandingOver) {
    auto listener = first_instance();
    ASSERT_TRUE(listener);
    Received received;
    listener->set_callback(received.callback());

    // One client sends a byte every 1.5 s, and more clients than are served at once send nothing.
    std::vector<vellora::UniqueFd> silent;
    for (int i = 0; i < 40; ++i)
        silent.emplace_back(own_user_socket(false));
    vellora::UniqueFd slow(own_user_socket(false));
    ASSERT_TRUE(slow);
    std::thread dripping([&] {
        for (int i = 0; i < 6 && ::send(slow.get(), "{", 1, MSG_NOSIGNAL) == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });

    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(later_launch({ { "vellora", "wanted.md" }, "/" }), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    auto const hand_overs = received.wait_for(1);
    ASSERT_EQ(hand_overs.size(), 1u);
    EXPECT_EQ(hand_overs[0].argv[1], "wanted.md");
    dripping.join();
}

TEST(SingleInstance, ARunningInstanceThatDoesNotConfirmRefusesTheLaunch) {
    // Something of this user holds the name, takes the hand-over and never confirms it: the launch must
    // not go on as a first instance.
    vellora::UniqueFd holder(own_user_socket(true));
    ASSERT_TRUE(holder);
    std::thread taker([&] {
        vellora::UniqueFd client(::accept(holder.get(), nullptr, nullptr));
        char buffer[4096];
        while (::read(client.get(), buffer, sizeof buffer) > 0) { }
    });
    EXPECT_EQ(later_launch({ { "vellora", "notes.md" }, "/" }), 5);
    taker.join();
}

TEST(SingleInstance, TheDataFolderIsHeldByOneProcessAtATime) {
    char pattern[] = "/tmp/vellora-data-XXXXXX";
    std::filesystem::path const folder = ::mkdtemp(pattern);
    auto first = single_instance::lock_data_folder(folder / "com.vellora.app", std::chrono::milliseconds(0));
    ASSERT_TRUE(first) << first.error();
    auto const started = std::chrono::steady_clock::now();
    auto second = single_instance::lock_data_folder(folder / "com.vellora.app", std::chrono::milliseconds(200));
    ASSERT_FALSE(second);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200)) << "an ending instance is waited for";
    EXPECT_EQ(second.error(), "Another instance of the program is using the data folder " + (folder / "com.vellora.app").string() + ".");
    first->reset();
    EXPECT_TRUE(single_instance::lock_data_folder(folder / "com.vellora.app", std::chrono::milliseconds(0)));
    std::filesystem::remove_all(folder);
}
