// The system clipboard layer on a real display: a picture copied through the command is read back by
// another program, as a user's paste would.

#include "src/clipboard.h"
#include "tests/clipboard/fixtures.h"
#include "tests/document_commands/host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>

using namespace vellora;
using namespace vellora::clipboard;
using namespace vellora::clipboard::testing;

namespace {

struct Output {
    std::string bytes;
    int status { -1 };
};

// Runs a program to its end while this process answers the clipboard's requests on the main loop.
std::optional<Output> run_reader(std::vector<std::string> const& arguments) {
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    GPid pid;
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, nullptr, &out, nullptr, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    Output output;
    bool exited = false;
    g_child_watch_add(pid, [](GPid, int status, gpointer data) {
        auto* done = static_cast<std::pair<bool*, int*>*>(data);
        *done->first = true;
        *done->second = status;
    }, new std::pair<bool*, int*>(&exited, &output.status));
    auto* channel = g_io_channel_unix_new(out);
    g_io_channel_set_encoding(channel, nullptr, nullptr);
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool open = true;
    while ((open || !exited) && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        char buffer[4096];
        gsize read = 0;
        auto const status = open ? g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr) : G_IO_STATUS_EOF;
        output.bytes.append(buffer, read);
        if (status == G_IO_STATUS_EOF)
            open = false;
        if (read == 0)
            g_usleep(1000);
    }
    g_io_channel_shutdown(channel, FALSE, nullptr);
    g_io_channel_unref(channel);
    g_spawn_close_pid(pid);
    if (!exited) {
        ADD_FAILURE() << arguments[0] << " did not end";
        return std::nullopt;
    }
    return output;
}

TEST(ClipboardOnX11, AnotherProgramPastesTheCopiedPictureWithItsAlpha) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    // The commands' main-thread writes run here, on the thread that drains the application's queue.
    document::testing::CommandHost host([](framework::AppBuilder& builder) {
        builder.manage(system_clipboard());
        builder.invoke_handler([](framework::Call& call) {
            if (!is_clipboard_command(call.command()))
                return false;
            dispatch_clipboard_command(call);
            return true;
        });
    });
    // The PNG read back is the clipboard's own encoding of the decoded picture, not the bytes sent.
    ASSERT_EQ(host.raw("copy_image_to_clipboard", encode_sample("png"), { { "vellor-extension", "png" } }).text, "null");

    auto const targets = run_reader({ "xclip", "-selection", "clipboard", "-t", "TARGETS", "-o" });
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->bytes.find("image/png"), std::string::npos) << targets->bytes;
    EXPECT_NE(targets->bytes.find("image/bmp"), std::string::npos) << targets->bytes;

    auto const png = run_reader({ "xclip", "-selection", "clipboard", "-t", "image/png", "-o" });
    ASSERT_TRUE(png);
    EXPECT_EQ(png->status, 0);
    ASSERT_TRUE(png->bytes.starts_with("\x89PNG")) << png->bytes.substr(0, 16);
    auto const pasted = decode_image(png->bytes);
    ASSERT_TRUE(pasted) << pasted.error();
    EXPECT_EQ(pasted->width, 2);
    EXPECT_EQ(pasted->height, 2);
    EXPECT_EQ(pasted->rgba, sample_rgba());
}

}
