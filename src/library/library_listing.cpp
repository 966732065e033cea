#include "library_listing.hpp"

#include <unordered_set>

namespace trellune::library {
namespace {

// Appends the map files among one folder's entries, each with its status.
std::optional<IoError> append_maps(int dir, const std::vector<Entry>& entries, const std::string& rel, Json& maps) {
    for (const Entry& e : entries) {
        if (e.type != Entry::Type::File) continue;
        auto id = map_id_of(e.name);
        if (!id) continue;
        auto st = stat_entry(dir, e.name);
        if (!st) return st.error();
        maps.push_back(Json{{"id", std::move(*id)},
                            {"dir", rel},
                            {"modified", modified_millis(st->st_mtim)},
                            {"size", static_cast<uint64_t>(st->st_size)}});
    }
    return std::nullopt;
}

// The maps of a tree (each folder's own before those of its sub-folders) and its folder paths in
// pre-order; folders whose names the library would refuse are neither listed nor entered.
std::optional<IoError> walk_maps(Fd start, Json& maps, Json* folders) {
    std::optional<IoError> failure;
    auto err = walk_tree(
        std::move(start), false, [](const std::string& name) { return !check_folder_name(name); },
        [&](const WalkStep& step) {
            if (folders && !step.rel.empty()) folders->push_back(step.rel);
            failure = append_maps(step.dir, step.entries, step.rel, maps);
            return !failure;
        });
    return err ? err : failure;
}

}  // namespace

Result<Json> open_library(const Library& lib) {
    auto root = lib.open_root(true);
    if (!root) return root.error();
    // Neither may be a link: the library never lists or writes through one.
    auto maps_dir = ensure_folder_at(root->get(), "Maps");
    if (!maps_dir) return maps_dir.error();
    auto trash = ensure_folder_at(root->get(), "Trash");
    if (!trash) return trash.error();

    // The keys in the order the page documents them.
    Json listing = Json::object();
    // A link is never read through; it counts as no index, and the page's next index write replaces it.
    auto index = read_file_at(root->get(), "library.json", "library.json is not a file");
    if (index) {
        if (!is_utf8(*index)) return IoError{IoError::Kind::Other, 0, "stream did not contain valid UTF-8"};
        listing["index"] = std::move(*index);
    } else if (auto st = stat_at(root->get(), "library.json"); !st || S_ISLNK(st->st_mode)) {
        listing["index"] = nullptr;
    } else {
        return index.error();
    }

    Json all_maps = Json::array();
    Json folders = Json::array();
    if (auto err = walk_maps(std::move(*maps_dir), all_maps, &folders)) return *err;
    Json maps = Json::array();
    std::unordered_set<std::string> seen;
    for (Json& m : all_maps) {
        if (seen.insert(m["id"].get<std::string>()).second) maps.push_back(std::move(m));
    }
    listing["maps"] = std::move(maps);
    listing["folders"] = std::move(folders);

    auto trash_entries = read_dir_sorted(trash->get());
    if (!trash_entries) return trash_entries.error();
    Json trashed = Json::array();
    if (auto err = append_maps(trash->get(), *trash_entries, "", trashed)) return *err;
    listing["trash"] = std::move(trashed);

    Json trash_folders = Json::array();
    if (is_folder_at(trash->get(), "Folders")) {
        auto holder = open_folder_at(trash->get(), "Folders");
        if (!holder) return holder.error();
        auto entries = read_dir_sorted(holder->get());
        if (!entries) return entries.error();
        for (const Entry& e : *entries) {
            if (e.type != Entry::Type::Folder || check_folder_name(e.name)) continue;
            auto folder = open_folder_at(holder->get(), e.name);
            if (!folder) return folder.error();
            Json its_maps = Json::array();
            if (auto err = walk_maps(std::move(*folder), its_maps, nullptr)) return *err;
            auto st = stat_entry(holder->get(), e.name);
            if (!st) return st.error();
            trash_folders.push_back(
                Json{{"token", e.name}, {"modified", modified_millis(st->st_mtim)}, {"maps", std::move(its_maps)}});
        }
    }
    listing["trashFolders"] = std::move(trash_folders);
    return listing;
}

std::optional<IoError> write_index(const Library& lib, std::string_view text) {
    auto root = lib.open_root(true);
    if (!root) return root.error();
    return write_atomic_at(root->get(), "library.json", text);
}

}  // namespace trellune::library
