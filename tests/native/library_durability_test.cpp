// A writer killed at any moment leaves the map file whole: the old or the new contents.
#include <csignal>
#include <random>
#include <regex>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/native/library_fixture.hpp"

namespace trellune::testing {
namespace {

using Durability = LibraryTest;

TEST_F(Durability, KilledWritersNeverLeaveAPartialMap) {
    open();
    // Different sizes and fillers, so a torn or mixed file cannot pass for either.
    const std::string a = "{\"a\":\"" + std::string(300000, 'a') + "\"}";
    const std::string b = "{\"b\":\"" + std::string(70000, 'b') + "\"}";
    ASSERT_EQ(write("k", "", a, true), "ok");
    const std::regex temp_name(R"(\.k\.trellune\.\d+-\d+\.tmp)");
    std::mt19937 random(12345);

    int completed = 0;  // writes the killed children finished
    for (int round = 0; round < 200 && completed < 300; ++round) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipe_fds[0]);
            // Each writer is the application started again: its page opens the map before saving it.
            Call open_map;
            open_map.name = "library_read";
            open_map.args = {{"id", "k"}, {"dir", ""}};
            open_map.headers["base"] = "1";
            if (!library::run_command(data(), open_map).ok) ::_exit(1);
            for (int i = 0;; ++i) {
                Reply r = write_call({{"id", "k"}, {"create", "0"}}, i % 2 ? a : b);
                char done = r.ok ? 1 : 0;
                if (::write(pipe_fds[1], &done, 1) != 1 || !r.ok) ::_exit(1);
            }
        }
        ::close(pipe_fds[1]);
        // The kill falls at a random moment after the writer's first whole write: on a busy disk one
        // write can outlast any fixed pause, and a round that never completes a write shows nothing.
        char first = 0;
        ASSERT_EQ(::read(pipe_fds[0], &first, 1), 1) << "the writer ended before its first write";
        ASSERT_EQ(first, 1) << "a write failed";
        ++completed;
        ::usleep(random() % 20000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
        char buf[4096];
        for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) {
            for (ssize_t i = 0; i < n; ++i) ASSERT_EQ(buf[i], 1) << "a write failed";
            completed += static_cast<int>(n);
        }
        ::close(pipe_fds[0]);

        const std::string now = read_all(maps() / "k.trellune");
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        // On disk: the map and at most the hidden temporary files of killed writers.
        for (auto& e : std::filesystem::directory_iterator(maps())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "k.trellune" || std::regex_match(name, temp_name)) << name;
        }
        Reply listing = call("library_open");
        ASSERT_TRUE(listing.ok) << text_of(listing);
        ASSERT_EQ(listing.value["maps"].size(), 1u);
        EXPECT_EQ(listing.value["maps"][0]["id"], "k");
        EXPECT_EQ(listing.value["maps"][0]["size"], now.size());
    }
    EXPECT_GT(completed, 0);
}

}  // namespace
}  // namespace trellune::testing
