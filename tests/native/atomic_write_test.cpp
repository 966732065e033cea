// The atomic write: its edge cases, and every system call of its path made to fail in turn.
#include <cerrno>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "src/common/atomic_write.hpp"
#include "tests/native/library_fixture.hpp"

namespace trellune::testing {
namespace {

std::string message(const std::optional<IoError>& e) { return e ? e->message : "ok"; }

// Names in a folder that look like temporary files of the atomic write.
std::vector<std::string> leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.front() == '.' && name.ends_with(".tmp")) out.push_back(name);
    }
    return out;
}

TEST(AtomicWrite, EdgeCases) {
    TempDir dir;
    const auto target = dir.path() / "doc.txt";
    EXPECT_EQ(message(write_atomic(target, "")), "ok");
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
    EXPECT_EQ(message(write_atomic(target, "two")), "ok");
    EXPECT_EQ(read_all(target), "two");
    EXPECT_TRUE(leftovers(dir.path()).empty());

    EXPECT_EQ(message(write_atomic(dir.path() / "missing" / "x", "b")), "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    EXPECT_EQ(message(write_atomic("/", "b")), "no folder");
    EXPECT_EQ(message(write_atomic("", "b")), "no folder");
    EXPECT_EQ(message(write_atomic("bare-name", "b")), "no folder");
    EXPECT_EQ(message(write_atomic(dir.path() / "..", "b")), "no file name");
    EXPECT_EQ(message(write_atomic(".", "b")), "no file name");
    // Separators and "." parts do not count.
    EXPECT_EQ(message(write_atomic(dir.path().string() + "//./doc.txt/", "three")), "ok");
    EXPECT_EQ(read_all(target), "three");

    std::filesystem::create_directories(dir.path() / "folder");
    EXPECT_EQ(message(write_atomic(dir.path() / "folder", "b")), "Is a directory (os error 21)");
    EXPECT_TRUE(leftovers(dir.path()).empty());

    const std::string odd = "bad\xff name";
    EXPECT_EQ(message(write_atomic(dir.path() / odd, "x")), "ok");
    EXPECT_EQ(read_all(dir.path() / odd), "x");
    full_fsync(dir.path() / "nowhere" / "x");  // returns quietly
}

// A link at the target's name is replaced, never written through.
TEST(AtomicWrite, ReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir, other;
    write_file(other.path() / "victim", "keep");
    std::filesystem::create_symlink(other.path() / "victim", dir.path() / "doc");
    EXPECT_EQ(message(write_atomic(dir.path() / "doc", "new")), "ok");
    EXPECT_EQ(read_all(other.path() / "victim"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "doc"));
    EXPECT_EQ(read_all(dir.path() / "doc"), "new");
}

// Fault injection: one kind of call fails (or misbehaves) at its n-th use.
enum class Kind { Open, OpenAt, Write, Fsync, Rename, Close };
struct Fault {
    Kind kind = Kind::Open;
    int nth = 0;
    int seen = 0;
    bool hit = false;
    bool renamed = false;            // a rename succeeded
    bool renamed_before_hit = false;
};
Fault g_fault;

bool strike(Kind k) {
    if (k != g_fault.kind || ++g_fault.seen != g_fault.nth) return false;
    g_fault.hit = true;
    g_fault.renamed_before_hit = g_fault.renamed;
    errno = EIO;
    return true;
}

FsCalls faulty_calls() {
    FsCalls c = fs_calls();
    c.open = [](const char* p, int f, mode_t m) { return strike(Kind::Open) ? -1 : ::open(p, f, m); };
    c.openat = [](int d, const char* p, int f, mode_t m) { return strike(Kind::OpenAt) ? -1 : ::openat(d, p, f, m); };
    c.write = [](int fd, const void* b, size_t n) -> ssize_t { return strike(Kind::Write) ? -1 : ::write(fd, b, n); };
    c.fsync = [](int fd) { return strike(Kind::Fsync) ? -1 : ::fsync(fd); };
    c.renameat = [](int fd1, const char* a, int fd2, const char* b) {
        if (strike(Kind::Rename)) return -1;
        int r = ::renameat(fd1, a, fd2, b);
        if (r == 0) g_fault.renamed = true;
        return r;
    };
    c.renameat2 = [](int fd1, const char* a, int fd2, const char* b, unsigned flags) {
        if (strike(Kind::Rename)) return -1;
        int r = static_cast<int>(::syscall(SYS_renameat2, fd1, a, fd2, b, flags));
        if (r == 0) g_fault.renamed = true;
        return r;
    };
    c.close = [](int fd) {
        int r = ::close(fd);  // the descriptor is gone either way
        return strike(Kind::Close) ? -1 : r;
    };
    return c;
}

class FailingCalls : public LibraryTest {
protected:
    void SetUp() override { saved_ = fs_calls(); }
    void TearDown() override { fs_calls() = saved_; }

    // Makes each call of each kind fail in turn while `attempt` replaces `file`'s old bytes with
    // new ones: a failure before the rename is reported and leaves the old bytes; after the rename
    // the new bytes are whole. No temporary file remains. `reset` runs after the old bytes were put
    // back, with the real calls.
    void fail_each_call(const std::filesystem::path& file, const std::function<std::string()>& attempt,
                        const std::function<void()>& reset = {}) {
        const std::string old_bytes = read_all(file);
        for (Kind kind : {Kind::Open, Kind::OpenAt, Kind::Write, Kind::Fsync, Kind::Rename, Kind::Close}) {
            for (int nth = 1;; ++nth) {
                g_fault = Fault{kind, nth};
                fs_calls() = faulty_calls();
                const std::string result = attempt();
                fs_calls() = saved_;
                const std::string now = read_all(file);
                SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + " call " + std::to_string(nth));
                EXPECT_TRUE(leftovers(file.parent_path()).empty());
                if (!g_fault.hit) {
                    EXPECT_EQ(result, "ok");
                    EXPECT_EQ(now, kNew);
                    write_file(file, old_bytes);
                    if (reset) reset();
                    break;
                }
                ++faults_;
                if (g_fault.renamed_before_hit) {
                    EXPECT_EQ(now, kNew);
                } else {
                    // The system's text, or the library's own when a folder on the way cannot be opened.
                    EXPECT_NE(result, "ok");
                    EXPECT_EQ(now, old_bytes);
                }
                if (kind == Kind::Fsync && g_fault.renamed_before_hit) {
                    EXPECT_EQ(result, "Input/output error (os error 5)");  // the folder flush is reported
                }
                write_file(file, old_bytes);
                if (reset) reset();
            }
        }
    }

    static inline const std::string kNew = std::string(100000, 'n') + "end";
    FsCalls saved_;
    int faults_ = 0;
};

