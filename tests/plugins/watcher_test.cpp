#include "framework/plugins/fs.h"
#include "framework/plugins/watcher.h"
#include "tests/plugins/temporary_home.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

namespace fs = vellora::framework::plugins::fs;
using vellora::tests::TemporaryHome;

namespace {

// Gathers the watcher's batches and lets a test wait, with a generous bound, for paths to be reported.
class Reports {
public:
    fs::Watcher::Callback callback() {
        return [this](fs::WatchEvent event) {
            std::lock_guard lock(m_mutex);
            for (auto const& path : event.paths)
                m_seen.insert(path);
            m_batches.push_back(std::move(event));
            m_changed.notify_all();
        };
    }

    // Whether every path was reported before the bound ran out.
    bool wait_for(std::set<std::string> const& paths) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::includes(m_seen.begin(), m_seen.end(), paths.begin(), paths.end());
        });
    }

    std::set<std::string> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    std::vector<fs::WatchEvent> batches() {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_seen;
    std::vector<fs::WatchEvent> m_batches;
};

class Watching : public TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        std::filesystem::create_directories(root() / "project/chapters/drafts");
        // The page names the project through a link; reports must use the page's name, not the target's.
        std::filesystem::create_symlink(root() / "project", root() / "named");
        named = (root() / "named").string();
    }

    std::unique_ptr<fs::Watcher> watch(fs::WatchOptions options, std::vector<std::string> paths = {}) {
        if (paths.empty())
            paths = { named };
        auto watcher = fs::Watcher::create(paths, options, reports.callback());
        EXPECT_TRUE(watcher) << watcher.error();
        return watcher ? std::move(*watcher) : nullptr;
    }

    std::string named;
    Reports reports;
};

}

TEST_F(Watching, ReportsCreateRenameAndDeleteInNestedFoldersUnderThePagesName) {
    auto watcher = watch({ .recursive = true, .delay = std::chrono::milliseconds(20) });
    ASSERT_TRUE(watcher);

    write("project/chapters/drafts/one.md", "1");
    ASSERT_TRUE(reports.wait_for({ named + "/chapters/drafts/one.md" }));

    ASSERT_TRUE(fs::rename(named + "/chapters/drafts/one.md", named + "/chapters/drafts/two.md"));
    ASSERT_TRUE(reports.wait_for({ named + "/chapters/drafts/one.md", named + "/chapters/drafts/two.md" }));

    ASSERT_TRUE(fs::remove(named + "/chapters/drafts/two.md"));
    ASSERT_TRUE(fs::remove(named + "/chapters/drafts", fs::Recursive::Yes));
    ASSERT_TRUE(reports.wait_for({ named + "/chapters/drafts" }));

    for (auto const& path : reports.seen())
        EXPECT_TRUE(path.starts_with(named + "/")) << path;
    for (auto const& batch : reports.batches()) {
        std::set<std::string> const unique(batch.paths.begin(), batch.paths.end());
        EXPECT_EQ(unique.size(), batch.paths.size()) << "a batch names each path once";
    }
}

TEST_F(Watching, FollowsFoldersMadeMovedInOrRenamedAfterTheStart) {
    auto watcher = watch({ .recursive = true });
    ASSERT_TRUE(watcher);

    // Made with its parents in one go: entries made before the new folder was watched still count.
    ASSERT_TRUE(fs::mkdir(named + "/new/deeper/deepest", fs::Recursive::Yes));
    write("project/new/deeper/deepest/file.md", "x");
    ASSERT_TRUE(reports.wait_for({ named + "/new", named + "/new/deeper", named + "/new/deeper/deepest/file.md" }));

    // A folder from outside the tree, moved in, is watched from then on.
    write("outside/box/old.md", "x");
    ASSERT_TRUE(fs::rename((root() / "outside/box").string(), named + "/box"));
    ASSERT_TRUE(reports.wait_for({ named + "/box" }));
    write("project/box/later.md", "x");
    ASSERT_TRUE(reports.wait_for({ named + "/box/later.md" }));

    // A folder renamed inside the tree reports new entries under its new name.
    ASSERT_TRUE(fs::rename(named + "/chapters", named + "/parts"));
    ASSERT_TRUE(reports.wait_for({ named + "/chapters", named + "/parts" }));
    write("project/parts/drafts/after.md", "x");
    ASSERT_TRUE(reports.wait_for({ named + "/parts/drafts/after.md" }));
    EXPECT_FALSE(reports.seen().contains(named + "/chapters/drafts/after.md"));
}

TEST_F(Watching, WithoutRecursionOnlyTheFolderItselfIsWatched) {
    auto watcher = watch({ .recursive = false });
    ASSERT_TRUE(watcher);
    write("project/chapters/inside.md", "x");
    // Reported after the change below, had it been reported at all: events keep their order.
    write("project/top.md", "x");
    ASSERT_TRUE(reports.wait_for({ named + "/top.md" }));
    EXPECT_FALSE(reports.seen().contains(named + "/chapters/inside.md"));
}

TEST_F(Watching, WatchesASingleFileAndRefusesAMissingPath) {
    auto const file = write("project/notes.md", "a").string();
    auto watcher = watch({}, { file });
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(fs::write_file(file, "b"));
    ASSERT_TRUE(reports.wait_for({ file }));

    auto missing = fs::Watcher::create({ named + "/nope" }, {}, [](fs::WatchEvent) {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to watch \"" + named + "/nope\": No such file or directory");
}

TEST_F(Watching, StopsReportingOnceDestroyed) {
    auto watcher = watch({ .recursive = true, .delay = std::chrono::milliseconds(10) });
    ASSERT_TRUE(watcher);
    write("project/a.md", "x");
    ASSERT_TRUE(reports.wait_for({ named + "/a.md" }));
    watcher.reset();
    auto const before = reports.batches().size();
    write("project/b.md", "x");
    // The destructor has stopped it under the watchers' lock: nothing can arrive any more, whatever the wait.
    EXPECT_EQ(reports.batches().size(), before);
}

// Inotify instances and watches of this process, from /proc: what a user runs out of.
static std::pair<int, int> inotify_use() {
    int instances = 0, watches = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() != "anon_inode:inotify")
            continue;
        ++instances;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);)
            watches += line.starts_with("inotify wd:");
    }
    return { instances, watches };
}

TEST_F(Watching, ManyWatchersShareOneInstanceAndAFolderWatchedTwiceStaysWatchedForTheOther) {
    auto first = watch({ .recursive = true });
    ASSERT_TRUE(first);
    auto const [instances_before, watches_before] = inotify_use();
    EXPECT_EQ(instances_before, 1);

    // More watchers than a user's default instance limit (128).
    Reports many_reports;
    std::vector<std::unique_ptr<fs::Watcher>> many;
    for (int i = 0; i < 200; ++i) {
        auto watcher = fs::Watcher::create({ named }, { .recursive = true }, many_reports.callback());
        ASSERT_TRUE(watcher) << i << ": " << watcher.error();
        many.push_back(std::move(*watcher));
    }
    // The same folders: the same watch descriptors, counted, not new ones.
    EXPECT_EQ(inotify_use(), std::pair(1, watches_before));
    many.clear();
    EXPECT_EQ(inotify_use(), std::pair(1, watches_before));

    // Those that were stopped took nothing of the first one's with them.
    write("project/chapters/drafts/still.md", "x");
    EXPECT_TRUE(reports.wait_for({ named + "/chapters/drafts/still.md" }));
    first.reset();
    EXPECT_EQ(inotify_use().second, 0);
}
