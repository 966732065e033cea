#include "map_commands.hpp"

#include <cerrno>
#include <map>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

namespace trellune::library {
namespace {

IoError error(IoError::Kind kind, std::string message) { return IoError{kind, 0, std::move(message)}; }

// A file's version as cheaply told apart: another program that saves the file either replaces it
// (another inode) or rewrites it (another modification time, mostly another size).
struct Version {
    dev_t dev;
    ino_t ino;
    off_t size;
    time_t sec;
    long nsec;
    bool operator==(const Version&) const = default;
};

Version version_of(const struct stat& st) {
    return Version{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The version of each map file this process last read for the page or wrote, by library and map
// identifier (a map keeps its identifier and its inode when it moves between folders).
class SeenVersions {
public:
    std::optional<Version> get(const Library& lib, const std::string& id) {
        std::lock_guard lock(mutex_);
        auto it = seen_.find(key(lib, id));
        if (it == seen_.end()) return std::nullopt;
        return it->second;
    }
    void set(const Library& lib, const std::string& id, const Version& v) {
        std::lock_guard lock(mutex_);
        seen_[key(lib, id)] = v;
    }
    void forget(const Library& lib, const std::string& id) {
        std::lock_guard lock(mutex_);
        seen_.erase(key(lib, id));
    }

private:
    static std::string key(const Library& lib, const std::string& id) { return lib.root().string() + '\n' + id; }
    std::mutex mutex_;
    std::map<std::string, Version> seen_;
};

SeenVersions& seen_versions() {
    static SeenVersions seen;
    return seen;
}

// A fresh map identifier of ten of the characters identifiers are made of.
std::string fresh_map_id() {
    static constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static std::mutex mutex;
    static std::random_device random;
    std::lock_guard lock(mutex);
    std::string id(10, ' ');
    for (char& c : id) c = kSymbols[random() & 63u];
    return id;
}

int rename_flags(int dir, const std::string& from, const std::string& to, unsigned flags) {
    return fs_calls().renameat2(dir, from.c_str(), dir, to.c_str(), flags);
}

int rename_over(int dir, const std::string& from, const std::string& to) {
    return fs_calls().renameat(dir, from.c_str(), dir, to.c_str());
}

// Moves the entry `from` of `dir` to a map file name of a new identifier that lies nowhere in the
// library; answers the identifier.
Result<std::string> keep_as_new_map(const Library& lib, int dir, const std::string& from) {
    int last = EEXIST;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string id = fresh_map_id();
        if (lib.find_map(id)) continue;
        if (rename_flags(dir, from, map_file_name(id), RENAME_NOREPLACE) == 0) return id;
        last = errno;
        if (last != EEXIST) break;
    }
    return os_error(last);
}

// Puts our temporary file in the place of map `id` when the file there is the version last seen;
// when another program changed it since, that version goes under a new identifier in the same step.
std::optional<IoError> place_map(const Library& lib, const std::string& id, const std::optional<Version>& seen,
                                 int dir, const std::string& tmp, const std::string& name,
                                 std::optional<std::string>& kept, bool& tmp_taken, bool& placed) {
    placed = true;
    if (!seen) {
        if (rename_over(dir, tmp, name) != 0) placed = false;
        return placed ? std::nullopt : std::optional<IoError>(os_error(errno));
    }
    placed = false;
    // Ours takes the name and whatever held it comes out under the temporary name, in one step, so
    // nothing another program writes in between is lost.
    if (rename_flags(dir, tmp, name, RENAME_EXCHANGE) != 0) {
        const int err = errno;
        if (err == ENOENT) {
            // Removed since it was checked: nothing to keep, and nothing may be replaced.
            if (rename_flags(dir, tmp, name, RENAME_NOREPLACE) != 0) return os_error(errno);
            placed = true;
            return std::nullopt;
        }
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return os_error(err);
        // A file system without the exchange: the check and the replacement are two steps.
        auto now = stat_at(dir, name);
        if (now && !(S_ISREG(now->st_mode) && version_of(*now) == *seen)) {
            auto moved = keep_as_new_map(lib, dir, name);
            if (!moved) return moved.error();
            kept = *moved;
        }
        if (rename_over(dir, tmp, name) != 0) return os_error(errno);
        placed = true;
        return std::nullopt;
    }
    placed = true;
    auto previous = stat_at(dir, tmp);
    if (previous && S_ISREG(previous->st_mode) && version_of(*previous) == *seen) {
        ::unlinkat(dir, tmp.c_str(), 0);
        return std::nullopt;
    }
    auto moved = keep_as_new_map(lib, dir, tmp);
    if (moved) {
        kept = *moved;
        return std::nullopt;
    }
    // The other version could not be kept: it goes back, and ours is not written.
    if (rename_flags(dir, tmp, name, RENAME_EXCHANGE) != 0) {
        // Both stay where they are rather than lose either: ours under the map's name, the other
        // version under the temporary name, which the error names.
        tmp_taken = true;
        return error(IoError::Kind::Other, "map " + id + " was changed by another program, whose version is kept as " +
                                                quoted_form(tmp) + ": " + moved.error().message);
    }
    placed = false;
    return moved.error();
}

// The folder of a map, after its identifier was checked.
Result<Fd> map_folder(const Library& lib, const std::string& id, const std::string& dir) {
    if (auto err = check_map_id(id)) return *err;
    return lib.resolve_folder(dir);
}

std::string not_file(const std::string& id) { return "map " + id + " is not a file"; }

}  // namespace

Result<std::string> read_map(const Library& lib, const std::string& id, const std::string& dir, bool base) {
    auto folder = map_folder(lib, id, dir);
    if (!folder) return folder.error();
    const std::string name = map_file_name(id);
    auto st = stat_entry(folder->get(), name);
    if (!st) return st.error();
    if (S_ISLNK(st->st_mode)) return error(IoError::Kind::InvalidInput, "map " + id + " is a link");
    struct stat opened {};
    auto text = read_file_at(folder->get(), name, not_file(id), &opened);
    if (!text) return text;
    if (!is_utf8(*text)) return error(IoError::Kind::Other, "stream did not contain valid UTF-8");
    // The version as it was opened: a change made while it was being read counts as a change.
    if (base) seen_versions().set(lib, id, version_of(opened));
    return text;
}

Result<WrittenMap> write_map(const Library& lib, const std::string& id, const std::string& dir, const ByteSource& bytes,
                             bool create) {
    auto folder = map_folder(lib, id, dir);
    if (!folder) return folder.error();
    const std::string name = map_file_name(id);
    auto existing = stat_at(folder->get(), name);
    if (create) {
        if (existing || lib.find_map(id)) return error(IoError::Kind::AlreadyExists, "map " + id + " exists");
    } else if (!existing && lib.find_map(id)) {
        return error(IoError::Kind::AlreadyExists, "map " + id + " is in another folder");
    } else if (existing && S_ISLNK(existing->st_mode)) {
        // Not saved over, just as it is not read: the link is whatever someone put there by hand.
        return error(IoError::Kind::InvalidInput, "map " + id + " is a link");
    }
    // What cannot be read back is never written (library_read answers only UTF-8 text). The bytes
    // are checked as they are written, so a map of many megabytes is read once.
    Utf8Check utf8;
    const auto check_utf8 = [&](std::string_view piece, bool last) -> std::optional<IoError> {
        if (last ? utf8.finish() : utf8.feed(piece)) return std::nullopt;
        return error(IoError::Kind::InvalidInput, "map " + id + " is not UTF-8 text");
    };
    // Only a regular file that this process saw can have been changed behind its back; anything
    // else is replaced (or refused by the rename) as before.
    const std::optional<Version> seen =
        !create && existing && S_ISREG(existing->st_mode) ? seen_versions().get(lib, id) : std::nullopt;
    std::optional<Version> ours;
    std::optional<std::string> kept;
    const PlaceFile place = [&](int dir_fd, const std::string& tmp, const std::string& target, const struct stat& written,
                                bool& tmp_taken) {
        bool placed = false;
        auto err = place_map(lib, id, seen, dir_fd, tmp, target, kept, tmp_taken, placed);
        if (placed) ours = version_of(written);
        return err;
    };
    auto err = write_atomic_at(folder->get(), name, bytes, Flush::Durable, check_utf8, place);
    // The file holds our bytes once they were put in place, even when the folder's flush failed.
    if (ours) seen_versions().set(lib, id, *ours);
    if (err) return *err;
    auto st = stat_entry(folder->get(), name);
    if (!st) return st.error();
    return WrittenMap{modified_millis(st->st_mtim), std::move(kept)};
}

Status trash_map(const Library& lib, const std::string& id, const std::string& dir) {
    auto root = lib.open_root(true);
    if (!root) return root.error();
    auto trash = ensure_folder_at(root->get(), "Trash");
    if (!trash) return trash.error();
    auto folder = map_folder(lib, id, dir);
    if (!folder) return folder.error();
    const std::string name = map_file_name(id);
    return rename_no_replace(folder->get(), name, trash->get(), name);
}

Status restore_map(const Library& lib, const std::string& id, const std::string& dir) {
    if (auto err = check_map_id(id)) return err;
    const std::string name = map_file_name(id);
    if (auto maps = lib.open_maps(); maps && find_in_tree(maps->get(), name)) {
        return error(IoError::Kind::AlreadyExists, "map " + id + " exists");
    }
    auto trash = lib.open_trash();
    if (!trash || !stat_at(trash->get(), name)) {
        return error(IoError::Kind::NotFound, "map " + id + " is not in the Trash");
    }
    auto folder = lib.create_folder_path(dir);
    if (!folder) return folder.error();
    return rename_no_replace(trash->get(), name, folder->get(), name);
}

Status discard_map(const Library& lib, const std::string& id, const std::string& dir, const std::string& expected) {
    auto folder = map_folder(lib, id, dir);
    if (!folder) return folder.error();
    const std::string name = map_file_name(id);
    // Not through a link: comparing with a file elsewhere would tell the page what that file holds.
    auto bytes = read_file_at(folder->get(), name, not_file(id));
    if (!bytes) return bytes.error();
    if (*bytes != expected) return error(IoError::Kind::Other, "map " + id + " changed");
    if (::unlinkat(folder->get(), name.c_str(), 0) != 0) return os_error(errno);
    seen_versions().forget(lib, id);
    sync_dir(folder->get());
    return std::nullopt;
}

Status move_map(const Library& lib, const std::string& id, const std::string& from, const std::string& to) {
    if (auto err = check_map_id(id)) return err;
    auto src = lib.resolve_folder(from);
    if (!src) return src.error();
    auto dst = lib.resolve_folder(to);
    if (!dst) return dst.error();
    if (from == to) return std::nullopt;
    const std::string name = map_file_name(id);
    if (!stat_at(src->get(), name)) {
        return error(IoError::Kind::NotFound, "map " + id + " is not in " + quoted_form(from));
    }
    return rename_no_replace(src->get(), name, dst->get(), name);
}

Status purge_map(const Library& lib, const std::string& id) {
    auto trash = lib.open_trash();
    if (!trash) return trash.error();
    if (auto err = check_map_id(id)) return err;
    const std::string name = map_file_name(id);
    auto st = stat_entry(trash->get(), name);
    if (!st) return st.error();
    if (!S_ISREG(st->st_mode)) return error(IoError::Kind::InvalidInput, "map " + id + " in the Trash is not a file");
    if (::unlinkat(trash->get(), name.c_str(), 0) != 0) return os_error(errno);
    sync_dir(trash->get());
    return std::nullopt;
}

Status empty_trash(const Library& lib) {
    auto trash = lib.open_trash();
    if (!trash) return trash.error();
    auto entries = read_dir_sorted(trash->get());
    if (!entries) return entries.error();
    for (const Entry& e : *entries) {
        if (e.type != Entry::Type::File || !map_id_of(e.name)) continue;
        if (::unlinkat(trash->get(), e.name.c_str(), 0) != 0) return os_error(errno);
    }
    if (is_folder_at(trash->get(), "Folders")) {
        auto folders = open_folder_at(trash->get(), "Folders");
        if (!folders) return folders.error();
        auto trashed = read_dir_sorted(folders->get());
        if (!trashed) return trashed.error();
        for (const Entry& e : *trashed) {
            if (e.type != Entry::Type::Folder || check_folder_name(e.name)) continue;
            if (auto err = remove_tree_at(folders->get(), e.name)) return err;
        }
    }
    sync_dir(trash->get());
    return std::nullopt;
}

}  // namespace trellune::library
