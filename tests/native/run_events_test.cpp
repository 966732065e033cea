// Documents handed over by the system and dropped files: what joins the file scope and what waits
// for the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "src/lib/app_state.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/run_events.hpp"

namespace fs = std::filesystem;
using namespace trellune;

namespace {

// Each test gets fresh temporary folders with a Shell and an AppState over them; app is optional
// so it can be built after shell, because AppState is given *shell.
struct Fixture : ::testing::Test {
    fs::path tmp;
    AppContext context = generated_context();
    std::unique_ptr<Shell> shell;
    std::optional<AppState> app;

    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "trellune-run-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why it gets the mutable buffer of t.
        tmp = mkdtemp(t.data());
        // The documents made below sit in tmp/docs, outside all four of these folders, so they
        // start outside the file scope.
        AppDirs dirs{tmp / "data", tmp / "config", tmp / "cache", tmp / "log"};
        shell = std::make_unique<Shell>(context, dirs, Shell::Options{});
        app.emplace(context, *shell);
        fs::create_directories(tmp / "docs" / "folder");
        std::ofstream(tmp / "docs" / "a.trellune") << "{}";
        std::ofstream(tmp / "docs" / "b.opml") << "<opml/>";
    }
    void TearDown() override { fs::remove_all(tmp); }
    // scope().check gives a path when the path is allowed and an error string otherwise.
    bool readable(const fs::path& p) { return std::holds_alternative<fs::path>(shell->scope().check(p.string())); }
};

}  // namespace

TEST_F(Fixture, DocumentsOpenedBeforeThePageIsReadyWaitInOrder) {
    const fs::path a = tmp / "docs" / "a.trellune", b = tmp / "docs" / "b.opml";
    EXPECT_FALSE(readable(a));
    // Four entries: a file URI, a web URL, a file URI naming another host, and a bare path. Only a
    // and b are queued, in the order given: b comes in through the bare path, not the URI with
    // another host.
    on_open_documents(*app, {"file://" + a.string(), "https://example.com/x", "file://otherhost" + b.string(), b.string()});
    EXPECT_TRUE(readable(a));
    EXPECT_TRUE(readable(b));
    // Taking the pending paths empties the queue, so the next call returns an empty array.
    Reply first = cmd_take_pending_open(*app, Call{}, "main");
    EXPECT_EQ(first.value, Json::array({a.string(), b.string()}));
    EXPECT_EQ(cmd_take_pending_open(*app, Call{}, "main").value, Json::array());
    // Ready, but no window to tell: the paths wait again.
    on_open_documents(*app, {a.string()});
    EXPECT_EQ(cmd_take_pending_open(*app, Call{}, "main").value, Json::array({a.string()}));
    // Nothing that is not a local file is queued at all.
    on_open_documents(*app, {"mailto:x@example.com"});
    EXPECT_EQ(cmd_take_pending_open(*app, Call{}, "main").value, Json::array());
}

TEST_F(Fixture, DroppedFilesJoinTheScopeButFoldersDoNot) {
    // A file, a folder and a path that does not exist are dropped together; only the file joins
    // the scope.
    allow_dropped_files(*app, {(tmp / "docs" / "a.trellune").string(), (tmp / "docs" / "folder").string(),
                               (tmp / "docs" / "missing").string()});
    EXPECT_TRUE(readable(tmp / "docs" / "a.trellune"));
    EXPECT_FALSE(readable(tmp / "docs" / "folder"));
    std::ofstream(tmp / "docs" / "folder" / "inside.txt") << "x";
    // A file created inside the dropped folder afterwards is still refused, so a folder entry
    // grants nothing beneath it.
    EXPECT_FALSE(readable(tmp / "docs" / "folder" / "inside.txt"));
    EXPECT_FALSE(readable(tmp / "docs" / "b.opml"));
}
