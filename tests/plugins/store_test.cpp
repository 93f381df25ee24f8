/*
 * Tests the store plugin: name checks, loading, ordered entries, automatic and explicit saves,
 * failed saves, and a save cut short by SIGKILL. The Stores fixture builds store::Stores below a
 * temporary home with a ManualScheduler that writes into the fixture's own pending map. A test can
 * therefore see each scheduled save and its delay, and run the saves when it chooses with
 * run_pending.
 */
#include "framework/plugins/store.h"
#include "framework/plugins/support.h"
#include "tests/plugins/temporary_home.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plugins = vellora::framework::plugins;
namespace store = vellora::framework::plugins::store;
using store::Json;
using vellora::framework::XdgAppHandle;
using vellora::tests::TemporaryHome;

namespace {

// Holds the scheduled saves until the test runs them, so that no test waits on a clock.
class ManualScheduler final : public plugins::Scheduler {
public:
    // A scheduled save's delay and task, kept until run_pending runs it or cancel erases it.
    struct Pending {
        std::chrono::milliseconds delay;
        std::function<void()> task;
    };

    // The map is held by reference and belongs to the caller, which must outlive the scheduler.
    explicit ManualScheduler(std::map<TaskId, Pending>& pending)
        : m_pending(pending) { }

    // Ids count up from 1 and are not reused within one scheduler, so a cancel removes only the
    // task it was given for, never a newer one.
    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        m_pending.emplace(++m_last, Pending { delay, std::move(task) });
        return m_last;
    }
    void cancel(TaskId id) override { m_pending.erase(id); }

private:
    std::map<TaskId, Pending>& m_pending;
    TaskId m_last { 0 };
};

class Stores : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        stores = std::make_unique<store::Stores>(app, std::make_unique<ManualScheduler>(pending));
    }
    void TearDown() override {
        // The stores are destroyed before the home is torn down, so anything they do on
        // destruction still finds the folder.
        stores.reset();
        TemporaryHome::TearDown();
    }

    std::filesystem::path file(std::string const& name) const { return root() / "data/com.vellora.app" / name; }
    Json on_disk(std::string const& name) const { return Json::parse(read(file(name))); }
    void run_pending() {
        // pending is moved out and cleared first, so a task that schedules again adds to the fresh
        // map and is not run in this pass.
        auto due = std::move(pending);
        pending.clear();
        for (auto& [id, entry] : due)
            entry.task();
    }

    XdgAppHandle app { "com.vellora.app", "1.0.3" };
    std::map<plugins::Scheduler::TaskId, ManualScheduler::Pending> pending;
    std::unique_ptr<store::Stores> stores;
};

}

TEST(StoreNames, ArePlainFileNamesOnly) {
    for (auto const& [name, valid] : std::vector<std::pair<std::string, bool>> {
             { "settings.json", true }, { ".hidden.json", true }, { "", false }, { ".", false }, { "..", false },
             { "../settings.json", false }, { "/etc/passwd", false }, { "sub/x.json", false }, { std::string("a\0b", 3), false } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(store::is_store_name(name), valid);
    }
}

TEST_F(Stores, LoadsOnceAndKeepsEntriesInTheirOrder) {
    write("data/com.vellora.app/settings.json", R"({"theme": "dark", "first-launch-completed": true})");
    auto const id = stores->load("settings.json", { .auto_save = false });
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*stores->load("settings.json"), *id) << "a second load answers the same store";

    EXPECT_EQ(**stores->get(*id, "theme"), "dark");
    EXPECT_FALSE(*stores->get(*id, "missing"));
    ASSERT_TRUE(stores->set(*id, "zoom", 1.5));
    // keys lists the entries in the order the file held them, then the new one.
    EXPECT_EQ(*stores->keys(*id), (std::vector<std::string> { "theme", "first-launch-completed", "zoom" }));
    EXPECT_TRUE(*stores->has(*id, "zoom"));
    EXPECT_TRUE(*stores->remove(*id, "zoom"));
    EXPECT_FALSE(*stores->remove(*id, "zoom"));

    auto const fresh = stores->load("user.json");
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, *id);
    EXPECT_TRUE(stores->keys(*fresh)->empty()) << "a missing file is an empty store";
    // An unknown id answers an error, not an empty value.
    EXPECT_EQ(stores->get(999, "x").error(), "The store 999 is not loaded.");
}

TEST_F(Stores, RefusesNamesOutsideTheDataFolderAndDamagedFiles) {
    EXPECT_EQ(stores->load("../escape.json").error(), "The store name \"../escape.json\" is not a plain file name.");
    write("data/com.vellora.app/broken.json", "{\"theme\": ");
    EXPECT_EQ(stores->load("broken.json").error(), "The store \"broken.json\" is damaged: it is not JSON.");
    write("data/com.vellora.app/list.json", "[1, 2]");
    EXPECT_EQ(stores->load("list.json").error(), "The store \"list.json\" is damaged: it does not hold a JSON object.");
    EXPECT_EQ(read(file("broken.json")), "{\"theme\": ") << "a damaged file is left for the user";
}

