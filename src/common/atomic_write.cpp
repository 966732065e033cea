/*
 * Implements the atomic write path. write_atomic splits a path into folder and name and opens the
 * folder; write_atomic_at makes a temporary name; write_atomic_named creates that file exclusively
 * and streams the ByteSource into it, passing each piece through an optional PieceCheck. It then
 * flushes and closes the file and renames it over the target, or hands it to a PlaceFile. Every
 * system call goes through the replaceable FsCalls table, and OwnedFd closes descriptors on each
 * return. Any failure before the rename unlinks the temporary file.
 */
#include "atomic_write.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "src/common/glib_ptr.hpp"
#include "src/common/utf8.hpp"

namespace trellune {
namespace fs = std::filesystem;
namespace {

// ::open and ::openat take variable arguments, so these wrappers give them the fixed signature the
// FsCalls pointers need.
int real_open(const char* p, int f, mode_t m) { return ::open(p, f, m); }
int real_openat(int d, const char* p, int f, mode_t m) { return ::openat(d, p, f, m); }

// renameat2 is called through syscall by its number.
int real_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

FsCalls g_calls{real_open, real_openat, ::write, ::fsync, ::renameat, real_renameat2, ::close};

// The drive-level flush; on Linux fsync reaches the device, so it stands for F_FULLFSYNC.
int flush_fd(int fd) {
    int r;
    // Retries only while interrupted; any other failure returns with errno set for the caller's
    // os_error.
    do { r = fs_calls().fsync(fd); } while (r != 0 && errno == EINTR);
    return r;
}

// A descriptor opened through the replaceable calls, closed once.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { close(); }
    int get() const { return fd_; }
    // Resets fd_ to -1 so the destructor never closes twice, and returns the close result so a
    // failing close can be reported.
    int close() {
        int r = 0;
        if (fd_ >= 0) r = fs_calls().close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// The parts of a path as the page means them: repeated separators and "." parts do not count.
struct SplitPath {
    bool absolute = false;
    std::vector<std::string> parts;
};

// "/a//./b" gives absolute with parts a and b, and "" gives no parts. The loop runs until start
// passes the end, so the last part is taken even without a trailing slash.
SplitPath split_path(const std::string& text) {
    SplitPath out;
    out.absolute = !text.empty() && text.front() == '/';
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part != ".") out.parts.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

// The folder holding the last part ("." for a bare relative name).
std::string parent_folder(const SplitPath& split) {
    // "/a/b" gives "/a", "/b" gives "/", and "x/y" gives "x".
    std::string folder = split.absolute ? "/" : "";
    for (size_t i = 0; i + 1 < split.parts.size(); ++i) {
        if (i > 0) folder += '/';
        folder += split.parts[i];
    }
    return folder.empty() ? "." : folder;
}

}  // namespace

FsCalls& fs_calls() { return g_calls; }

IoError os_error(int err) {
    char buf[256];
    // The GNU form of strerror_r returns a text pointer that is not always buf. ENOENT becomes
    // NotFound with "No such file or directory (os error 2)".
    const char* text = strerror_r(err, buf, sizeof buf);
    IoError e;
    e.kind = err == ENOENT ? IoError::Kind::NotFound : err == EEXIST ? IoError::Kind::AlreadyExists : IoError::Kind::Os;
    e.os_errno = err;
    e.message = std::string(text) + " (os error " + std::to_string(err) + ")";
    return e;
}

std::optional<IoError> write_atomic(const fs::path& path, const ByteSource& bytes, Flush flush) {
    const std::string text = path.string();
    SplitPath split = split_path(text);
    // "." alone has a folder (the current one) but no file name; "/" and "" have no folder.
    if (split.parts.empty() && !split.absolute && !text.empty()) {
        return IoError{IoError::Kind::InvalidInput, 0, "no file name"};
    }
    // A bare relative name has no folder of its own; it is refused rather than written to
    // whatever the current folder happens to be.
    if (split.parts.empty() || (!split.absolute && split.parts.size() == 1)) {
        return IoError{IoError::Kind::InvalidInput, 0, "no folder"};
    }
    const std::string name = split.parts.back();
    // A path ending in ".." names a folder, not a file.
    if (name == "..") return IoError{IoError::Kind::InvalidInput, 0, "no file name"};

    OwnedFd dir(fs_calls().open(parent_folder(split).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.get() < 0) return os_error(errno);
    return write_atomic_at(dir.get(), name, bytes, flush);
}

std::optional<IoError> write_atomic_at(int dir_fd, const std::string& name, const ByteSource& bytes, Flush flush,
                                       const PieceCheck& check, const PlaceFile& place) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return IoError{IoError::Kind::InvalidInput, 0, "no file name"};
    }
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    // The temporary name is "." + name + "." + process id + "-" + nanoseconds within the current
    // second + ".tmp". For lib.json, process 4242 and 17 ns this gives ".lib.json.4242-17.tmp". A
    // clock before the epoch gives 0.
    long long nanos = since.count() < 0 ? 0 : duration_cast<nanoseconds>(since).count() % 1000000000LL;
    const std::string tmp =
        "." + utf8_lossy(name) + "." + std::to_string(::getpid()) + "-" + std::to_string(nanos) + ".tmp";
    return write_atomic_named(dir_fd, name, tmp, bytes, flush, check, place);
}

std::optional<IoError> write_atomic_named(int dir_fd, const std::string& name, const std::string& tmp,
                                          const ByteSource& bytes, Flush flush, const PieceCheck& check,
                                          const PlaceFile& place) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || tmp.empty() ||
        tmp == "." || tmp == ".." || tmp.find('/') != std::string::npos) {
        return IoError{IoError::Kind::InvalidInput, 0, "no file name"};
    }
    FsCalls& sys = fs_calls();
    // O_EXCL never follows a link at the temporary name; O_NOFOLLOW says so explicitly.
    OwnedFd file(sys.openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) return os_error(errno);

    // Closes before unlinking and turns the error into the function's result.
    auto fail = [&](IoError e) {
        file.close();
        ::unlinkat(dir_fd, tmp.c_str(), 0);
        return std::optional<IoError>(std::move(e));
    };

    std::optional<IoError> write_error;
    auto read_error = bytes.each_piece([&](std::string_view piece) {
        // The check runs before a piece is written, so refused bytes never reach the file.
        if (check && (write_error = check(piece, false))) return false;
        const char* p = piece.data();
        size_t left = piece.size();
        while (left > 0) {
            ssize_t n = sys.write(file.get(), p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                write_error = os_error(errno);
                return false;
            }
            // A write that takes no bytes would loop forever, so it fails instead.
            if (n == 0) {
                write_error = IoError{IoError::Kind::Other, 0, "failed to write whole buffer"};
                return false;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        return true;
    });
    // A write or check error wins over a read error, because returning false also stops the
    // reading.
    if (write_error) return fail(std::move(*write_error));
    if (read_error) return fail(IoError{IoError::Kind::Other, 0, std::move(*read_error)});
    if (check) {
        if (auto refused = check({}, true)) return fail(std::move(*refused));
    }
    if (flush != Flush::None && flush_fd(file.get()) != 0) return fail(os_error(errno));
    struct stat written {};
    // The status is taken after the flush, and only when a PlaceFile will use it.
    if (place && ::fstat(file.get(), &written) != 0) return fail(os_error(errno));
    // A failing close counts as a failed write, before the temporary file takes the target's name.
    if (file.close() != 0) return fail(os_error(errno));
    if (place) {
        bool tmp_taken = false;
        // When the callee set tmp_taken, the temporary name no longer holds this file, so it is
        // not unlinked.
        if (auto err = place(dir_fd, tmp, name, written, tmp_taken)) return tmp_taken ? err : fail(std::move(*err));
    } else if (sys.renameat(dir_fd, tmp.c_str(), dir_fd, name.c_str()) != 0) {
        return fail(os_error(errno));
    }
    // The temporary name is gone now; removing it again could only hit someone else's file.
    if (flush == Flush::Durable && flush_fd(dir_fd) != 0) return os_error(errno);
    return std::nullopt;
}

void sync_dir(int dir_fd) { flush_fd(dir_fd); }

void full_fsync(const fs::path& path) {
    SplitPath split = split_path(path.string());
    if (split.parts.empty() || split.parts.back() == "..") return;
    OwnedFd dir(fs_calls().open(parent_folder(split).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.get() < 0) return;
    flush_fd(dir.get());
}

}  // namespace trellune
