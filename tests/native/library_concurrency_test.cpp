// Library commands sent at the same time from many threads against one real library: each
// identifier lies in one place only, and no command answers success for a change that did not hold.
#include <latch>
#include <thread>
#include <vector>

#include "tests/native/library_fixture.hpp"

namespace trellune::testing {
namespace {

using Concurrency = LibraryTest;

// Runs `body(i)` on `n` threads that all start at once.
template <class F>
void at_once(int n, F body) {
    std::latch start(n);
    std::vector<std::jthread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i);
        });
    }
}

int files_named(const std::filesystem::path& root, const std::string& name) {
    int n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) n += e.path().filename() == name;
    return n;
}

TEST_F(Concurrency, CreatesOfOneIdentifierMakeOneMap) {
    open();
    constexpr int kThreads = 64;
    for (int i = 0; i < kThreads; ++i) std::filesystem::create_directories(maps() / ("f" + std::to_string(i)));
    for (int round = 0; round < 4; ++round) {
        const std::string id = "m" + std::to_string(round);
        std::vector<std::string> answers(kThreads);
        at_once(kThreads, [&](int i) {
            // Half into one folder, half each into a folder of its own.
            const std::string dir = i % 2 ? "f0" : "f" + std::to_string(i);
            answers[i] = write(id, dir, "{\"by\": " + std::to_string(i) + "}", true);
        });
        EXPECT_EQ(std::count(answers.begin(), answers.end(), "ok"), 1) << id;
        EXPECT_EQ(std::count(answers.begin(), answers.end(), "error: map " + id + " exists"), kThreads - 1) << id;
        EXPECT_EQ(files_named(lib(), id + ".trellune"), 1) << id;
    }
}

TEST_F(Concurrency, ASaveRacingATrashLeavesTheMapInOnePlace) {
    open();
    for (int round = 0; round < 100; ++round) {
        const std::string id = "r" + std::to_string(round);
        ASSERT_EQ(write(id, "", "first", true), "ok");
        std::string saved, trashed;
        at_once(2, [&](int i) {
            if (i == 0) saved = write(id, "", "second");
            else trashed = run("library_trash", {{"id", id}, {"dir", ""}});
        });
        EXPECT_EQ(trashed, "null") << id;
        EXPECT_EQ(files_named(lib(), id + ".trellune"), 1) << id;
        EXPECT_FALSE(std::filesystem::exists(maps() / (id + ".trellune"))) << id;
        // Either the save came first and was trashed with the map, or it was refused.
        const std::string kept = read_all(trash() / (id + ".trellune"));
        if (saved == "ok") EXPECT_EQ(kept, "second") << id;
        else EXPECT_EQ(saved, "error: map " + id + " is in another folder") << id;
    }
}

TEST_F(Concurrency, FolderCreatesAndTrashesNeverShareAName) {
    open();
    constexpr int kThreads = 32;
    std::vector<std::string> created(kThreads);
    at_once(kThreads, [&](int i) { created[i] = run("library_folder_create", {{"dir", ""}, {"name", "Notes"}}); });
    std::sort(created.begin(), created.end());
    EXPECT_EQ(std::unique(created.begin(), created.end()), created.end());
    EXPECT_EQ(std::count_if(created.begin(), created.end(), [](auto& s) { return s.starts_with("error"); }), 0);

    std::vector<std::string> tokens(kThreads);
    at_once(kThreads, [&](int i) { tokens[i] = run("library_folder_trash", {{"path", created[i]}}); });
    std::sort(tokens.begin(), tokens.end());
    EXPECT_EQ(std::unique(tokens.begin(), tokens.end()), tokens.end());
    EXPECT_EQ(call("library_open").value["trashFolders"].size(), static_cast<size_t>(kThreads));
}

}  // namespace
}  // namespace trellune::testing
