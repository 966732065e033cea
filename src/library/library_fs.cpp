/*
 * Gives descriptor-relative access to the library folder: the root with its Maps and Trash
 * folders, Trash/Folders, and any folder path below Maps. Folders below the root are opened one
 * name at a time with O_NOFOLLOW, so a link there is never entered, and Fd closes each descriptor
 * it owns. Listing runs through for_each_entry, on which read_dir_sorted, unique_entry_name and
 * remove_tree_at build, and walk_tree visits a tree depth-first for find_in_tree and
 * folder_height. Renames go through rename_no_replace, which never overwrites an entry.
 */
#include "library_fs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace trellune::library {
namespace fs = std::filesystem;
namespace {

// O_DIRECTORY refuses anything but a folder and O_NOFOLLOW refuses a link as the last name, so a
// descriptor opened with these flags is a real folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

IoError not_found(std::string message) { return IoError{IoError::Kind::NotFound, 0, std::move(message)}; }

struct DirCloser {
    void operator()(DIR* d) const { if (d) ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// A stream over an open folder from its first entry; the caller's descriptor stays its own.
Result<DirPtr> open_stream(int dir) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // used and the caller's descriptor stays open.
    int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return os_error(errno);
    DirPtr d(::fdopendir(copy));
    if (!d) {
        // errno is saved before close can change it; the duplicate is closed here because no
        // stream took it.
        int err = errno;
        ::close(copy);
        return os_error(err);
    }
    ::rewinddir(d.get());  // the copy shares its position with the original descriptor
    return d;
}

// Every entry name but "." and "..", with its type from the folder entry when the file system gives it.
template <class F>
std::optional<IoError> for_each_entry(int dir, F&& f) {
    auto stream = open_stream(dir);
    if (!stream) return stream.error();
    while (true) {
        // readdir answers null both at the end and on error; only a nonzero errno tells them
        // apart.
        errno = 0;
        struct dirent* e = ::readdir(stream->get());
        if (!e) {
            if (errno != 0) return os_error(errno);
            return std::nullopt;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // The first error from the callback ends the listing and is answered as is.
        if (auto err = f(name, e->d_type)) return err;
    }
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
    // A move onto itself leaves the descriptor open; otherwise the old one is closed first and the
    // source is left at -1 so its destructor closes nothing.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Result<Fd> open_folder_at(int dir, const std::string& name) {
    int fd = fs_calls().openat(dir, name.c_str(), kFolderFlags, 0);
    if (fd < 0) return os_error(errno);
    return Fd(fd);
}

Result<Fd> ensure_folder_at(int dir, const std::string& name) {
    // An existing entry is accepted and then opened with the folder flags; if that fails because
    // the entry is a link, the error says so, otherwise the open error is answered.
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return os_error(errno);
    auto fd = open_folder_at(dir, name);
    if (!fd) {
        if (auto st = stat_at(dir, name); st && S_ISLNK(st->st_mode)) {
            return IoError{IoError::Kind::InvalidInput, 0, quoted_form(name) + " is a link"};
        }
    }
    return fd;
}

Result<struct stat> stat_entry(int dir, const std::string& name) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
    return st;
}

std::optional<struct stat> stat_at(int dir, const std::string& name) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

bool is_folder_at(int dir, const std::string& name) {
    auto st = stat_at(dir, name);
    return st && S_ISDIR(st->st_mode);
}

// Device and inode together name one entry whatever its name, which lets renames and removal
// recognise the same folder.
std::optional<EntryId> entry_id(const struct stat& st) { return EntryId{st.st_dev, st.st_ino}; }

Result<Fd> Library::open_root(bool create) const {
    if (create) {
        std::error_code ec;
        fs::create_directories(root_, ec);
        if (ec) return os_error(ec.value());
    }
    int fd = fs_calls().open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return os_error(errno);
    return Fd(fd);
}

Result<Fd> Library::open_maps() const {
    auto root = open_root(false);
    // A missing root and a missing Maps both answer the same NotFound "no library"; the system
    // error is not passed on.
    if (!root) return not_found("no library");
    auto maps = open_folder_at(root->get(), "Maps");
    if (!maps) return not_found("no library");
    return maps;
}

Result<Fd> Library::open_trash() const {
    auto root = open_root(false);
    if (!root) return not_found("no Trash");
    auto trash = open_folder_at(root->get(), "Trash");
    if (!trash) return not_found("no Trash");
    return trash;
}

Result<Fd> Library::resolve_folder(std::string_view dir) const {
    auto parts = split_folder_path(dir);
    if (!parts) return parts.error();
    // Each part is opened from Maps in turn with the folder flags, so no link on the way is
    // followed; any part that fails gives NotFound for the whole path.
    auto cur = open_maps();
    if (!cur) return cur;
    for (const std::string& part : *parts) {
        auto next = open_folder_at(cur->get(), part);
        if (!next) return not_found("no folder " + quoted_form(dir));
        cur = std::move(next);
    }
    return cur;
}

Result<Fd> Library::create_folder_path(std::string_view dir) const {
    auto parts = split_folder_path(dir);
    if (!parts) return parts.error();
    auto root = open_root(true);
    if (!root) return root;
    auto cur = ensure_folder_at(root->get(), "Maps");
    if (!cur) return cur;
    for (const std::string& part : *parts) {
        bool existed = false;
        // existed marks an entry already there; if it then cannot be opened as a folder it is a
        // file or a link, and the answer says the path is not a folder.
        if (::mkdirat(cur->get(), part.c_str(), 0777) != 0) {
            if (errno != EEXIST) return os_error(errno);
            existed = true;
        }
        auto next = open_folder_at(cur->get(), part);
        if (!next) {
            if (existed) return IoError{IoError::Kind::InvalidInput, 0, quoted_form(dir) + " is not a folder"};
            return next;
        }
        cur = std::move(next);
    }
    return cur;
}

bool Library::find_map(std::string_view id) const {
    // Searches the whole Maps tree, the top of Trash and the whole Trash/Folders tree; in the
    // trees only a regular file counts, at the top of Trash any entry does.
    const std::string name = map_file_name(id);
    if (auto maps = open_maps(); maps && find_in_tree(maps->get(), name)) return true;
    auto trash = open_trash();
    if (!trash) return false;
    if (stat_at(trash->get(), name)) return true;
    auto folders = open_folder_at(trash->get(), "Folders");
    return folders && find_in_tree(folders->get(), name);
}

std::optional<IoError> each_entry(int dir, const std::function<std::optional<IoError>(std::string_view, unsigned char)>& f) {
    return for_each_entry(dir, f);
}

Result<std::vector<Entry>> read_dir_sorted(int dir) {
    std::vector<Entry> out;
    auto err = for_each_entry(dir, [&](std::string_view name, unsigned char d_type) -> std::optional<IoError> {
        // Hidden names, names that are not UTF-8 and links are left out; readdir never yields an
        // empty name, so front() always has a character to test.
        if (name.front() == '.' || !is_utf8(name)) return std::nullopt;
        Entry::Type type;
        // With DT_UNKNOWN the type is read by fstatat without following links, and a failure there
        // ends the listing with that error.
        if (d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
            if (S_ISLNK(st.st_mode)) return std::nullopt;
            type = S_ISDIR(st.st_mode) ? Entry::Type::Folder : S_ISREG(st.st_mode) ? Entry::Type::File : Entry::Type::Other;
        } else {
            if (d_type == DT_LNK) return std::nullopt;
            type = d_type == DT_DIR ? Entry::Type::Folder : d_type == DT_REG ? Entry::Type::File : Entry::Type::Other;
        }
        out.push_back(Entry{std::string(name), type});
        return std::nullopt;
    });
    if (err) return *err;
    // Sorted by bytes, so "B" comes before "a" and upper-case names come first.
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

std::string unique_entry_name(int dir, const std::string& name, std::optional<EntryId> excluded) {
    struct Other {
        std::string lower;
        std::optional<EntryId> id;  // none: its status could not be read, so it counts as another entry
    };
    std::vector<Other> others;
    // All entries, hidden ones too, are read once with their lower-cased names and ids; listed is
    // false if the listing failed, and then only the exact-name check applies.
    bool listed = !for_each_entry(dir, [&](std::string_view entry, unsigned char) -> std::optional<IoError> {
        if (!is_utf8(entry)) return std::nullopt;
        auto st = stat_at(dir, std::string(entry));
        others.push_back(Other{lower_case(entry), st ? entry_id(*st) : std::nullopt});
        return std::nullopt;
    });
    auto is_excluded = [&](const std::optional<EntryId>& id) { return excluded && id && *id == *excluded; };

    for (uint32_t n = 1;; ++n) {
        std::string candidate = name;
        if (n > 1) {
            const std::string suffix = " " + std::to_string(n);
            // Candidates are "name", "name 2", "name 3" and on, the name cut so name and suffix
            // fit kMaxNameBytes; with "Notes" and "notes 2" present, "Notes" and "Notes 2" are
            // taken, so the answer is "Notes 3".
            candidate = std::string(cut_at_char(name, kMaxNameBytes - suffix.size())) + suffix;
        }
        bool taken = false;
        // Taken means an entry of exactly that name exists or any listed entry matches it in lower
        // case, unless that entry is the excluded one.
        if (auto st = stat_at(dir, candidate)) taken = !is_excluded(entry_id(*st));
        if (!taken && listed) {
            const std::string lower = lower_case(candidate);
            taken = std::any_of(others.begin(), others.end(),
                                [&](const Other& o) { return o.lower == lower && !is_excluded(o.id); });
        }
        // At UINT32_MAX the search stops and answers that candidate even if taken.
        if (!taken || n == UINT32_MAX) return candidate;
    }
}

std::optional<IoError> rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    // RENAME_NOREPLACE makes the check and the rename one step: an entry at the target gives
    // EEXIST instead of being replaced. Both folders are synced afterwards.
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) != 0) return os_error(errno);
    sync_dir(from_dir);
    sync_dir(to_dir);
    return std::nullopt;
}

