// The shell's small rules: when a window may close without its page, which dragged files join the
// file scope, how the worker pool ends, how long the web engine holds freed memory, and how a page
// whose web process ended is started again.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "src/shell/close_guard.hpp"
#include "src/shell/drop_gate.hpp"
#include "src/shell/freed_memory.hpp"
#include "src/shell/shell.hpp"
#include "src/shell/task_pool.hpp"

using namespace trellune;
using namespace std::chrono_literals;

TEST(CloseGuard, OnlyAnUnacknowledgedRequestLetsTheWindowGo) {
    using T = CloseGuard::Clock::time_point;
    const T t0{};
    struct Step {
        const char* what;  // "close" at `at`, or "ack"
        std::chrono::milliseconds at;
        bool without_page;
    } steps[] = {
        {"close", 0ms, false},       // asked
        {"close", 4000ms, false},    // asked again; the first request still waits
        {"close", 5001ms, true},     // five seconds unanswered: the page is stuck
        {"close", 6000ms, false},    // a new round starts with the page
        {"ack", 6001ms, false},      // the page answered (it showed a dialog; the user cancelled)
        {"close", 60000ms, false},   // much later: asked again
        {"ack", 60001ms, false},
        {"close", 60002ms, false},
        {"close", 65003ms, true},    // unanswered for more than five seconds
    };
    CloseGuard guard;
    for (const auto& s : steps) {
        if (std::string_view(s.what) == "ack") {
            guard.acknowledged("main");
            continue;
        }
        EXPECT_EQ(guard.may_close_without_page("main", t0 + s.at), s.without_page) << s.at.count();
    }
    // Each window waits on its own page.
    EXPECT_FALSE(guard.may_close_without_page("other", t0 + 70000ms));
}

TEST(DropGate, OnlyADropLetsFilesIn) {
    int a = 0, b = 0;
    using P = DropGate::Paths;
    DropGate gate;
    // Passing over: the data arrives, nothing joins; leaving without a drop keeps it out.
    EXPECT_EQ(gate.data(&a, {"/x/one"}), P{});
    // Another drag over the window: its own data, still nothing.
    EXPECT_EQ(gate.data(&b, {"/x/two"}), P{});
    // Dropped: that drag's files join, once.
    EXPECT_EQ(gate.drop(&b), P{"/x/two"});
    EXPECT_EQ(gate.drop(&b), P{});
    // A drop before its data: the data joins when it comes.
    EXPECT_EQ(gate.drop(&a), P{});
    EXPECT_EQ(gate.data(&a, {"/x/three"}), P{"/x/three"});
    EXPECT_EQ(gate.data(&a, {"/x/three"}), P{});  // asked again while passing: no
    EXPECT_EQ(gate.current(), &a);
}

TEST(TaskPool, ShutdownFinishesEveryJobThenRefusesMore) {
    std::atomic<int> done{0};
    std::latch started(1);
    TaskPool pool(2);
    pool.submit([&] {
        started.count_down();
        ++done;
    });
    for (int i = 0; i < 50; ++i) pool.submit([&] { ++done; });
    started.wait();
    pool.shutdown();
    EXPECT_EQ(done.load(), 51);
    pool.submit([&] { ++done; });
    pool.shutdown();
    EXPECT_EQ(done.load(), 51);
}

TEST(FreedMemory, TheEngineHoldsFreedMemoryForABurstOfWorkAndAShorterAskKeepsIt) {
    // The engine we are built with has the setting: without it, each open of a large map would
    // pay for its memory again.
    const auto held = hold_freed_memory(kFreedMemoryHold);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(*held, kFreedMemoryHold);
    EXPECT_EQ(hold_freed_memory(1s), std::optional<std::chrono::nanoseconds>(kFreedMemoryHold));
}

// Twice the page comes back with its map; the third time in a row without it (the map may be what
// brings it down); then the window stops starting it.
TEST(PageRestart, ReopensTwiceThenWithoutTheMapThenGivesUp) {
    EXPECT_EQ(page_restart_for(1), PageRestart::Reopen);
    EXPECT_EQ(page_restart_for(2), PageRestart::Reopen);
    EXPECT_EQ(page_restart_for(3), PageRestart::WithoutMap);
    EXPECT_EQ(page_restart_for(4), PageRestart::GiveUp);
    EXPECT_EQ(page_restart_for(9), PageRestart::GiveUp);
}

// The page starts again at its own address with the map it had open and the reason; nothing else
// of the old address comes along, and an address of no page of ours gives way to the start page.
TEST(PageRestart, TheAddressKeepsOnlyTheOpenMap) {
    struct Case {
        const char* current;
        const char* reason;
        const char* expected;
    } cases[] = {
        {"app://localhost/index.html?map=Ab_9-x", "crash", "app://localhost/index.html?map=Ab_9-x&recover=crash"},
        {"app://localhost/index.html?recover=crash&map=m1&x=1#top", "memory", "app://localhost/index.html?map=m1&recover=memory"},
        {"app://localhost/index.html?map=m1", "again", "app://localhost/index.html?map=m1&recover=again"},
        {"app://localhost/index.html", "crash", "app://localhost/index.html?recover=crash"},
        {"", "crash", "app://localhost/index.html?recover=crash"},
        {"about:blank", "crash", "app://localhost/index.html?recover=crash"},
        {"https://example.org/?map=m1", "crash", "app://localhost/index.html?recover=crash"},
    };
    for (const auto& c : cases) EXPECT_EQ(recovery_uri(c.current, "/index.html", c.reason), c.expected) << c.current;
}
