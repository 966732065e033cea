// A map file that another program changed while the page holds the map is never saved over: the
// save keeps the other version as a map of its own beside it, under a new identifier, and answers
// that identifier. The page's own saves, moves and reads that it does not build on change nothing
// of that. Then the race itself: a version written at the very moment ours goes in is kept too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "src/common/atomic_write.hpp"
#include "tests/native/library_fixture.hpp"

namespace trellune {
namespace {
using namespace trellune::testing;
using trellune::FsCalls;
using trellune::fs_calls;

class ChangedMaps : public LibraryTest {
public:
    using LibraryTest::run;
    Reply read(const std::string& id, const std::string& dir, bool base) {
        Call c;
        c.name = "library_read";
        c.args = {{"id", id}, {"dir", dir}};
        if (base) c.headers["base"] = "1";
        return library::run_command(data(), c);
    }
    // Saves as the page does; the whole answer, {"modified", "kept"}.
    Json save(const std::string& id, const std::string& dir, const std::string& body) {
        Reply r = write_call({{"id", id}, {"dir", dir}, {"create", "0"}, {"answer", "object"}}, body);
        EXPECT_TRUE(r.ok) << r.value.dump();
        return r.value;
    }
    // Every map file of a folder by identifier, with its text.
    std::map<std::string, std::string> maps_in(const fs::path& folder) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && name.ends_with(".trellune")) out[name.substr(0, name.size() - 9)] = read_all(e.path());
        }
        return out;
    }
};

