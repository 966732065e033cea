#include "kv_store.hpp"

#include <system_error>

#include "src/common/atomic_write.hpp"
#include "src/common/file_read.hpp"

namespace trellune {
namespace fs = std::filesystem;

KvStore::KvStore(fs::path folder, std::set<std::string> allowed_names)
    : folder_(std::move(folder)), allowed_(std::move(allowed_names)) {}

Reply KvStore::load(const std::string& name, File& f) {
    f.data = Json::object();
    f.loaded = true;
    Json parsed = Json::parse(read_file_or_empty(folder_ / name), nullptr, false);
    // A damaged store file starts empty rather than failing the page's boot; the next save rewrites it.
    if (parsed.is_object()) f.data = std::move(parsed);
    return Reply::success();
}

Reply KvStore::run(const std::string& op, const Json& args) {
    if (!args.contains("path") || !args["path"].is_string()) return Reply::error("store: missing path");
    const std::string name = args["path"].get<std::string>();
    if (!allowed_.count(name)) return Reply::error("store: not an allowed store: " + name);

    std::lock_guard lock(mutex_);
    File& f = files_[name];
    if (!f.loaded || op == "reload") {
        Reply r = load(name, f);
        if (!r.ok) return r;
    }
    auto key = [&]() -> std::optional<std::string> {
        if (args.contains("key") && args["key"].is_string()) return args["key"].get<std::string>();
        return std::nullopt;
    };
    if (op == "load" || op == "reload" || op == "get_store") return Reply::success();
    if (op == "get" || op == "has" || op == "delete") {
        auto k = key();
        if (!k) return Reply::error("store: missing key");
        bool exists = f.data.contains(*k);
        if (op == "get") return Reply::success(Json{{"exists", exists}, {"value", exists ? f.data[*k] : Json()}});
        if (op == "has") return Reply::success(exists);
        f.data.erase(*k);
        return Reply::success(exists);
    }
    if (op == "set") {
        auto k = key();
        if (!k || !args.contains("value")) return Reply::error("store: missing key or value");
        f.data[*k] = args["value"];
        return Reply::success();
    }
    if (op == "clear" || op == "reset") {
        f.data = Json::object();
        return Reply::success();
    }
    if (op == "keys" || op == "values" || op == "entries") {
        Json out = Json::array();
        for (auto& [k, v] : f.data.items()) {
            if (op == "keys") out.push_back(k);
            else if (op == "values") out.push_back(v);
            else out.push_back(Json::array({k, v}));
        }
        return Reply::success(out);
    }
    if (op == "length") return Reply::success(f.data.size());
    if (op == "save") {
        std::error_code ec;
        fs::create_directories(folder_, ec);
        if (ec) return Reply::error(os_error(ec.value()).message);
        if (auto err = write_atomic(folder_ / name, f.data.dump(2))) return Reply::error(err->message);
        return Reply::success();
    }
    return Reply::error("store: unknown operation " + op);
}

}  // namespace trellune
