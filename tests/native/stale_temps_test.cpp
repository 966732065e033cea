// Temporary files of writes killed half-way are removed at start-up, and only those: our own names
// for our own files, in the library and beside the settings and window-state files, whose writer no
// longer runs. A number reused by a later process does not keep a stale file; a live writer's file,
// a name that only looks like ours, a link or a folder stay.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "src/library/stale_temps.hpp"
#include "tests/native/library_fixture.hpp"

namespace trellune {
namespace {
using namespace trellune::testing;

// The number of a process that has ended (a child, reaped).
pid_t ended_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::string temp(const std::string& target, pid_t pid, const std::string& n = "12345") {
    return "." + target + "." + std::to_string(pid) + "-" + n + ".tmp";
}

TEST(StaleTemps, OnlyOurNamesWhoseWriterIsGoneGo) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    const fs::path config = dir.path() / "config";
    const fs::path lib = data / "Library";
    const pid_t gone = ended_pid();
    const pid_t self = ::getpid();
    const std::string map = "m1.trellune";
    // A file written long before pid 1 began: whoever wrote it, pid 1 did not.
    const timespec long_ago{1000, 0};

    struct Case {
        const char* what;
        fs::path path;
        bool removed;
        std::optional<timespec> modified = std::nullopt;
    };
    const Case cases[] = {
        {"a map's, its writer gone", lib / "Maps" / temp(map, gone), true},
        {"a map's deep in folders", lib / "Maps" / "a" / "b c" / temp("x_Y-9.trellune", gone, "0"), true},
        {"a trashed map's", lib / "Trash" / temp(map, gone), true},
        {"inside a trashed folder", lib / "Trash" / "Folders" / "Notes" / "sub" / temp(map, gone), true},
        {"the index's", lib / temp("library.json", gone), true},
        {"the settings'", data / temp("settings.json", gone), true},
        {"the window state's", config / temp(".window-state.json", gone), true},
        {"its number reused by a later process", lib / "Maps" / temp("m2.trellune", 1), true, long_ago},
        {"this process's own write", lib / "Maps" / temp("m3.trellune", self), false},
        {"a live writer's", lib / "Maps" / temp("m4.trellune", 1), false},
        {"not a map's name", lib / "Maps" / temp("notes.txt", gone), false},
        {"the index's name among maps", lib / "Maps" / temp("library.json", gone), false},
        {"a map's name beside the index", lib / temp(map, gone), false},
        {"no counter", lib / "Maps" / ("." + map + "." + std::to_string(gone) + ".tmp"), false},
        {"a word for a number", lib / "Maps" / ("." + map + ".abc-1.tmp"), false},
        {"no leading dot", lib / "Maps" / (map + "." + std::to_string(gone) + "-1.tmp"), false},
        {"another ending", lib / "Maps" / (temp(map, gone) + "~"), false},
    };
    for (const auto& c : cases) {
        write_file(c.path, "half a map");
        if (c.modified) {
            const timespec times[2] = {*c.modified, *c.modified};
            ASSERT_EQ(::utimensat(AT_FDCWD, c.path.c_str(), times, 0), 0) << c.what;
        }
    }
    const fs::path link = lib / "Maps" / temp("m5.trellune", gone);
    fs::create_symlink(lib / "Maps" / temp(map, gone), link);
    const fs::path folder = lib / "Maps" / temp("m6.trellune", gone);
    fs::create_directories(folder / "inside");

    size_t expected = 0;
    for (const auto& c : cases) expected += c.removed ? 1 : 0;
    EXPECT_EQ(library::remove_stale_temps(data, config), expected);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.what;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    // Nothing else in the library is touched.
    EXPECT_EQ(library::remove_stale_temps(data, config), 0u);
}

TEST(StaleTemps, NothingToDoWithoutALibrary) {
    TempDir dir;
    EXPECT_EQ(library::remove_stale_temps(dir.path() / "none", dir.path() / "none either"), 0u);
    EXPECT_EQ(library::remove_stale_temps({}, {}), 0u);
}

}  // namespace
}  // namespace trellune