bool find_in_tree(int dir, const std::string& file_name) {
    // walk_tree takes the Fd and closes it, so the walk runs on a duplicate and the caller's
    // descriptor stays open.
    int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    bool found = false;
    walk_tree(
        Fd(copy), true, [](const std::string&) { return true; },
        [&](const WalkStep& step) {
            auto st = stat_at(step.dir, file_name);
            found = st && S_ISREG(st->st_mode);
            // Returning false ends the walk at the first folder that holds a regular file of that
            // name.
            return !found;
        });
    return found;
}

int folder_height(int dir) {
    int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return 0;
    int height = 0;
    walk_tree(
        Fd(copy), true, [](const std::string& name) { return !check_folder_name(name); },
        [&](const WalkStep& step) {
            height = std::max(height, step.depth);
            return true;
        });
    return height;
}

double modified_millis(const struct timespec& t) {
    int64_t sec = t.tv_sec;
    int64_t nsec = t.tv_nsec;
    // A negative nanosecond part borrows one second: tv_sec 5 with tv_nsec -250000000 becomes 4 s
    // and 750000000 ns, giving 4750 ms.
    if (nsec < 0) {
        sec -= 1;
        nsec += 1000000000;
    }
    // Times before 1970 give 0; nanoseconds are cut to whole milliseconds, so 1999999 ns adds 1
    // ms.
    if (nsec < 0 || nsec >= 1000000000 || sec < 0) return 0;
    return static_cast<double>(sec) * 1000.0 + static_cast<double>(nsec / 1000000);
}

