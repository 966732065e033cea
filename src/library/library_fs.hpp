// The library on disk, reached only through open folder descriptors: every folder below the library
// root is opened without following a symbolic link, and every file operation names one plain entry
// of such a folder. A link placed anywhere inside the library therefore never leads a read, write,
// move or removal outside it (the root itself may be a link: that is where the user keeps it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "src/library/library_names.hpp"

namespace trellune::library {

// An open descriptor, closed once.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

struct Entry {
    enum class Type { File, Folder, Other };
    std::string name;
    Type type;
};

// Identifies one entry across names (a folder being renamed never collides with itself).
struct EntryId {
    dev_t dev;
    ino_t ino;
    bool operator==(const EntryId&) const = default;
};

// The library root and the entries directly inside it.
class Library {
public:
    explicit Library(std::filesystem::path root) : root_(std::move(root)) {}
    const std::filesystem::path& root() const { return root_; }

    // The root, created with its ancestors when `create` is set. "Maps", "Trash" and "Trash"/"Folders"
    // are created with ensure_folder_at, so none of them is ever used through a link.
    Result<Fd> open_root(bool create) const;
    // "Maps": "no library" unless it is a folder (not a link).
    Result<Fd> open_maps() const;
    // "Trash": "no Trash" unless it is a folder (not a link).
    Result<Fd> open_trash() const;

    // The existing folder a folder path names: "no library", "no folder {dir}" or a name error.
    Result<Fd> resolve_folder(std::string_view dir) const;
    // The folder a folder path names, created where missing: "{dir} is not a folder" when a part is
    // anything but a folder.
    Result<Fd> create_folder_path(std::string_view dir) const;

    // Whether "{id}.trellune" lies anywhere: the Maps tree, directly in Trash (any kind of entry), or
    // inside a trashed folder.
    bool find_map(std::string_view id) const;

private:
    std::filesystem::path root_;
};

// Opens one folder entry of `dir` without following a link (the error is the system's).
Result<Fd> open_folder_at(int dir, const std::string& name);
// Creates one folder entry (0777) unless it exists, then opens it as open_folder_at does; an
// existing link fails with "{name} is a link".
Result<Fd> ensure_folder_at(int dir, const std::string& name);
// The status of one entry, not following a link.
Result<struct stat> stat_entry(int dir, const std::string& name);
std::optional<struct stat> stat_at(int dir, const std::string& name);
bool is_folder_at(int dir, const std::string& name);
std::optional<EntryId> entry_id(const struct stat& st);

// Every entry of the folder, dot names included, with the type the folder gives (DT_UNKNOWN when it
// gives none), in the folder's own order; `f` answering an error stops the listing with it.
std::optional<IoError> each_entry(int dir, const std::function<std::optional<IoError>(std::string_view name, unsigned char d_type)>& f);

// The folder's visible entries (no dot names, no names that are not UTF-8, no links) by byte order.
Result<std::vector<Entry>> read_dir_sorted(int dir);

// A name that no other entry of the folder uses: name, "name 2", "name 3", ... compared exactly and
// by Unicode lower-case form; `excluded` never collides. The name is cut at a character boundary
// before its suffix where needed, so every candidate stays within kMaxNameBytes.
std::string unique_entry_name(int dir, const std::string& name, std::optional<EntryId> excluded);

// Moves an entry without ever replacing one (the system's error 17 when the target exists), then
// flushes both folders.
std::optional<IoError> rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to);

// Whether a regular file of that name lies in the tree, at most 32 levels below `dir`.
bool find_in_tree(int dir, const std::string& file_name);

// Milliseconds since 1970, rounded down; 0 before 1970 or for an out-of-range nanosecond part.
double modified_millis(const struct timespec& t);

// How many levels of sub-folders lie below an open folder, counting only folders the listing enters
// (0 for a folder without any), read at most kMaxDepth levels down.
int folder_height(int dir);

// Removes one folder entry with everything inside it; links inside are removed, never followed.
// Iterative and with one folder open at a time, so any depth works.
std::optional<IoError> remove_tree_at(int dir, const std::string& name);

// Reads a whole regular file of `dir` without following a link. Not a regular file: `not_file`
// (a folder gives the system's "Is a directory"). `opened`, when given, receives the file's status
// as it was opened, before any byte was read.
Result<std::string> read_file_at(int dir, const std::string& name, const std::string& not_file,
                                 struct stat* opened = nullptr);

// Pre-order walk of a folder tree, each folder listed once, at most `max_depth` levels below the
// start (deeper folders are not entered). `enter` decides which sub-folders are walked; `visit`
// sees each folder's entries (its path relative to the start, "" for the start itself). A folder
// that cannot be opened or listed is the walk's error, or is skipped when `skip_unreadable`.
struct WalkStep {
    int dir;
    const std::string& rel;
    int depth;
    const std::vector<Entry>& entries;
};
std::optional<IoError> walk_tree(Fd start, bool skip_unreadable, const std::function<bool(const std::string&)>& enter,
                                 const std::function<bool(const WalkStep&)>& visit);

}  // namespace trellune::library