TEST_F(Stores, AutoSavesOnceAfterTheLastChangeOfABurst) {
    auto const id = *stores->load("settings.json");
    ASSERT_TRUE(stores->set(*&id, "theme", "light"));
    ASSERT_TRUE(stores->set(id, "theme", "dark"));
    ASSERT_TRUE(stores->remove(id, "missing"));  // no change, so no new save
    // Three calls leave one pending save: the second set cancels the first set's save, and
    // removing a missing key changes nothing, so it schedules nothing.
    ASSERT_EQ(pending.size(), 1u) << "each change replaces the pending save";
    EXPECT_EQ(pending.begin()->second.delay, store::default_auto_save_delay);
    // Nothing reaches the disk before the scheduled task runs.
    EXPECT_FALSE(std::filesystem::exists(file("settings.json")));

    run_pending();
    EXPECT_EQ(on_disk("settings.json"), Json({ { "theme", "dark" } }));
    struct stat status {};
    ::stat(file("settings.json").c_str(), &status);
    // The file is readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ::stat(file("settings.json").parent_path().c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "the data folder is made private";

    auto const slow = *stores->load("ai.json", { .auto_save = true, .auto_save_delay = std::chrono::milliseconds(300) });
    ASSERT_TRUE(stores->set(slow, "model", "m"));
    // run_pending emptied the map, so its first entry is this store's save, with the store's own
    // delay rather than the default.
    EXPECT_EQ(pending.begin()->second.delay, std::chrono::milliseconds(300));
}

TEST_F(Stores, WithoutAutoSaveWritesOnSaveAndEveryDirtyStoreAtExit) {
    auto const layout = *stores->load("layout.json", { .auto_save = false });
    auto const settings = *stores->load("settings.json");
    ASSERT_TRUE(stores->set(layout, "workspace-layout", Json::object({ { "left", 30 } })));
    // With auto_save off, a change schedules nothing.
    EXPECT_TRUE(pending.empty());
    ASSERT_TRUE(stores->save(layout));
    EXPECT_EQ(on_disk("layout.json"), Json({ { "workspace-layout", { { "left", 30 } } } }));

    ASSERT_TRUE(stores->set(layout, "workspace-layout", 2));
    ASSERT_TRUE(stores->set(settings, "theme", "dark"));
    // Deleting the file shows that save_all_dirty writes layout again from memory.
    std::filesystem::remove(file("layout.json"));
    // Both stores are dirty; settings still has an automatic save pending, which save_all_dirty
    // cancels and performs itself.
    stores->save_all_dirty();
    EXPECT_TRUE(pending.empty()) << "the exit step takes over the pending automatic save";
    EXPECT_EQ(on_disk("layout.json"), Json({ { "workspace-layout", 2 } }));
    EXPECT_EQ(on_disk("settings.json"), Json({ { "theme", "dark" } }));

    // Clean stores are not written again at exit.
    std::filesystem::remove(file("settings.json"));
    // Both stores were just saved, so neither is written again and the removed file stays missing.
    stores->save_all_dirty();
    EXPECT_FALSE(std::filesystem::exists(file("settings.json")));
}

TEST_F(Stores, ReportsAFailedSave) {
    auto const id = *stores->load("settings.json", { .auto_save = false });
    // A folder standing where the file should go makes the write fail, and the error carries the
    // system's message.
    std::filesystem::create_directories(file("settings.json") / "blocked");
    auto const saved = stores->save(id);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Failed to save the store \"settings.json\": Is a directory");
}

TEST_F(Stores, AWriteKilledHalfWayLeavesTheOldFileOrTheNewOne) {
    std::filesystem::create_directories(file("settings.json").parent_path());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Rewrites one large store over and over until it is killed; says when the first write is done.
        store::Stores own(app, std::make_unique<ManualScheduler>(pending));
        auto const id = *own.load("settings.json", { .auto_save = false });
        // Each round writes a 1 MiB payload of one letter chosen by the round, so a reader can
        // check the payload against the round.
        for (int round = 0;; ++round) {
            own.set(id, "round", round);
            own.set(id, "payload", std::string(1 << 20, static_cast<char>('a' + round % 26)));
            if (!own.save(id))
                ::_exit(2);
            // The parent hears from the child only after round 3's save, so a file of at least
            // that round exists before the kill.
            if (round == 3)
                [[maybe_unused]] auto const written = ::write(ready[1], "x", 1);
        }
    }
    ::close(ready[1]);
    char signal_byte = 0;
    ASSERT_EQ(::read(ready[0], &signal_byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    // A signalled end shows the child was killed mid-loop, not ended by a failed save's _exit(2).
    ASSERT_TRUE(WIFSIGNALED(status));

    auto const id = stores->load("settings.json");
    ASSERT_TRUE(id) << id.error();
    // Whatever round the kill landed in, the file must load whole; for round 29 the payload must
    // be all 'a' + 29 % 26, that is 'd'.
    auto const round = (*stores->get(*id, "round"))->get<int>();
    auto const payload = (*stores->get(*id, "payload"))->get<std::string>();
    EXPECT_GE(round, 3);
    EXPECT_EQ(payload, std::string(1 << 20, static_cast<char>('a' + round % 26)));
}
