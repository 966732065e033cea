// Symbolic links placed inside the library never lead a read, write, move or removal outside it.
#include "tests/native/library_fixture.hpp"

namespace trellune::testing {
namespace {

// The system's "too many levels of symbolic links" text (error 40), which library_discard returns
// when the map is a link.
const std::string kLoop = "error: Too many levels of symbolic links (os error 40)";
const std::string kMapsLink = "error: \"Maps\" is a link";
const std::string kTrashLink = "error: \"Trash\" is a link";

// Each test builds a link from inside the library to outside(), then checks that outside_state is
// unchanged.
class Links : public LibraryTest {
protected:
    // Decoy files give a write, rename or removal through a link something to change, so any such
    // effect would show in outside_state.
    void SetUp() override {
        write_file(outside() / "k.trellune", "outside");
        write_file(outside() / "x" / "m.trellune", "outside");
    }
    // A folder beside the data folder that no command may touch.
    std::filesystem::path outside() const { return other_.path(); }
    // Everything the outside folder holds, with contents.
    std::map<std::string, std::string> outside_state() const {
        // Maps each path relative to outside() to its contents, with "/" standing for a folder.
        // Comparing two snapshots catches any created, changed or removed entry.
        std::map<std::string, std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(outside())) {
            out[e.path().lexically_relative(outside()).string()] = e.is_regular_file() ? read_all(e.path()) : "/";
        }
        return out;
    }
    // A second TempDir, removed with its contents on teardown.
    TempDir other_;
};

TEST_F(Links, MapsThatIsALinkIsNeverUsed) {
    std::filesystem::create_directories(lib());
    std::filesystem::create_directory_symlink(outside(), maps());
    const auto before = outside_state();
    // Only library_open names the link. The other commands just see no library.
    EXPECT_EQ(run("library_open"), kMapsLink);
    EXPECT_EQ(write("k", "", "new"), "error: no library");
    EXPECT_EQ(write("n", "", "new", true), "error: no library");
    EXPECT_EQ(run("library_read", {{"id", "k"}, {"dir", ""}}), "error: no library");
    EXPECT_EQ(run("library_folder_create", {{"dir", ""}, {"name", "f"}}), "error: no library");
    EXPECT_EQ(run("library_folder_trash", {{"path", "x"}}), "error: no library");
    EXPECT_EQ(run("library_trash", {{"id", "k"}, {"dir", ""}}), "error: no library");
    write_file(trash() / "t.trellune", "t");
    // The restore target "sub" would have to be created through the linked Maps, so it is refused.
    EXPECT_EQ(run("library_restore", {{"id", "t"}, {"dir", "sub"}}), kMapsLink);
    EXPECT_EQ(outside_state(), before);
}

// A directory link named "a" inside Maps counts as no folder at all, whether used as a source,
// target or parent.
TEST_F(Links, FolderLinksInsideMapsAreNotFolders) {
    open();
    std::filesystem::create_directory_symlink(outside(), maps() / "a");
    std::filesystem::create_directories(maps() / "real");
    write_file(trash() / "t.trellune", "t");
    const auto before = outside_state();
    EXPECT_EQ(write("k", "a", "new"), "error: no folder \"a\"");
    EXPECT_EQ(run("library_read", {{"id", "k"}, {"dir", "a"}}), "error: no folder \"a\"");
    EXPECT_EQ(run("library_folder_create", {{"dir", "a"}, {"name", "f"}}), "error: no folder \"a\"");
    // Here the missing parent of the restore target is reported as "not a folder" rather than
    // created.
    EXPECT_EQ(run("library_restore", {{"id", "t"}, {"dir", "a/b"}}), "error: \"a/b\" is not a folder");
    EXPECT_EQ(run("library_move", {{"id", "k"}, {"from", "a"}, {"to", ""}}), "error: no folder \"a\"");
    EXPECT_EQ(run("library_folder_move", {{"path", "real"}, {"to", "a"}}), "error: no folder \"a\"");
    EXPECT_EQ(run("library_folder_move", {{"path", "a/x"}, {"to", ""}}), "error: no folder \"a/x\"");
    EXPECT_EQ(run("library_folder_trash", {{"path", "a"}}), "error: no folder \"a\"");
    EXPECT_EQ(run("library_folder_rename", {{"path", "a"}, {"name", "b"}}), "error: no folder \"a\"");
    Reply listing = call("library_open");
    // The listing skips the link, although outside() holds two maps behind it.
    EXPECT_EQ(listing.value["maps"], Json::array());
    EXPECT_EQ(listing.value["folders"], Json::parse(R"(["real"])"));
    EXPECT_EQ(outside_state(), before);
}

TEST_F(Links, AMapFileThatIsALinkIsNeitherReadNorWrittenThrough) {
    open();
    std::filesystem::create_symlink(outside() / "k.trellune", maps() / "k.trellune");
    const auto before = outside_state();
    EXPECT_EQ(run("library_read", {{"id", "k"}, {"dir", ""}}), "error: map k is a link");
    EXPECT_EQ(write("k", "", "new"), "error: map k is a link");
    // Creating refuses because the name is taken, even though it is taken only by a link.
    EXPECT_EQ(write("k", "", "new", true), "error: map k exists");
    EXPECT_EQ(run("library_discard", {{"id", "k"}, {"dir", ""}, {"expected", "outside"}}), kLoop);
    // Trashing moves the link itself; the Trash never removes what it points at.
    EXPECT_EQ(run("library_trash", {{"id", "k"}, {"dir", ""}}), "null");
    EXPECT_TRUE(std::filesystem::is_symlink(trash() / "k.trellune"));
    // After trashing, the link sits in the Trash. Purge refuses it, and emptying the Trash takes
    // it without touching its target.
    EXPECT_EQ(run("library_purge", {{"id", "k"}}), "error: map k in the Trash is not a file");
    EXPECT_EQ(run("library_empty_trash"), "null");
    EXPECT_EQ(outside_state(), before);
}

// No open() is called here: Maps is built by hand and Trash is a link to outside().
TEST_F(Links, TrashThatIsALinkIsNeverUsed) {
    std::filesystem::create_directories(maps() / "f");
    write_file(maps() / "k.trellune", "mine");
    std::filesystem::create_directory_symlink(outside(), trash());
    const auto before = outside_state();
    EXPECT_EQ(run("library_trash", {{"id", "k"}, {"dir", ""}}), kTrashLink);
    // The failed trash left the map in place.
    EXPECT_EQ(read_all(maps() / "k.trellune"), "mine");
    EXPECT_EQ(run("library_folder_trash", {{"path", "f"}}), kTrashLink);
    EXPECT_TRUE(std::filesystem::is_directory(maps() / "f"));
    EXPECT_EQ(run("library_purge", {{"id", "k"}}), "error: no Trash");
    EXPECT_EQ(run("library_empty_trash"), "error: no Trash");
    EXPECT_EQ(run("library_folder_purge", {{"token", "x"}}), "error: no Trash");
    // Map k still exists in Maps, so the restore is refused before the Trash would be needed.
    EXPECT_EQ(run("library_restore", {{"id", "k"}, {"dir", ""}}), "error: map k exists");
    EXPECT_EQ(run("library_folder_restore", {{"token", "x"}, {"path", "x"}}), "error: \"x\" is not in the Trash");
    EXPECT_EQ(run("library_open"), kTrashLink);
    EXPECT_EQ(outside_state(), before);
}

TEST_F(Links, TrashedFoldersThatAreLinksAreNeverRemoved) {
    open();
    std::filesystem::create_directory_symlink(outside(), trash() / "Folders");
    const auto before = outside_state();
    // A Folders entry that is a link is treated as holding no tokens, and empty_trash leaves it
    // alone.
    EXPECT_EQ(run("library_folder_purge", {{"token", "x"}}), "error: \"x\" is not in the Trash");
    EXPECT_EQ(run("library_folder_restore", {{"token", "x"}, {"path", "x"}}), "error: \"x\" is not in the Trash");
    EXPECT_EQ(run("library_empty_trash"), "null");
    EXPECT_EQ(call("library_open").value["trashFolders"], Json::array());
    EXPECT_EQ(outside_state(), before);

    // A link inside a trashed folder is removed itself, not followed.
    std::filesystem::remove(trash() / "Folders");
    // Both a folder link and a file link inside a trashed folder are removed themselves during
    // purge, and outside() is unchanged.
    std::filesystem::create_directories(trash() / "Folders" / "t" / "sub");
    std::filesystem::create_directory_symlink(outside(), trash() / "Folders" / "t" / "sub" / "out");
    std::filesystem::create_symlink(outside() / "k.trellune", trash() / "Folders" / "t" / "k.trellune");
    EXPECT_EQ(run("library_folder_purge", {{"token", "t"}}), "null");
    EXPECT_FALSE(std::filesystem::exists(trash() / "Folders" / "t"));
    EXPECT_EQ(outside_state(), before);
}

TEST_F(Links, TheIndexIsReplacedNotWrittenThrough) {
    std::filesystem::create_directories(lib());
    std::filesystem::create_symlink(outside() / "k.trellune", lib() / "library.json");
    // Not read through, and no lasting failure either: a link counts as no index at all.
    Reply linked = call("library_open");
    ASSERT_TRUE(linked.ok) << text_of(linked);
    EXPECT_EQ(linked.value["index"], nullptr);
    EXPECT_EQ(run("library_write_index", {{"text", "{}"}}), "null");
    EXPECT_EQ(read_all(outside() / "k.trellune"), "outside");
    // Writing replaces the link with a regular file, so the link's target keeps "outside".
    EXPECT_FALSE(std::filesystem::is_symlink(lib() / "library.json"));
    EXPECT_EQ(call("library_open").value["index"], "{}");
}

// The library folder itself may be a link: that is where the user chose to keep it.
TEST_F(Links, TheLibraryRootMayBeALink) {
    std::filesystem::create_directory_symlink(outside(), lib());
    // Until open() runs there is no Maps inside the linked root, so the library does not exist
    // yet.
    EXPECT_EQ(write("n", "", "kept", true), "error: no library");
    open();
    EXPECT_EQ(write("n", "", "kept", true), "ok");
    // The write landed in the folder the root link points to.
    EXPECT_EQ(read_all(outside() / "Maps" / "n.trellune"), "kept");
}

}  // namespace
}  // namespace trellune::testing
