/*
 * Serves the page's "store|..." operations on small JSON object stores, one file per allowed name
 * inside one folder. Each row of kStoreOps gives how the store must be loaded and the body to run.
 * run checks the name against the allowed set, loads the file into memory on first use (or every
 * time, for reload), and then runs the body under one mutex shared by all stores. Bodies change
 * only the in-memory object; only "store|save" rewrites the file.
 */
#include "kv_store.hpp"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "src/common/atomic_write.hpp"
#include "src/common/file_read.hpp"

namespace trellune {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> key_of(const Json& args) {
    if (args.contains("key") && args["key"].is_string()) return args["key"].get<std::string>();
    return std::nullopt;
}

// Rows using this need only the loading that run does first; the reply carries no data.
Reply loaded(StoreFile&, const Json&) { return Reply::success(); }

Reply emptied(StoreFile& f, const Json&) {
    f.data = Json::object();
    return Reply::success();
}

// A listing of the store's entries, each as `item` makes it.
template <class Item>
Reply listing(const StoreFile& f, Item&& item) {
    Json out = Json::array();
    for (auto& [k, v] : f.data.items()) out.push_back(item(k, v));
    return Reply::success(out);
}

using enum StoreOp::Load;

// Rows are found by a linear search on the name. The third field is true only for delete and set.
// Clear and reset leave the file untouched until a save.
const StoreOp kStoreOps[] = {
    {"store|load", IfNeeded, false, loaded},
    {"store|get_store", IfNeeded, false, loaded},
    {"store|reload", Afresh, false, loaded},
    {"store|get", IfNeeded, false,
     [](StoreFile& f, const Json& args) {
         auto k = key_of(args);
         if (!k) return Reply::error("store: missing key");
         const bool exists = f.data.contains(*k);
         // A missing key answers exists false with a null value, so a stored null is told apart
         // only by the flag.
         return Reply::success(Json{{"exists", exists}, {"value", exists ? f.data[*k] : Json()}});
     }},
    {"store|has", IfNeeded, false,
     [](StoreFile& f, const Json& args) {
         auto k = key_of(args);
         if (!k) return Reply::error("store: missing key");
         return Reply::success(f.data.contains(*k));
     }},
    {"store|delete", IfNeeded, true,
     [](StoreFile& f, const Json& args) {
         auto k = key_of(args);
         if (!k) return Reply::error("store: missing key");
         const bool exists = f.data.contains(*k);
         // Erasing an absent key changes nothing; the reply says whether the key was there.
         f.data.erase(*k);
         return Reply::success(exists);
     }},
    {"store|set", IfNeeded, true,
     [](StoreFile& f, const Json& args) {
         auto k = key_of(args);
         // contains lets an explicit null value through; only an absent value is refused.
         if (!k || !args.contains("value")) return Reply::error("store: missing key or value");
         f.data[*k] = args["value"];
         return Reply::success();
     }},
    {"store|clear", IfNeeded, false, emptied},
    {"store|reset", IfNeeded, false, emptied},
    {"store|keys", IfNeeded, false, [](StoreFile& f, const Json&) { return listing(f, [](const std::string& k, const Json&) { return Json(k); }); }},
    {"store|values", IfNeeded, false, [](StoreFile& f, const Json&) { return listing(f, [](const std::string&, const Json& v) { return v; }); }},
    {"store|entries", IfNeeded, false,
     [](StoreFile& f, const Json&) { return listing(f, [](const std::string& k, const Json& v) { return Json::array({k, v}); }); }},
    {"store|length", IfNeeded, false, [](StoreFile& f, const Json&) { return Reply::success(f.data.size()); }},
    {"store|save", IfNeeded, false,
     [](StoreFile& f, const Json&) {
         std::error_code ec;
         // The parent folder is created first, because a store may be saved before its folder
         // exists.
         fs::create_directories(f.path.parent_path(), ec);
         if (ec) return Reply::error(os_error(ec.value()).message);
         if (auto err = write_atomic(f.path, f.data.dump(2))) return Reply::error(err->message);
         return Reply::success();
     }},
};

}  // namespace

KvStore::KvStore(fs::path folder, std::set<std::string> allowed_names)
    : folder_(std::move(folder)), allowed_(std::move(allowed_names)) {}

std::span<const StoreOp> KvStore::operations() { return kStoreOps; }

const StoreOp* KvStore::find(std::string_view name) {
    const auto row = std::find_if(std::begin(kStoreOps), std::end(kStoreOps), [&](const StoreOp& o) { return name == o.name; });
    return row == std::end(kStoreOps) ? nullptr : &*row;
}

void KvStore::load(StoreFile& f) {
    f.data = Json::object();
    f.loaded = true;
    // The parse runs without exceptions, so bad text yields a non-object and the empty object set
    // above stays. loaded is already true, so a failed parse is not retried on later calls.
    Json parsed = Json::parse(read_file_or_empty(f.path), nullptr, false);
    // A damaged store file starts empty rather than failing the page's boot; the next save rewrites it.
    if (parsed.is_object()) f.data = std::move(parsed);
}

Reply KvStore::run(const StoreOp& op, const Json& args) {
    if (!args.contains("path") || !args["path"].is_string()) return Reply::error("store: missing path");
    const std::string name = args["path"].get<std::string>();
    // Only a name from the allowed set passes, so the file is always folder_ joined with that
    // name.
    if (!allowed_.count(name)) return Reply::error("store: not an allowed store: " + name);

    // One lock covers every store, so a load and the body after it never interleave with another
    // call.
    std::lock_guard lock(mutex_);
    StoreFile& f = files_.try_emplace(name, StoreFile{folder_ / name}).first->second;
    if (!f.loaded || op.load == Afresh) load(f);
    return op.body(f, args);
}

Reply KvStore::run(std::string_view name, const Json& args) {
    const StoreOp* op = find(name);
    return op ? run(*op, args) : Reply::error("unknown shell operation " + std::string(name));
}

}  // namespace trellune