TEST_F(FailingCalls, WriteAtomic) {
    const auto file = data() / "doc.txt";
    write_file(file, "old bytes");
    fail_each_call(file, [&] {
        auto err = write_atomic(file, kNew);
        if (err && !g_fault.renamed_before_hit) {
            EXPECT_EQ(err->message, "Input/output error (os error 5)");
        }
        return message(err);
    });
    EXPECT_GE(faults_, 6);
}

TEST_F(FailingCalls, LibraryWrite) {
    std::filesystem::create_directories(maps() / "a" / "b");
    const auto file = maps() / "a" / "b" / "k.trellune";
    write_file(file, "{\"old\":true}");
    // The old bytes are put back as the page would have read them, so the next write replaces them
    // as the page's own version: through the exchange that keeps another program's version.
    const auto read_as_base = [&] {
        Call c;
        c.name = "library_read";
        c.args = {{"id", "k"}, {"dir", "a/b"}};
        c.headers["base"] = "1";
        ASSERT_TRUE(library::run_command(data(), c).ok);
    };
    read_as_base();
    fail_each_call(
        file,
        [&] {
            std::string r = write("k", "a%2Fb", kNew);
            return r.starts_with("error: ") ? r.substr(7) : r;
        },
        read_as_base);
    EXPECT_GE(faults_, 8);  // the folder opens on the way count too
    // No other version was ever kept: only the page wrote.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(maps() / "a" / "b"), {}), 1);
}

TEST_F(FailingCalls, LibraryWriteIndex) {
    std::filesystem::create_directories(lib());
    const auto file = lib() / "library.json";
    write_file(file, "{}");
    fail_each_call(file, [&] {
        Reply r = call("library_write_index", {{"text", kNew}});
        return r.ok ? std::string("ok") : r.value.get<std::string>();
    });
}

TEST_F(FailingCalls, WritesThatStallOrComeInPieces) {
    const auto file = data() / "doc.txt";
    write_file(file, "old");
    fs_calls().write = [](int, const void*, size_t) -> ssize_t { return 0; };
    EXPECT_EQ(message(write_atomic(file, "new")), "failed to write whole buffer");
    EXPECT_EQ(read_all(file), "old");
    fs_calls().write = [](int fd, const void* b, size_t n) -> ssize_t {
        static int calls = 0;
        if (++calls % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, b, std::min<size_t>(n, 7));
    };
    fs_calls().fsync = [](int fd) {
        static int calls = 0;
        if (++calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return ::fsync(fd);
    };
    EXPECT_EQ(message(write_atomic(file, kNew)), "ok");
    EXPECT_EQ(read_all(file), kNew);
    EXPECT_TRUE(leftovers(data()).empty());
}

}  // namespace
}  // namespace trellune::testing