// Removes the folder name inside dir and all it holds without recursion: the stack keeps one Level
// per open folder from name down to the current one. Each folder loses its files as it is opened,
// its sub-folders are then emptied last-listed first, and an emptied folder is removed from its
// parent.
std::optional<IoError> remove_tree_at(int dir, const std::string& name) {
    struct Level {
        std::string name;                  // its name inside the level above
        EntryId id;                        // checked when climbing back through ".."
        std::vector<std::string> folders;  // sub-folders still to empty
    };
    // Removes every entry of an open folder but its sub-folders, which are collected.
    auto clear_files = [](int fd, std::vector<std::string>& folders) -> std::optional<IoError> {
        std::vector<std::pair<std::string, bool>> names;
        auto err = for_each_entry(fd, [&](std::string_view entry, unsigned char d_type) -> std::optional<IoError> {
            // A link, even to a folder, is not DT_DIR and is unlinked like a file, never entered.
            bool folder = d_type == DT_DIR;
            if (d_type == DT_UNKNOWN) {
                auto st = stat_at(fd, std::string(entry));
                folder = st && S_ISDIR(st->st_mode);
            }
            names.emplace_back(std::string(entry), folder);
            return std::nullopt;
        });
        if (err) return err;
        for (auto& [entry, folder] : names) {
            if (folder) {
                folders.push_back(std::move(entry));
            } else if (::unlinkat(fd, entry.c_str(), 0) != 0 && errno != ENOENT) {
                return os_error(errno);
            }
        }
        return std::nullopt;
    };
    auto open_level = [&](int parent, const std::string& entry, std::vector<Level>& stack) -> Result<Fd> {
        auto fd = open_folder_at(parent, entry);
        if (!fd) return fd;
        struct stat st;
        if (::fstat(fd->get(), &st) != 0) return os_error(errno);
        // The id comes from the opened descriptor, so it belongs to the folder actually entered.
        Level level{entry, *entry_id(st), {}};
        if (auto err = clear_files(fd->get(), level.folders)) return *err;
        stack.push_back(std::move(level));
        return fd;
    };

    std::vector<Level> stack;
    auto cur = open_level(dir, name, stack);
    if (!cur) return cur.error();
    while (true) {
        Level& top = stack.back();
        if (!top.folders.empty()) {
            std::string next = std::move(top.folders.back());
            top.folders.pop_back();
            auto child = open_level(cur->get(), next, stack);
            if (!child) return child.error();
            cur = std::move(child);
            continue;
        }
        if (stack.size() == 1) {
            // The top folder's descriptor is closed before the folder itself is removed from dir.
            cur = Fd();
            if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return os_error(errno);
            return std::nullopt;
        }
        // Climb back; the folder above must still be the one we came from, so a tree moved meanwhile
        // never leads the removal elsewhere.
        auto up = open_folder_at(cur->get(), "..");
        if (!up) return up.error();
        struct stat st;
        if (::fstat(up->get(), &st) != 0) return os_error(errno);
        if (!(*entry_id(st) == stack[stack.size() - 2].id)) return os_error(ESTALE);
        std::string done = std::move(top.name);
        stack.pop_back();
        cur = std::move(up);
        // The emptied child is removed by its name only after climbing into the folder above it.
        if (::unlinkat(cur->get(), done.c_str(), AT_REMOVEDIR) != 0) return os_error(errno);
    }
}

