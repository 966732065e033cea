// Durable whole-file writes: a temporary file beside the target, flushed, renamed over it, and the
// folder flushed, so a reader sees the old or the new file and never a part of one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "src/common/byte_source.hpp"

namespace trellune {

// An operating-system failure or an invalid-input failure, with the text the page shows.
struct IoError {
    enum class Kind { Os, InvalidInput, NotFound, AlreadyExists, Other };
    Kind kind = Kind::Other;
    int os_errno = 0;
    std::string message;
};

// "{description} (os error {number})"
IoError os_error(int err);

// Whether a write waits for the drive: a library file must survive a power loss once answered; a
// file rewritten many times a second from the main thread (the window's geometry while it moves)
// only needs to be whole. `FileOnly` flushes the file but not its folder entry (small state files
// that a lost rename merely leaves at their previous content).
enum class Flush { Durable, FileOnly, None };

// Looks at each piece of the bytes before it is written, then once more with `last` set (and no
// bytes) before the file takes the target's name: an error refuses the bytes, the target is left as
// it was and the temporary file removed. Checking while writing reads a large body only once.
using PieceCheck = std::function<std::optional<IoError>(std::string_view piece, bool last)>;

// Puts the flushed and closed temporary file `tmp` in the target's place `name` inside `dir_fd`,
// instead of the one rename that replaces the target; `written` is the temporary file's status once
// its bytes are flushed. On an error the write removes the temporary file, unless the callee set
// `tmp_taken` because that name no longer holds our bytes.
using PlaceFile = std::function<std::optional<IoError>(int dir_fd, const std::string& tmp, const std::string& name,
                                                       const struct stat& written, bool& tmp_taken)>;

// Writes `bytes` to `path` atomically. Fails with "no folder" / "no file name" for paths without
// a folder or a file name, or with the operating system's error; the temporary file never remains.
// The folder is opened before anything is created, so a folder that cannot be opened leaves the
// target untouched; only a failed flush of the folder after the rename reports an error while the
// target already holds the new bytes.
std::optional<IoError> write_atomic(const std::filesystem::path& path, const ByteSource& bytes,
                                    Flush flush = Flush::Durable);

// The same inside an open folder: `name` must be one plain file name. The temporary file is created
// exclusively and never through a symbolic link, and the rename replaces an entry, never writes
// through it, so a link at the target's name cannot lead the bytes elsewhere.
std::optional<IoError> write_atomic_at(int dir_fd, const std::string& name, const ByteSource& bytes,
                                       Flush flush = Flush::Durable, const PieceCheck& check = {},
                                       const PlaceFile& place = {});

// The same with the caller's temporary name `tmp_name` (one plain name in the same folder), for
// files whose temporary names follow a convention of their own.
std::optional<IoError> write_atomic_named(int dir_fd, const std::string& name, const std::string& tmp_name,
                                          const ByteSource& bytes, Flush flush, const PieceCheck& check = {},
                                          const PlaceFile& place = {});

// Flushes the folder holding `path` (not `path` itself). Never fails.
void full_fsync(const std::filesystem::path& path);

// Flushes an open folder, retrying while interrupted. Never fails.
void sync_dir(int dir_fd);

// The system calls of the write path, replaceable so tests can make each one fail in turn. The
// library also opens its folders through `openat`, so a failing folder open can be provoked too.
struct FsCalls {
    int (*open)(const char* path, int flags, mode_t mode);                  // the folder of a path
    int (*openat)(int dir_fd, const char* name, int flags, mode_t mode);    // temporary files, library folders
    ssize_t (*write)(int fd, const void* buf, size_t count);
    int (*fsync)(int fd);                                                   // files and folders
    int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
    // renameat2: an exchange of two entries, or a rename that never replaces one.
    int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
    int (*close)(int fd);
};
FsCalls& fs_calls();

}  // namespace trellune