// How another program writes a file: a new file renamed over it, or the same file rewritten.
void replace_file(const fs::path& p, const std::string& bytes) {
    write_file(p.string() + ".other", bytes);
    fs::rename(p.string() + ".other", p);
}
void rewrite_in_place(const fs::path& p, const std::string& bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST_F(ChangedMaps, AnotherProgramsVersionIsKeptBesideTheSavedOne) {
    open();
    ASSERT_TRUE(call("library_folder_create", {{"dir", ""}, {"name", "Work"}}).ok);
    ASSERT_TRUE(call("library_folder_create", {{"dir", ""}, {"name", "Later"}}).ok);
    const fs::path work = maps() / "Work";
    const fs::path file = work / "m1.trellune";
    struct Case {
        const char* what;
        std::function<void(ChangedMaps&)> between;  // what happens between the page's read and its save
        std::string other;                           // the other version kept, or "" for none
        std::string dir = "Work";                    // where the page saves
    };
    const Case cases[] = {
        {"nobody else wrote", [](ChangedMaps&) {}, ""},
        {"the page saved twice", [](ChangedMaps& t) { t.save("m1", "Work", "first save"); }, ""},
        {"replaced by another program", [&](ChangedMaps&) { replace_file(file, "theirs, replaced"); }, "theirs, replaced"},
        {"rewritten in place", [&](ChangedMaps&) { rewrite_in_place(file, "theirs, rewritten"); }, "theirs, rewritten"},
        {"rewritten to the same size, later",
         [&](ChangedMaps&) {
             struct stat st;
             ::stat(file.c_str(), &st);
             rewrite_in_place(file, std::string(static_cast<size_t>(st.st_size), 'x'));
             const timespec later[2] = {{st.st_mtim.tv_sec + 5, 0}, {st.st_mtim.tv_sec + 5, 0}};
             ::utimensat(AT_FDCWD, file.c_str(), later, 0);
         },
         std::string(15, 'x')},  // as long as what the page read
        {"read again without building on it",
         [&](ChangedMaps& t) {
             replace_file(file, "theirs, read");
             EXPECT_EQ(text_of(t.read("m1", "Work", false)), "theirs, read");
         },
         "theirs, read"},
        {"removed by another program", [&](ChangedMaps&) { fs::remove(file); }, ""},
        {"moved to another folder by the page",
         [&](ChangedMaps& t) { EXPECT_EQ(t.run("library_move", {{"id", "m1"}, {"from", "Work"}, {"to", "Later"}}), "null"); }, "",
         "Later"},
    };
    for (const auto& c : cases) {
        fs::remove_all(work);
        fs::remove_all(maps() / "Later");
        fs::create_directories(work);
        fs::create_directories(maps() / "Later");
        write_file(file, "the page's text");
        ASSERT_EQ(text_of(read("m1", "Work", true)), "the page's text") << c.what;
        c.between(*this);
        const Json answer = save("m1", c.dir, "ours");
        EXPECT_TRUE(answer["modified"].is_number()) << c.what;
        const auto in = maps_in(maps() / c.dir);
        EXPECT_EQ(in.at("m1"), "ours") << c.what;
        if (c.other.empty()) {
            EXPECT_TRUE(answer["kept"].is_null()) << c.what << ": " << answer.dump();
            EXPECT_EQ(in.size(), 1u) << c.what;
            continue;
        }
        ASSERT_TRUE(answer["kept"].is_string()) << c.what << ": " << answer.dump();
        const std::string kept = answer["kept"];
        EXPECT_NE(kept, "m1");
        EXPECT_EQ(in.size(), 2u) << c.what;
        EXPECT_EQ(in.at(kept), c.other) << c.what;
        // The kept version is a map like any other: it can be read and saved over by the page.
        EXPECT_TRUE(read(kept, c.dir, true).ok) << c.what;
        // And the map saved over is ours from now on: the next save keeps nothing.
        EXPECT_TRUE(save("m1", c.dir, "ours again")["kept"].is_null()) << c.what;
        // Only hidden temporary names could have been left; none is.
        for (const auto& e : fs::directory_iterator(maps() / c.dir)) EXPECT_NE(e.path().filename().string()[0], '.') << c.what;
    }
}

// A page that does not ask for the whole answer gets the modified time, as before; the other
// program's version is kept all the same, and a map this process never read is saved as before.
TEST_F(ChangedMaps, ThePlainAnswerAndMapsNeverRead) {
    open();
    write_file(maps() / "m2.trellune", "the page's text");
    EXPECT_EQ(write("m2", "", "saved without a read"), "ok");
    EXPECT_EQ(maps_in(maps()).size(), 1u);
    ASSERT_TRUE(read("m2", "", true).ok);
    replace_file(maps() / "m2.trellune", "theirs");
    const Reply r = write_call({{"id", "m2"}, {"dir", ""}, {"create", "0"}}, "ours");
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_number());
    auto in = maps_in(maps());
    EXPECT_EQ(in.at("m2"), "ours");
    in.erase("m2");
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in.begin()->second, "theirs");
}

// What another program writes at the very moment ours goes in is kept too: a check of the file made
// before a separate rename would let it be saved over.
fs::path g_late_file;
bool g_late_written = false;
FsCalls g_real_calls;
void write_late() {
    if (g_late_written) return;
    g_late_written = true;
    replace_file(g_late_file, "theirs, at the last moment");
}

TEST_F(ChangedMaps, AVersionWrittenAsOursGoesInIsKept) {
    open();
    g_late_file = maps() / "m4.trellune";
    write_file(g_late_file, "the page's text");
    ASSERT_TRUE(read("m4", "", true).ok);
    g_real_calls = fs_calls();
    g_late_written = false;
    fs_calls().renameat = [](int a, const char* b, int c, const char* d) {
        write_late();
        return g_real_calls.renameat(a, b, c, d);
    };
    fs_calls().renameat2 = [](int a, const char* b, int c, const char* d, unsigned flags) {
        write_late();
        return g_real_calls.renameat2(a, b, c, d, flags);
    };
    const Json answer = save("m4", "", "ours");
    fs_calls() = g_real_calls;
    ASSERT_TRUE(g_late_written);
    ASSERT_TRUE(answer["kept"].is_string()) << answer.dump();
    EXPECT_EQ(read_all(maps() / (answer["kept"].get<std::string>() + ".trellune")), "theirs, at the last moment");
    EXPECT_EQ(read_all(g_late_file), "ours");
}

}  // namespace
}  // namespace trellune
