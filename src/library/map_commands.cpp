#include "map_commands.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace trellune::library {
namespace {

IoError error(IoError::Kind kind, std::string message) { return IoError{kind, 0, std::move(message)}; }

// The folder of a map, after its identifier was checked.
Result<Fd> map_folder(const Library& lib, const std::string& id, const std::string& dir) {
    if (auto err = check_map_id(id)) return *err;
    return lib.resolve_folder(dir);
}

std::string not_file(const std::string& id) { return "map " + id + " is not a file"; }

}  // namespace

Result<std::string> read_map(const Library& lib, const std::string& id, const std::string& dir) {
    auto folder = map_folder(lib, id, dir);
    if (!folder) return folder.error();
    const std::string name = map_file_name(id);
    auto st = stat_entry(folder->get(), name);
    if (!st) return st.error();
    if (S_ISLNK(st->st_mode)) return error(IoError::Kind::InvalidInput, "map " + id + " is a link");
    auto text = read_file_at(folder->get(), name, not_file(id));
    if (!text) return text;
    if (!is_utf8(*text)) return error(IoError::Kind::Other, "stream did not contain valid UTF-8");
    return text;
}

Result<double> write_map(const Library& lib, const std::string& id, const std::string& dir, const ByteSource& bytes,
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
    if (auto err = write_atomic_at(folder->get(), name, bytes, Flush::Durable, check_utf8)) return *err;
    auto st = stat_entry(folder->get(), name);
    if (!st) return st.error();
    return modified_millis(st->st_mtim);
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