Result<std::string> read_file_at(int dir, const std::string& name, const std::string& not_file, struct stat* opened) {
    // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO from blocking the open; the type is
    // checked on the opened descriptor, so the file read is the one checked.
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return os_error(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    // A pipe or device would block a worker or read without end.
    if (!S_ISREG(st.st_mode)) return IoError{IoError::Kind::InvalidInput, 0, not_file};
    if (opened) *opened = st;
    std::string out;
    // st_size only sizes the buffer; reading goes on in 64 KiB pieces until read answers 0,
    // retrying on EINTR, so a file that grew meanwhile is read to its end.
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Visits start with rel "" at depth 0, then the sub-folders enter accepts, depth-first and in name
// order, each with its path relative to start; visit answering false stops the walk without error,
// and folders at kMaxDepth are shown but not entered.
std::optional<IoError> walk_tree(Fd start, bool skip_unreadable, const std::function<bool(const std::string&)>& enter,
                                 const std::function<bool(const WalkStep&)>& visit) {
    struct Pending {
        std::shared_ptr<Fd> parent;  // shared by siblings, so at most one open folder per level
        std::string name;
        std::string rel;
        int depth;
    };
    std::vector<Pending> stack;
    // Lists one folder, shows it to `visit` and queues its sub-folders; false when the walk stops.
    auto process = [&](Fd dir, const std::string& rel, int depth) -> Result<bool> {
        auto entries = read_dir_sorted(dir.get());
        if (!entries) {
            // With skip_unreadable a folder that cannot be listed, the start folder included, is
            // passed over; otherwise its error ends the walk.
            if (skip_unreadable) return true;
            return entries.error();
        }
        if (!visit(WalkStep{dir.get(), rel, depth, *entries})) return false;
        if (depth >= kMaxDepth) return true;
        auto shared = std::make_shared<Fd>(std::move(dir));
        // Pushed in reverse so the stack pops siblings in ascending name order.
        for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
            if (it->type == Entry::Type::Folder && enter(it->name)) {
                stack.push_back(Pending{shared, it->name, join_folder_path(rel, it->name), depth + 1});
            }
        }
        return true;
    };

    auto first = process(std::move(start), "", 0);
    if (!first) return first.error();
    if (!*first) return std::nullopt;
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        auto fd = open_folder_at(next.parent->get(), next.name);
        // Dropping this share right after the open closes the parent descriptor once its last
        // queued child is opened.
        next.parent.reset();
        if (!fd) {
            if (skip_unreadable) continue;
            return fd.error();
        }
        auto more = process(std::move(*fd), next.rel, next.depth);
        if (!more) return more.error();
        if (!*more) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace trellune::library
