// The folder commands: free names, exclusive moves, the folder trash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/library/library_names.hpp"
#include "tests/native/library_fixture.hpp"

namespace trellune::testing {
namespace {

using FolderCommands = LibraryTest;

// Runs before open() first, so the refusal shows that no command creates the library folders by
// itself. Names are then compared without regard to case, and a suffix is added to the requested
// spelling.
TEST_F(FolderCommands, CreateFindsAFreeName) {
    EXPECT_EQ(run("library_folder_create", {{"dir", ""}, {"name", "x"}}), "error: no library");
    open();
    EXPECT_EQ(run("library_folder_create", {{"dir", ""}, {"name", "notes"}}), "notes");
    // "Notes" collides with "notes" when case is ignored, so the answer keeps the caller's
    // spelling and adds " 2".
    EXPECT_EQ(run("library_folder_create", {{"dir", ""}, {"name", "Notes"}}), "Notes 2");
    std::filesystem::create_directories(maps() / "notes 3");
    write_file(maps() / "NOTES 4", "a file takes the name as well");
    // Both a folder ("notes 3") and a plain file ("NOTES 4") occupy a candidate, again ignoring
    // case, so the search skips 3 and 4 and stops at 5.
    EXPECT_EQ(run("library_folder_create", {{"dir", ""}, {"name", "Notes"}}), "Notes 5");
    // The answer is the new folder's path relative to Maps, with segments joined by "/".
    EXPECT_EQ(run("library_folder_create", {{"dir", "notes"}, {"name", "sub"}}), "notes/sub");
    EXPECT_TRUE(std::filesystem::is_directory(maps() / "notes" / "sub"));
    // In the last row the dir segments go through the same name rules as the new name, so a ".."
    // inside a path is refused before anything is resolved.
    struct Case {
        std::string dir, name, expected;
    } cases[] = {
        {"", "", "error: \"\": empty"},
        {"", "..", "error: \"..\": starts with a dot"},
        {"", "a/b", "error: \"a/b\": contains / \\ or a control character"},
        {"nope", "a", "error: no folder \"nope\""},
        {"notes/../..", "a", "error: \"..\": starts with a dot"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run("library_folder_create", {{"dir", c.dir}, {"name", c.name}}), c.expected) << c.name;
    }
}

TEST_F(FolderCommands, Rename) {
    open();
    std::filesystem::create_directories(maps() / "Work" / "inner");
    std::filesystem::create_directories(maps() / "Home");
    // Renaming to the current name is not a conflict. The answer is the unchanged path.
    EXPECT_EQ(run("library_folder_rename", {{"path", "Work"}, {"name", "Work"}}), "Work");
    // A change of case only is allowed, even though the two spellings collide when case is
    // ignored, because the folder does not block its own name.
    EXPECT_EQ(run("library_folder_rename", {{"path", "Work"}, {"name", "work"}}), "work");  // case only
    EXPECT_TRUE(std::filesystem::is_directory(maps() / "work" / "inner"));
    EXPECT_FALSE(std::filesystem::exists(maps() / "Work"));
    // "home" collides with the existing "Home", so the renamed folder becomes "home 2".
    EXPECT_EQ(run("library_folder_rename", {{"path", "work"}, {"name", "home"}}), "home 2");
    // Only the last segment changes; the answer keeps the parent path.
    EXPECT_EQ(run("library_folder_rename", {{"path", "home 2/inner"}, {"name", "in"}}), "home 2/in");
    EXPECT_EQ(run("library_folder_rename", {{"path", ""}, {"name", "x"}}), "error: the root has no name");
    EXPECT_EQ(run("library_folder_rename", {{"path", "gone"}, {"name", "x"}}), "error: no folder \"gone\"");
    EXPECT_EQ(run("library_folder_rename", {{"path", "Home"}, {"name", ".x"}}), "error: \".x\": starts with a dot");
}

// The rows run in order and later rows depend on earlier moves. For example, "a/b" moved to the
// root finds "b" taken and becomes "b 2", which the next row then moves into "c".
TEST_F(FolderCommands, Move) {
    open();
    std::filesystem::create_directories(maps() / "a" / "b");
    std::filesystem::create_directories(maps() / "b");
    std::filesystem::create_directories(maps() / "c");
    write_file(maps() / "a" / "b" / "m.trellune", "m");
    // The row "A" to "a" shows that the inside-itself check ignores case. Moving "a/b" into "a",
    // where it already is, answers its current path.
    struct Case {
        std::string path, to, expected;
    } cases[] = {
        {"a", "a/b", "error: \"a/b\" is \"a\" or inside it"},
        {"A", "a", "error: \"a\" is \"A\" or inside it"},
        {"a", "a", "error: \"a\" is \"a\" or inside it"},
        {"", "a", "error: the root cannot move"},
        {"a/b", "a", "a/b"},
        {"gone", "a", "error: no folder \"gone\""},
        {"a", "gone", "error: no folder \"gone\""},
        {"a/b", "", "b 2"},
        {"b 2", "c", "c/b 2"},
        {"c", "ab", "error: no folder \"ab\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run("library_folder_move", {{"path", c.path}, {"to", c.to}}), c.expected) << c.path << " " << c.to;
    }
    // The map file travelled with its folder through both moves.
    EXPECT_EQ(read_all(maps() / "c" / "b 2" / "m.trellune"), "m");
}

// A trashed folder's token is its last segment, made free within Trash/Folders. So the second "x"
// becomes "x 2".
TEST_F(FolderCommands, TrashRestorePurge) {
    open();
    std::filesystem::create_directories(maps() / "p" / "x");
    std::filesystem::create_directories(maps() / "q" / "x");
    write_file(maps() / "p" / "x" / "m.trellune", "m");
    EXPECT_EQ(run("library_folder_trash", {{"path", "p/x"}}), "x");
    EXPECT_EQ(run("library_folder_trash", {{"path", "q/x"}}), "x 2");
    EXPECT_EQ(read_all(trash() / "Folders" / "x" / "m.trellune"), "m");
    EXPECT_EQ(run("library_folder_trash", {{"path", ""}}), "error: the root cannot be deleted");
    // "p/x" already left Maps, so a second trash finds nothing.
    EXPECT_EQ(run("library_folder_trash", {{"path", "p/x"}}), "error: no folder \"p/x\"");

    // The former parent is gone: restoring creates it again.
    std::filesystem::remove_all(maps() / "p");
    // The answer is the path the folder now has, which can differ from the one asked for.
    EXPECT_EQ(run("library_folder_restore", {{"token", "x"}, {"path", "p/x"}}), "p/x");
    EXPECT_EQ(read_all(maps() / "p" / "x" / "m.trellune"), "m");
    // Something took the name meanwhile.
    EXPECT_EQ(run("library_folder_restore", {{"token", "x 2"}, {"path", "p/x"}}), "p/x 2");

    // Restoring consumed the token "x", so it can no longer be found.
    EXPECT_EQ(run("library_folder_restore", {{"token", "x"}, {"path", "p/x"}}), "error: \"x\" is not in the Trash");
    // An empty path names the root, which cannot be a restore target.
    EXPECT_EQ(run("library_folder_restore", {{"token", "x"}, {"path", ""}}), "error: not a folder");
    // "a//b" holds an empty segment, and that segment fails the empty-name rule.
    EXPECT_EQ(run("library_folder_restore", {{"token", "x"}, {"path", "a//b"}}), "error: \"\": empty");
    // Tokens are single names, so any "/" is refused and a token cannot climb out of
    // Trash/Folders.
    EXPECT_EQ(run("library_folder_restore", {{"token", "../../Maps"}, {"path", "p"}}),
              "error: \"../../Maps\": contains / \\ or a control character");
    EXPECT_EQ(run("library_folder_purge", {{"token", "a/b"}}), "error: \"a/b\": contains / \\ or a control character");
    EXPECT_EQ(run("library_folder_purge", {{"token", ".."}}), "error: \"..\": starts with a dot");

    EXPECT_EQ(run("library_folder_trash", {{"path", "p/x"}}), "x");
    // Purge answers JSON null, which text_of renders as "null".
    EXPECT_EQ(run("library_folder_purge", {{"token", "x"}}), "null");
    EXPECT_FALSE(std::filesystem::exists(trash() / "Folders" / "x"));
    EXPECT_EQ(run("library_folder_purge", {{"token", "x"}}), "error: \"x\" is not in the Trash");
    // library_restore looks only in the map Trash. The map "m" went back with its folder and was
    // purged with it.
    EXPECT_EQ(run("library_restore", {{"id", "m"}, {"dir", ""}}), "error: map m is not in the Trash");
}

// A free name never grows past the longest name the commands accept, in folders and in the Trash.
TEST_F(FolderCommands, FreeNamesOfLongNamesStayWithinTheLimit) {
    open();
    // The test takes 240 bytes as the longest accepted name: x240 plus " 2" would be 242 bytes, so
    // 238 "x" are kept and the result is exactly 240.
    const std::string x240(240, 'x');
    std::string han;  // 80 characters of three bytes each
    for (int i = 0; i < 80; ++i) han += "文";
    struct Case {
        std::string name, second;
    } cases[] = {
        {x240, std::string(238, 'x') + " 2"},
        {han, han.substr(0, 237) + " 2"},  // 79 whole characters, not 238 bytes
        {"short", "short 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run("library_folder_create", {{"dir", ""}, {"name", c.name}}), c.name);
        const std::string second = run("library_folder_create", {{"dir", ""}, {"name", c.name}});
        EXPECT_EQ(second, c.second);
        // check_folder_name reports nothing for the shortened name, so it passes the rules the
        // commands apply.
        EXPECT_FALSE(library::check_folder_name(second)) << second;
        // Both trashed: the second token is cut the same way, and both come back with their maps.
        write_file(maps() / c.name / "a.trellune", "a");
        write_file(maps() / second / "b.trellune", "b");
        EXPECT_EQ(run("library_folder_trash", {{"path", c.name}}), c.name);
        // Both folders have left Maps, and each token equals the folder's name.
        EXPECT_EQ(run("library_folder_trash", {{"path", second}}), c.second);
    }
    // The trashed ones left the name free; from " 10" on the cut grows by one more byte.
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(run("library_folder_create", {{"dir", ""}, {"name", x240}}).size(), 240u);
    // " 10" takes three bytes, so only 237 "x" remain.
    EXPECT_EQ(run("library_folder_create", {{"dir", ""}, {"name", x240}}), std::string(237, 'x') + " 10");

    Reply listing = call("library_open");
    ASSERT_TRUE(listing.ok) << text_of(listing);
    // Three cases with two trashed folders each make six tokens.
    ASSERT_EQ(listing.value["trashFolders"].size(), 6u);
    for (const Json& t : listing.value["trashFolders"]) {
        EXPECT_EQ(t["maps"].size(), 1u) << t["token"];
        const std::string token = t["token"].get<std::string>();
        // All six are restored under the name "back", so after the first they get suffixes. Only
        // the prefix is checked.
        EXPECT_EQ(run("library_folder_restore", {{"token", token}, {"path", "back"}}).substr(0, 4), "back") << token;
    }
}

// Folders go no deeper than the listing reads, so no map is ever put where it would be invisible.
TEST_F(FolderCommands, NothingGoesDeeperThanTheListingReads) {
    // d30, d31 and d32 are chains of 30, 31 and 32 folders. The limit under test is 32 levels.
    open();
    std::string d30 = "d";
    for (int i = 2; i <= 30; ++i) d30 += "/d";
    const std::string d31 = d30 + "/d", d32 = d31 + "/d";
    std::filesystem::create_directories(maps() / d31);
    std::filesystem::create_directories(maps() / "tree" / "sub");  // a folder with one level below it
    // The 32nd level may still be created, and a map can be written and trashed there.
    EXPECT_EQ(run("library_folder_create", {{"dir", d31}, {"name", "d"}}), d32);
    EXPECT_EQ(write("m", d32, "{}", true), "ok");
    EXPECT_EQ(run("library_trash", {{"id", "m"}, {"dir", d32}}), "null");

    const std::string deep = "\": folders nest at most 32 levels deep";
    // "tree" has "sub" below it. Moving it into d31 would put sub at level 33, so the check counts
    // the deepest folder inside what moves, not only its top. Into d30 both fit.
    struct Case {
        const char* command;
        Json args;
        std::string expected;
    } cases[] = {
        {"library_folder_create", {{"dir", d32}, {"name", "x"}}, "error: \"" + d32 + "/x" + deep},
        {"library_folder_move", {{"path", "tree"}, {"to", d32}}, "error: \"" + d32 + "/tree" + deep},
        {"library_folder_move", {{"path", "tree"}, {"to", d31}}, "error: \"" + d31 + "/tree" + deep},
        {"library_folder_move", {{"path", "tree"}, {"to", d30}}, d30 + "/tree"},
        {"library_folder_trash", {{"path", d30 + "/tree"}}, "tree"},
        {"library_folder_restore", {{"token", "tree"}, {"path", d31 + "/tree"}}, "error: \"" + d31 + "/tree" + deep},
        {"library_folder_restore", {{"token", "tree"}, {"path", d30 + "/tree"}}, d30 + "/tree"},
        {"library_restore", {{"id", "m"}, {"dir", d32 + "/x"}}, "error: \"" + d32 + "/x" + deep},
    };
    // Each row also leaves the tree as the next row expects, for example the trashed "tree" token
    // that the restores use.
    for (const auto& c : cases) EXPECT_EQ(run(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
    // The refused library_restore did not create the missing "x" on the way.
    EXPECT_FALSE(std::filesystem::exists(maps() / d32 / "x"));
    EXPECT_TRUE(std::filesystem::is_directory(maps() / d30 / "tree" / "sub"));
}

TEST_F(FolderCommands, PurgeWithoutTrash) {
    // Before open there is no Trash folder, and purge reports that rather than creating one.
    EXPECT_EQ(run("library_folder_purge", {{"token", "x"}}), "error: no Trash");
    open();
    EXPECT_EQ(run("library_folder_purge", {{"token", "x"}}), "error: \"x\" is not in the Trash");
}

// Removal walks without recursion and with one folder open at a time, so depth is no limit.
TEST_F(FolderCommands, PurgeRemovesADeepChain) {
    // The chain is built with mkdirat and openat relative to an open descriptor, so no full path
    // string is ever formed. Each parent is closed once its child is open.
    open();
    std::filesystem::path deep = trash() / "Folders" / "deep";
    std::filesystem::create_directories(deep);
    int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0777), 0);
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        // A map file every 500 levels mixes files into the chain that removal must also delete.
        if (i % 500 == 0) ::close(::openat(fd, "f.trellune", O_CREAT | O_WRONLY, 0666));
    }
    ::close(fd);
    EXPECT_EQ(run("library_folder_purge", {{"token", "deep"}}), "null");
    EXPECT_FALSE(std::filesystem::exists(deep));
}

}  // namespace
}  // namespace trellune::testing
