/*
 * Carries out the folder commands on the library: create, rename and move folders under Maps, send
 * a folder to Trash/Folders, bring it back, and remove it for good. Each command first resolves
 * the folders it needs to open descriptors through Library and checks the name and the depth
 * against kMaxDepth. It then picks a free name with unique_entry_name and makes one mkdir or
 * exclusive rename relative to those descriptors. A trashed folder is known only by its token, its
 * entry name inside Trash/Folders.
 */
#include "folder_commands.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace trellune::library {
namespace {

IoError invalid(std::string message) { return IoError{IoError::Kind::InvalidInput, 0, std::move(message)}; }
IoError not_in_trash(const std::string& token) {
    return IoError{IoError::Kind::NotFound, 0, quoted_form(token) + " is not in the Trash"};
}

// "Trash"/"Folders", created where missing; neither may be a link.
Result<Fd> ensure_trash_folders(const Library& lib) {
    // The root is created if missing; a link in place of Trash or Folders makes ensure_folder_at
    // fail with "is a link" rather than be followed.
    auto root = lib.open_root(true);
    if (!root) return root;
    auto trash = ensure_folder_at(root->get(), "Trash");
    if (!trash) return trash;
    return ensure_folder_at(trash->get(), "Folders");
}

}  // namespace

Result<std::string> create_folder(const Library& lib, const std::string& dir, const std::string& name) {
    auto parent = lib.resolve_folder(dir);
    if (!parent) return parent.error();
    if (auto err = check_folder_name(name)) return *err;
    // Refused before anything is made, because the new folder sits one level below dir.
    if (path_depth(dir) + 1 > kMaxDepth) return too_deep(join_folder_path(dir, name));
    // A taken name gives "name 2", "name 3" and so on, matched regardless of letter case, so an
    // existing name never makes the command fail; the answer carries the name really used.
    const std::string free = unique_entry_name(parent->get(), name, std::nullopt);
    if (::mkdirat(parent->get(), free.c_str(), 0777) != 0) return os_error(errno);
    sync_dir(parent->get());
    return join_folder_path(dir, free);
}

Result<std::string> rename_folder(const Library& lib, const std::string& path, const std::string& name) {
    if (path.empty()) return invalid("the root has no name");
    auto folder = lib.resolve_folder(path);
    if (!folder) return folder.error();
    if (auto err = check_folder_name(name)) return *err;
    // The folder's own id is left out of the unique-name search, so changing only its letter case
    // ("notes" to "Notes") does not come out as "Notes 2"; if fstat fails the id stays empty and
    // the current name counts as taken.
    std::optional<EntryId> self;
    struct stat st;
    if (::fstat(folder->get(), &st) == 0) self = entry_id(st);
    const std::string parent_path(parent_of(path));
    const std::string last(last_of(path));
    auto parent = lib.resolve_folder(parent_path);
    if (!parent) return parent.error();
    const std::string free = unique_entry_name(parent->get(), name, self);
    // The free name equals the current one: nothing is renamed and the path is answered unchanged.
    if (free == last) return path;
    auto target = stat_at(parent->get(), free);
    if (target && self && entry_id(*target) == self) {
        // The same folder under another letter case, on a volume that ignores case: an ordinary
        // rename is the only way, and it replaces nothing but the folder's own name.
        if (::renameat(parent->get(), last.c_str(), parent->get(), free.c_str()) != 0) return os_error(errno);
        sync_dir(parent->get());
    } else if (auto err = rename_no_replace(parent->get(), last, parent->get(), free)) {
        return *err;
    }
    return join_folder_path(parent_path, free);
}

