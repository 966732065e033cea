// library_open and library_write_index.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "src/common/atomic_write.hpp"
#include "tests/native/library_fixture.hpp"

namespace trellune::testing {
namespace {

using Listing = LibraryTest;

// Turns entries into "dir|id" strings, keeping their order, so whole listings can be compared at
// once.
std::vector<std::string> ids(const Json& entries) {
    std::vector<std::string> out;
    for (const Json& e : entries) out.push_back(e["dir"].get<std::string>() + "|" + e["id"].get<std::string>());
    return out;
}

TEST_F(Listing, FirstOpenCreatesTheLibrary) {
    Reply r = call("library_open");
    ASSERT_TRUE(r.ok) << text_of(r);
    // The first open creates Maps and Trash but not Trash/Folders, which appears only when a
    // folder is trashed.
    EXPECT_EQ(r.value, Json::parse(R"({"index":null,"maps":[],"folders":[],"trash":[],"trashFolders":[]})"));
    EXPECT_TRUE(std::filesystem::is_directory(maps()));
    EXPECT_TRUE(std::filesystem::is_directory(trash()));
    EXPECT_FALSE(std::filesystem::exists(trash() / "Folders"));
}

TEST_F(Listing, IndexIsStoredVerbatim) {
    // The index text is stored and returned unparsed. Later, text that is not JSON is kept as
    // well.
    const std::string text = "{\n \"version\": 1,\n \"titles\": {\"é\": \"x\"}\n}";
    EXPECT_EQ(run("library_write_index", {{"text", text}}), "null");
    EXPECT_EQ(read_all(lib() / "library.json"), text);
    EXPECT_EQ(call("library_open").value["index"], text);
    EXPECT_EQ(run("library_write_index", {{"text", "not json at all"}}), "null");
    EXPECT_EQ(call("library_open").value["index"], "not json at all");
    // A byte that is not valid UTF-8 makes the whole open fail, not just the index.
    write_file(lib() / "library.json", "\xff");
    EXPECT_EQ(run("library_open"), "error: stream did not contain valid UTF-8");
}

TEST_F(Listing, WalksTheTreeInOrderAndSkipsWhatIsNoMap) {
    open();
    write_file(maps() / "k.trellune", "top");
    write_file(maps() / "b.trellune", "bb");
    write_file(maps() / "a" / "k.trellune", "dup");  // same identifier deeper: dropped
    write_file(maps() / "a" / "z" / "z1.trellune", "z");
    write_file(maps() / "a" / "c" / "c1.trellune", "c");
    write_file(maps() / "notes.txt", "");
    write_file(maps() / ".x.trellune", "");
    // Among the skipped entries are a 65-character identifier, an identifier with a space, hidden
    // names, a writer's temporary file, a control character in a folder name, and links.
    write_file(maps() / (std::string(65, 'l') + ".trellune"), "");
    write_file(maps() / "a b.trellune", "");
    write_file(maps() / ".k1.trellune.99-1.tmp", "");
    write_file(maps() / ".git" / "g.trellune", "");
    write_file(maps() / "ctl\x01" / "h.trellune", "");
    std::filesystem::create_symlink(maps() / "b.trellune", maps() / "link.trellune");
    std::filesystem::create_directory_symlink(maps() / "a", maps() / "linked");
    Reply r = call("library_open");
    ASSERT_TRUE(r.ok) << text_of(r);
    // Each folder's own maps come before its subfolders, and names are sorted. "k" at the root
    // wins over "a/k".
    EXPECT_EQ(ids(r.value["maps"]), (std::vector<std::string>{"|b", "|k", "a/c|c1", "a/z|z1"}));
    EXPECT_EQ(r.value["folders"], Json::parse(R"(["a","a/c","a/z"])"));
    const Json& b = r.value["maps"][0];
    EXPECT_EQ(b["size"], 2);
    struct stat st;
    ::stat((maps() / "b.trellune").c_str(), &st);
    // modified is in milliseconds, with the nanoseconds truncated to whole milliseconds.
    EXPECT_EQ(b["modified"].get<double>(),
              static_cast<double>(st.st_mtim.tv_sec) * 1000 + static_cast<double>(st.st_mtim.tv_nsec / 1000000));
}

TEST_F(Listing, DepthIsBoundedAt32Levels) {
    open();
    std::filesystem::path p = maps();
    std::string rel;
    // Level i holds map m<i>, so there are 33 maps, one per level from 1 to 33.
    for (int i = 1; i <= 33; ++i) {
        p /= "d";
        rel += (rel.empty() ? "d" : "/d");
        write_file(p / ("m" + std::to_string(i) + ".trellune"), "");
    }
    Reply r = call("library_open");
    ASSERT_TRUE(r.ok) << text_of(r);
    // Only levels 1 to 32 are listed.
    ASSERT_EQ(r.value["maps"].size(), 32u);
    EXPECT_EQ(r.value["maps"][31]["id"], "m32");
    EXPECT_EQ(r.value["folders"].size(), 32u);
    // Lookups search as deep as the listing: the map 32 levels down exists, the one at 33 does not.
    EXPECT_EQ(write("m32", "", "x", true), "error: map m32 exists");
    EXPECT_EQ(write("m33", "", "x", true), "ok");
}

TEST_F(Listing, TrashAndTrashedFolders) {
    open();
    write_file(trash() / "t1.trellune", "1");
    write_file(trash() / "sub" / "no.trellune", "");
    write_file(trash() / "Folders" / "Old" / "o1.trellune", "");
    write_file(trash() / "Folders" / "Old" / "sub" / "o2.trellune", "");
    write_file(trash() / "Folders" / "stray.trellune", "");
    write_file(trash() / "Folders" / ".hidden" / "h.trellune", "");
    Reply r = call("library_open");
    ASSERT_TRUE(r.ok) << text_of(r);
    // Only files directly in Trash are listed. The "sub" folder and its map are ignored.
    EXPECT_EQ(ids(r.value["trash"]), (std::vector<std::string>{"|t1"}));
    // From Trash/Folders only visible folders count: the stray file and ".hidden" are ignored.
    ASSERT_EQ(r.value["trashFolders"].size(), 1u);
    const Json& old = r.value["trashFolders"][0];
    EXPECT_EQ(old["token"], "Old");
    EXPECT_GT(old["modified"].get<double>(), 0);
    EXPECT_EQ(ids(old["maps"]), (std::vector<std::string>{"|o1", "sub|o2"}));
}

// The page reads the listing's text: its keys come in a fixed order, not sorted.
TEST_F(Listing, TheAnswerTextKeepsTheKeyOrder) {
    open();
    EXPECT_EQ(run("library_write_index", {{"text", "{}"}}), "null");
    write_file(maps() / "a" / "m.trellune", "m");
    write_file(trash() / "t.trellune", "tt");
    write_file(trash() / "Folders" / "Old" / "o.trellune", "ooo");
    // One second, which the listing shows as 1000.0 ms.
    const struct timespec times[2] = {{1, 0}, {1, 0}};
    // The folder "Old" is set last, after its file was written, because a trashed folder's
    // modified time comes from the folder itself.
    for (const char* p : {"Maps/a/m.trellune", "Trash/t.trellune", "Trash/Folders/Old/o.trellune", "Trash/Folders/Old"}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, (lib() / p).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
    }
    Reply r = call("library_open");
    ASSERT_TRUE(r.ok) << text_of(r);
    // The exact text pins both the key order and the number format.
    EXPECT_EQ(r.value.dump(),
              R"({"index":"{}","maps":[{"id":"m","dir":"a","modified":1000.0,"size":1}],"folders":["a"],)"
              R"("trash":[{"id":"t","dir":"","modified":1000.0,"size":2}],)"
              R"("trashFolders":[{"token":"Old","modified":1000.0,"maps":[{"id":"o","dir":"","modified":1000.0,"size":3}]}]})");
}

TEST_F(Listing, AnUnreadableFolderFailsTheListing) {
    open();
    write_file(maps() / "locked" / "m.trellune", "");
    // A non-root user is stopped by folder permissions, so the listing fails with EACCES.
    if (::geteuid() != 0) {
        std::filesystem::permissions(maps() / "locked", std::filesystem::perms::none);
        EXPECT_EQ(run("library_open"), "error: Permission denied (os error 13)");
        return;
    }
    // Permissions do not stop root: refuse the folder's open at the system call instead.
    const FsCalls saved = fs_calls();
    fs_calls().openat = [](int dir, const char* name, int flags, mode_t mode) {
        if (std::string_view(name) == "locked") {
            errno = EACCES;
            return -1;
        }
        return ::openat(dir, name, flags, mode);
    };
    EXPECT_EQ(run("library_open"), "error: Permission denied (os error 13)");
    fs_calls() = saved;
}

}  // namespace
}  // namespace trellune::testing
