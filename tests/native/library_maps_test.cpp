// The map commands against a real library folder.
#include <sys/stat.h>

#include "tests/native/library_fixture.hpp"

namespace trellune::testing {
namespace {

using MapCommands = LibraryTest;

// The write reply's value is the file's modification time in milliseconds, compared here with
// stat: whole seconds times 1000 plus the nanosecond part cut down to whole milliseconds, so 12 s
// and 345678901 ns give 12345.
TEST_F(MapCommands, WriteAnswersTheModifiedTimeAndReadGivesTheTextBack) {
    open();
    // The create header "1" lets a new identifier be written, and the second argument is the raw
    // body that becomes the file's bytes.
    Reply r = write_call({{"id", "k1"}, {"create", "1"}}, "{ \"v\": 1 }");
    ASSERT_TRUE(r.ok) << text_of(r);
    struct stat st;
    ASSERT_EQ(::stat((maps() / "k1.trellune").c_str(), &st), 0);
    EXPECT_EQ(r.value.get<double>(),
              static_cast<double>(st.st_mtim.tv_sec) * 1000 + static_cast<double>(st.st_mtim.tv_nsec / 1000000));
    // Reading with an empty dir reaches the top level of Maps, where a write without a dir header
    // put the file.
    EXPECT_EQ(run("library_read", {{"id", "k1"}, {"dir", ""}}), "{ \"v\": 1 }");
    EXPECT_EQ(write("k1", "", ""), "ok");  // an empty document is an empty file
    // The second write replaces the whole file, so no byte of the earlier text remains.
    EXPECT_EQ(read_all(maps() / "k1.trellune"), "");
}

// Each case writes the body "m" with its own headers and expects either ok with the file at the
// given place under Maps, or an error text. The dir header is percent-decoded and then split into
// folder names, while the id header is taken as it stands.
TEST_F(MapCommands, WriteHeaders) {
    open();
    std::filesystem::create_directories(maps() / "a" / "b");
    // This folder exists, yet the raw "é" header in case h6 still lands at the top level, while
    // its escaped form reaches it.
    std::filesystem::create_directories(maps() / "é");
    std::filesystem::create_directories(maps() / "x+y");
    struct Case {
        std::map<std::string, std::string> headers;
        std::string expected;
        std::string file;  // where the map lands, relative to Maps
    } cases[] = {
        {{{"id", "h1"}, {"dir", "a%2Fb"}}, "ok", "a/b/h1.trellune"},
        {{{"id", "h2"}, {"dir", "%C3%A9"}}, "ok", "é/h2.trellune"},
        {{{"id", "h3"}, {"dir", "x+y"}}, "ok", "x+y/h3.trellune"},
        {{{"id", "h4"}}, "ok", "h4.trellune"},
        {{{"id", "h5"}, {"dir", ""}}, "ok", "h5.trellune"},
        {{{"id", "h6"}, {"dir", "é"}}, "ok", "h6.trellune"},  // not visible ASCII: the top level
        {{{"id", "h7"}, {"dir", "a%"}}, "error: bad escape", ""},
        {{{"id", "h7"}, {"dir", "%zz"}}, "error: bad escape", ""},
        {{{"id", "h7"}, {"dir", "%FF"}}, "error: not UTF-8", ""},
        {{{"id", "h7"}, {"dir", "a%2F..%2Fb"}}, "error: \"..\": starts with a dot", ""},
        {{{"id", "h7"}, {"dir", "%2Fetc"}}, "error: \"\": empty", ""},
        {{{"id", "h7"}, {"dir", "nope"}}, "error: no folder \"nope\"", ""},
        {{{"dir", "a"}}, "error: missing id", ""},
        {{{"id", "h\xc3\xa9"}}, "error: missing id", ""},
        {{{"id", "h 8"}}, "error: not a map id: \"h 8\"", ""},
        {{{"id", "%41"}}, "error: not a map id: \"%41\"", ""},  // the identifier is not decoded
        {{{"id", "../x"}}, "error: not a map id: \"../x\"", ""},
    };
    for (const auto& c : cases) {
        Reply r = write_call(c.headers, "m");
        // With std::map ordering, "dir" sorts before "id", so the failure message shows the dir
        // value when there is one and the id otherwise.
        EXPECT_EQ(r.ok ? "ok" : text_of(r), c.expected) << c.headers.begin()->second;
        // Only the successful cases name a file; failed cases leave it empty, so nothing is read
        // for them.
        if (!c.file.empty()) {
            EXPECT_EQ(read_all(maps() / c.file), "m") << c.file;
        }
    }
    // This call carries its content as JSON args with no raw body, and library_write refuses it
    // even though its id header is valid.
    Call json_call;
    json_call.name = "library_write";
    json_call.args = {{"id", "k"}};
    json_call.headers = {{"id", "k"}};
    EXPECT_EQ(text_of(library::run_command(data(), json_call)), "error: expected raw bytes");
}

// Creating refuses an identifier found anywhere: in another folder, at the top of the Trash, or
// inside a trashed folder under Trash/Folders. A plain save refuses only when the map lies in a
// place other than the given dir.
TEST_F(MapCommands, CreatingAndSavingRespectWhereTheIdentifierLies) {
    open();
    std::filesystem::create_directories(maps() / "a");
    write_file(maps() / "a" / "inA.trellune", "a");
    write_file(trash() / "inTrash.trellune", "t");
    write_file(trash() / "Folders" / "Old" / "sub" / "inOld.trellune", "o");
    EXPECT_EQ(write("inTrash", "", "x", true), "error: map inTrash exists");
    std::filesystem::create_directories(trash() / "odd.trellune");  // any entry in the Trash counts
    EXPECT_EQ(write("odd", "", "x", true), "error: map odd exists");
    EXPECT_EQ(write("inOld", "", "x", true), "error: map inOld exists");
    EXPECT_EQ(write("inA", "", "x", true), "error: map inA exists");
    // Creating fails even in the folder that holds the map, so a create never overwrites an
    // existing map.
    EXPECT_EQ(write("inA", "a", "x", true), "error: map inA exists");
    // A save aimed at the top level is refused while the map lies in a/ or in the Trash, and the
    // next line shows the file in a/ keeps its text.
    EXPECT_EQ(write("inA", "", "x"), "error: map inA is in another folder");
    EXPECT_EQ(write("inTrash", "", "x"), "error: map inTrash is in another folder");
    EXPECT_EQ(read_all(maps() / "a" / "inA.trellune"), "a");
    EXPECT_EQ(write("inA", "a", "saved"), "ok");
    EXPECT_EQ(read_all(maps() / "a" / "inA.trellune"), "saved");
    EXPECT_EQ(write("fresh", "", "new"), "ok");  // saving an identifier that exists nowhere creates it
    EXPECT_EQ(write("made", "", "new", true), "ok");
    // An explicit false acts like leaving create out: an unknown identifier is still created.
    EXPECT_EQ(write("maybe", "", "x", false), "ok");
    EXPECT_TRUE(write_call({{"id", "made"}, {"create", "true"}}, "again").ok);  // only "1" creates
    // Because "true" was a plain save, the existing map is overwritten instead of being refused as
    // existing.
    EXPECT_EQ(read_all(maps() / "made.trellune"), "again");
}

// Whatever library_write accepts, library_read gives back.
TEST_F(MapCommands, WriteRefusesWhatCouldNotBeReadBack) {
    open();
    // The UTF-8 check runs before anything is written, so a refused create leaves no file.
    EXPECT_EQ(write("k", "", "{\"t\": \"\xff\"}", true), "error: map k is not UTF-8 text");
    EXPECT_FALSE(std::filesystem::exists(maps() / "k.trellune"));
    EXPECT_EQ(write("k", "", "{\"t\": \"é\"}", true), "ok");
    // The check covers the whole body: 100000 valid bytes do not hide a bad sequence at the end.
    EXPECT_EQ(write("k", "", std::string(100000, 'a') + "\xed\xa0\x80"), "error: map k is not UTF-8 text");
    // The refused save left the earlier content as it was.
    EXPECT_EQ(run("library_read", {{"id", "k"}, {"dir", ""}}), "{\"t\": \"é\"}");
}

TEST_F(MapCommands, Read) {
    // Before open, every read answers "no library".
    EXPECT_EQ(run("library_read", {{"id", "k"}, {"dir", ""}}), "error: no library");
    open();
    write_file(maps() / "bad.trellune", "\xff\xfe");
    std::filesystem::create_directories(maps() / "dir.trellune");
    std::filesystem::create_directories(maps() / "a");
    ::mkfifo((maps() / "pipe.trellune").c_str(), 0600);
    // OS failures come back as the system message with its errno, as for the missing file and the
    // directory, while the FIFO gets the library's own "not a file" message.
    struct Case {
        std::string id, dir, expected;
    } cases[] = {
        {"gone", "", "error: No such file or directory (os error 2)"},
        {"bad", "", "error: stream did not contain valid UTF-8"},
        {"dir", "", "error: Is a directory (os error 21)"},
        {"pipe", "", "error: map pipe is not a file"},
        {"k", "b", "error: no folder \"b\""},
        {"k", "a/../a", "error: \"..\": starts with a dot"},
        {"a b", "", "error: not a map id: \"a b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(run("library_read", {{"id", c.id}, {"dir", c.dir}}), c.expected) << c.id;
    // Unlike a write, where a missing dir header means the top level, library_read needs the dir
    // argument.
    EXPECT_EQ(run("library_read", {{"id", "k"}}), "error: invalid args `dir` for command `library_read`: missing required key");
}

// Asked for bytes, library_read answers the file's bytes as they are; its failures stay texts.
TEST_F(MapCommands, ReadAsBytes) {
    open();
    // The body mixes an escaped quote with non-ASCII text, so any JSON re-encoding on the way back
    // would change the bytes.
    ASSERT_EQ(write("k", "", "{\"t\": \"é \\\"\"}", true), "ok");
    // The answer header chooses the reply form: "bytes" gives a raw reply that carries the file
    // unchanged in r.bytes, and "text" gives a reply that is not raw.
    auto read = [&](const std::string& id, const std::string& answer) {
        Call c;
        c.name = "library_read";
        c.args = {{"id", id}, {"dir", ""}};
        c.headers = {{"answer", answer}};
        return library::run_command(data(), c);
    };
    Reply r = read("k", "bytes");
    ASSERT_TRUE(r.ok && r.raw) << text_of(r);
    EXPECT_EQ(r.bytes, "{\"t\": \"é \\\"\"}");
    EXPECT_FALSE(read("k", "text").raw);
    // Failures stay plain text replies even when bytes were asked for.
    Reply gone = read("gone", "bytes");
    EXPECT_FALSE(gone.raw);
    EXPECT_EQ(text_of(gone), "error: No such file or directory (os error 2)");
}

TEST_F(MapCommands, TrashRestoreAndPurge) {
    // Before open, the Trash commands answer "no Trash".
    EXPECT_EQ(run("library_purge", {{"id", "k"}}), "error: no Trash");
    EXPECT_EQ(run("library_empty_trash"), "error: no Trash");
    open();
    std::filesystem::create_directories(maps() / "a");
    write_file(maps() / "a" / "k.trellune", "one");
    // A successful trash answers JSON null and puts the map at the top of the Trash, dropping its
    // folder.
    EXPECT_EQ(run("library_trash", {{"id", "k"}, {"dir", "a"}}), "null");
    EXPECT_EQ(read_all(trash() / "k.trellune"), "one");
    // The map has already left a/, so a second trash fails in the OS with ENOENT.
    EXPECT_EQ(run("library_trash", {{"id", "k"}, {"dir", "a"}}), "error: No such file or directory (os error 2)");

    write_file(maps() / "a" / "k.trellune", "two");  // same identifier again: the Trash keeps the first
    // The move into the Trash refuses with EEXIST instead of replacing, so both copies stay as
    // they were.
    EXPECT_EQ(run("library_trash", {{"id", "k"}, {"dir", "a"}}), "error: File exists (os error 17)");
    EXPECT_EQ(read_all(trash() / "k.trellune"), "one");
    EXPECT_EQ(read_all(maps() / "a" / "k.trellune"), "two");
    // A restore is refused while the identifier exists anywhere in Maps, even when the target
    // folder differs.
    EXPECT_EQ(run("library_restore", {{"id", "k"}, {"dir", "x/y"}}), "error: map k exists");
    std::filesystem::remove(maps() / "a" / "k.trellune");

    // The folder it came from is gone: restoring creates the path again.
    EXPECT_EQ(run("library_restore", {{"id", "k"}, {"dir", "x/y"}}), "null");
    EXPECT_EQ(read_all(maps() / "x" / "y" / "k.trellune"), "one");
    EXPECT_EQ(run("library_restore", {{"id", "k"}, {"dir", ""}}), "error: map k exists");
    // An identifier missing from the Trash gets the library's own message instead of an OS error.
    EXPECT_EQ(run("library_restore", {{"id", "q"}, {"dir", ""}}), "error: map q is not in the Trash");

    // Trash, then purge: the purge deletes the map from the Trash, and a second purge reports the
    // OS error.
    EXPECT_EQ(run("library_trash", {{"id", "k"}, {"dir", "x/y"}}), "null");
    EXPECT_EQ(run("library_purge", {{"id", "k"}}), "null");
    EXPECT_FALSE(std::filesystem::exists(trash() / "k.trellune"));
    EXPECT_EQ(run("library_purge", {{"id", "k"}}), "error: No such file or directory (os error 2)");
    std::filesystem::create_directories(trash() / "d.trellune");
    // A directory with a map's name is refused as not a file instead of being deleted.
    EXPECT_EQ(run("library_purge", {{"id", "d"}}), "error: map d in the Trash is not a file");
    EXPECT_EQ(run("library_purge", {{"id", "../Maps/x"}}), "error: not a map id: \"../Maps/x\"");
}

// Emptying the Trash deletes map files at its top level and whole trees under Folders, empty
// subfolders included. Other files, names that start with a dot and the .git folder all stay.
TEST_F(MapCommands, EmptyTrashRemovesOnlyMapsAndTrashedFolders) {
    open();
    write_file(trash() / "m1.trellune", "1");
    write_file(trash() / "notes.txt", "keep");
    // ".h" is not a valid map identifier, so this file does not count as a map and is kept.
    write_file(trash() / ".h.trellune", "keep");
    write_file(trash() / "Folders" / "Old" / "deep" / "m2.trellune", "2");
    write_file(trash() / "Folders" / ".git" / "x", "keep");
    std::filesystem::create_directories(trash() / "Folders" / "Old" / "deep" / "deeper");
    EXPECT_EQ(run("library_empty_trash"), "null");
    EXPECT_FALSE(std::filesystem::exists(trash() / "m1.trellune"));
    EXPECT_FALSE(std::filesystem::exists(trash() / "Folders" / "Old"));
    EXPECT_EQ(read_all(trash() / "notes.txt"), "keep");
    EXPECT_EQ(read_all(trash() / ".h.trellune"), "keep");
    EXPECT_EQ(read_all(trash() / "Folders" / ".git" / "x"), "keep");
}

// A discard deletes the map only when its content equals expected byte for byte, and a single
// trailing space already counts as a change.
TEST_F(MapCommands, DiscardOnlyWhatThePageLastWrote) {
    open();
    write_file(maps() / "n.trellune", "{\"a\":1}");
    EXPECT_EQ(run("library_discard", {{"id", "n"}, {"dir", ""}, {"expected", "{\"a\":2}"}}), "error: map n changed");
    EXPECT_EQ(run("library_discard", {{"id", "n"}, {"dir", ""}, {"expected", "{\"a\":1} "}}), "error: map n changed");
    EXPECT_TRUE(std::filesystem::exists(maps() / "n.trellune"));
    EXPECT_EQ(run("library_discard", {{"id", "n"}, {"dir", ""}, {"expected", "{\"a\":1}"}}), "null");
    EXPECT_FALSE(std::filesystem::exists(maps() / "n.trellune"));
    // Once the map is gone, the discard fails in the OS with ENOENT before any comparison.
    EXPECT_EQ(run("library_discard", {{"id", "n"}, {"dir", ""}, {"expected", ""}}),
              "error: No such file or directory (os error 2)");
}

// The map must be in from, and the target must not already hold it: the move refuses to overwrite
// with EEXIST. Moving into the same folder succeeds, and folder names are checked at both ends.
TEST_F(MapCommands, Move) {
    open();
    std::filesystem::create_directories(maps() / "a");
    std::filesystem::create_directories(maps() / "b");
    write_file(maps() / "m.trellune", "top");
    write_file(maps() / "b" / "m.trellune", "b");
    EXPECT_EQ(run("library_move", {{"id", "m"}, {"from", ""}, {"to", "a"}}), "null");
    EXPECT_EQ(read_all(maps() / "a" / "m.trellune"), "top");
    EXPECT_EQ(run("library_move", {{"id", "m"}, {"from", ""}, {"to", "a"}}), "error: map m is not in \"\"");
    EXPECT_EQ(run("library_move", {{"id", "m"}, {"from", "a"}, {"to", "b"}}), "error: File exists (os error 17)");
    EXPECT_EQ(read_all(maps() / "b" / "m.trellune"), "b");
    EXPECT_EQ(run("library_move", {{"id", "m"}, {"from", "a"}, {"to", "a"}}), "null");
    // The folder "gone" does not exist, so it is refused by name before any move.
    EXPECT_EQ(run("library_move", {{"id", "m"}, {"from", "gone"}, {"to", "gone"}}), "error: no folder \"gone\"");
    // The target path goes through the folder rules, so ".." is refused.
    EXPECT_EQ(run("library_move", {{"id", "m"}, {"from", "a"}, {"to", "../x"}}), "error: \"..\": starts with a dot");
}

}  // namespace
}  // namespace trellune::testing