Result<std::string> move_folder(const Library& lib, const std::string& path, const std::string& to) {
    if (path.empty()) return invalid("the root cannot move");
    const std::string lower_to = lower_case(to);
    const std::string lower_path = lower_case(path);
    // Compared in lower case so "A" cannot move into "a/b" on a volume that ignores case; the
    // added slash keeps "A" from refusing a move into "AB".
    if (lower_to == lower_path || lower_to.starts_with(lower_path + "/")) {
        return invalid(quoted_form(to) + " is " + quoted_form(path) + " or inside it");
    }
    auto source = lib.resolve_folder(path);
    if (!source) return source.error();
    auto destination = lib.resolve_folder(to);
    if (!destination) return destination.error();
    const std::string parent_path(parent_of(path));
    // Moving into its own parent changes nothing and answers the old path.
    if (parent_path == to) return path;
    const std::string last(last_of(path));
    // The folder's own sub-folders move down with it and must stay where the listing reads.
    if (path_depth(to) + 1 + folder_height(source->get()) > kMaxDepth) return too_deep(join_folder_path(to, last));
    auto parent = lib.resolve_folder(parent_path);
    if (!parent) return parent.error();
    // The folder keeps its name unless the destination has one like it, then it takes the next
    // numbered name.
    const std::string free = unique_entry_name(destination->get(), last, std::nullopt);
    if (auto err = rename_no_replace(parent->get(), last, destination->get(), free)) return *err;
    return join_folder_path(to, free);
}

Result<std::string> trash_folder(const Library& lib, const std::string& path) {
    if (path.empty()) return invalid("the root cannot be deleted");
    auto folder = lib.resolve_folder(path);
    if (!folder) return folder.error();
    auto folders = ensure_trash_folders(lib);
    if (!folders) return folders.error();
    auto parent = lib.resolve_folder(parent_of(path));
    if (!parent) return parent.error();
    const std::string last(last_of(path));
    // The token is a free name in Trash/Folders, so two trashed folders named "Work" become "Work"
    // and "Work 2".
    const std::string token = unique_entry_name(folders->get(), last, std::nullopt);
    if (auto err = rename_no_replace(parent->get(), last, folders->get(), token)) return *err;
    return token;
}

Result<std::string> restore_folder(const Library& lib, const std::string& token, const std::string& path) {
    // The token is checked like a folder name before it is used as one entry name inside
    // Trash/Folders.
    if (auto err = check_folder_name(token)) return *err;
    if (path.empty()) return invalid("not a folder");
    if (auto parts = split_folder_path(path); !parts) return parts.error();
    auto trash = lib.open_trash();
    if (!trash) return not_in_trash(token);
    auto folders = open_folder_at(trash->get(), "Folders");
    // A missing Trash, a missing Folders or no such folder all answer the same not-in-Trash error.
    if (!folders || !is_folder_at(folders->get(), token)) return not_in_trash(token);
    // The restored tree must fit: its target depth plus its own height stays within kMaxDepth; if
    // the trashed folder cannot be opened this check is passed over and the rename decides.
    if (auto trashed = open_folder_at(folders->get(), token);
        trashed && path_depth(path) + folder_height(trashed->get()) > kMaxDepth) {
        return too_deep(path);
    }
    const std::string parent_path(parent_of(path));
    // Missing parent folders along path are created, so a folder whose parent is gone still comes
    // back at the same place.
    auto parent = lib.create_folder_path(parent_path);
    if (!parent) return parent.error();
    const std::string free = unique_entry_name(parent->get(), std::string(last_of(path)), std::nullopt);
    if (auto err = rename_no_replace(folders->get(), token, parent->get(), free)) return *err;
    return join_folder_path(parent_path, free);
}

std::optional<IoError> purge_folder(const Library& lib, const std::string& token) {
    if (auto err = check_folder_name(token)) return err;
    auto trash = lib.open_trash();
    if (!trash) return trash.error();
    auto folders = open_folder_at(trash->get(), "Folders");
    if (!folders || !is_folder_at(folders->get(), token)) return not_in_trash(token);
    // Only a folder directly inside Trash/Folders is removed, and Folders is synced once the whole
    // tree is gone.
    if (auto err = remove_tree_at(folders->get(), token)) return err;
    sync_dir(folders->get());
    return std::nullopt;
}

}  // namespace trellune::library
