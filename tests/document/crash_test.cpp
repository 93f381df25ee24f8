#include "src/document/cache.h"
#include "src/document/container.h"
#include "src/document/drafts.h"
#include "src/document/images.h"
#include "tests/document/support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vellora::document;
using namespace vellora::document::testing;
namespace cache = vellora::document::cache;

TEST(PackCrash, AKilledPackLeavesTheOldOrTheNewContainerWholeAndRecoveryOffered) {
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    fs::path const folder = make_working_folder(app, path, std::nullopt);
    std::string images;
    for (int i = 0; i < 20; ++i)
        images += ",\"assets/" + store_asset(folder, std::string(100000, static_cast<char>('a' + i)), "png").value() + "\"";
    std::string const old_text = "{\"version\":\"old\"" + images + "}";
    std::string const new_text = "{\"version\":\"new\",\"body\":\"" + std::string(2 << 20, 'n') + "\"" + images + "}";

    // The old container, packed from the old text; then the new text as an unsaved draft.
    write_file(folder / "document.json", old_text);
    ASSERT_TRUE(container::pack_working_copy(app, folder, path).has_value());
    std::string const old_container = read_file(path);
    auto const reset = [&] {
        write_file(path, old_container);
        write_file(folder / "document.json", new_text);
        ASSERT_TRUE(cache::mark_clean(folder, old_text).has_value());
        fs::remove(folder / "path");
        fs::remove(folder / "manifest.json");
        fs::remove_all(app.staging());
    };
    // How long a whole pack takes in a child process, from the fork to its end: the kills fall anywhere in
    // that span and a little beyond.
    reset();
    auto const start = std::chrono::steady_clock::now();
    pid_t const timed = ::fork();
    ASSERT_GE(timed, 0);
    if (timed == 0) {
        (void)container::pack_working_copy(app, folder, path);
        ::_exit(0);
    }
    ::waitpid(timed, nullptr, 0);
    auto const pack_time = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(read_zip_records(read_file(path)).at(1).stored, new_text);

    std::mt19937 random(12345);
    std::uniform_int_distribution<long> delay(0, pack_time.count() * 13 / 10);
    int old_seen = 0, new_seen = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        reset();
        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)container::pack_working_copy(app, folder, path);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        // The file is one whole container, the old or the new.
        std::string const file = read_file(path);
        auto const records = read_zip_records(file);
        for (auto const& record : records)
            ASSERT_EQ(crc32(record.stored), record.crc) << record.name;
        std::string const packed = records.at(1).stored;
        ASSERT_TRUE(packed == old_text || packed == new_text);
        (packed == old_text ? old_seen : new_seen)++;
        if (round % 10 == 0) {
            ASSERT_TRUE(unzip_accepts(path));
        }
        // The marker never calls saved what the file lacks, and opening offers the unsaved text back.
        if (packed == old_text) {
            ASSERT_FALSE(cache::is_clean(folder, new_text));
        }
        auto const opened = container::open_working_copy(app, path);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        auto const& result = std::get<OpenDocumentResult::Container>(opened->content);
        EXPECT_EQ(result.recovery, packed == old_text ? std::optional<std::string>(new_text) : std::nullopt);
    }
    // Both outcomes should have come up; if the machine is too fast or too slow for that, the check
    // above still held for every round.
    RecordProperty("old", old_seen);
    RecordProperty("new", new_seen);
}

TEST(PackAcrossProcesses, NeverLeavesACleanMarkerOverATextTheFileDoesNotHold) {
    // Two instances of the program that missed each other: A's pack is held between its move and its
    // marker while the user drafts, B packs, and the user takes the change back.
    TestApp app;
    std::string const path = (app.root() / "book.vellor").string();
    std::string const first = "{\"text\":\"first\"}", second = "{\"text\":\"second\"}";
    fs::path const folder = make_working_folder(app, path, first);
    auto const pack_in_child = [&](std::chrono::milliseconds hold) {
        pid_t const child = ::fork();
        if (child == 0) {
            container::set_pack_seam([hold] { std::this_thread::sleep_for(hold); });
            ::_exit(container::pack_working_copy(app, folder, path).has_value() ? 0 : 1);
        }
        return child;
    };
    auto const exit_status = [](pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    pid_t const a = pack_in_child(std::chrono::milliseconds(800));
    ASSERT_GT(a, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(save_document_draft_blocking(app, path, second, std::nullopt, std::nullopt, std::nullopt).has_value());
    pid_t const b = pack_in_child(std::chrono::milliseconds(0));
    ASSERT_GT(b, 0);
    EXPECT_EQ(exit_status(b), 0);
    ASSERT_TRUE(save_document_draft_blocking(app, path, first, std::nullopt, std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(exit_status(a), 0);

    std::string const working = read_file(folder / "document.json");
    EXPECT_EQ(working, first);
    std::string const packed = container::read_container_document(path).value().value();
    if (cache::is_clean(folder, working)) {
        EXPECT_EQ(packed, working) << "the marker calls saved a text the file does not hold";
    }
    // With the packs and drafts in turn, the file holds the second text and the first is unsaved.
    EXPECT_EQ(packed, second);
    EXPECT_FALSE(cache::is_clean(folder, working));
}
