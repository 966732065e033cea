// The page's key-value store: one JSON object per store file, confined to the names it allows, kept
// in the application data folder and written atomically on save.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>

#include "src/common/reply.hpp"

namespace trellune {

class KvStore {
public:
    KvStore(std::filesystem::path folder, std::set<std::string> allowed_names);

    // Runs one store operation ("load", "get", "set", "has", "delete", "clear", "reset", "keys",
    // "values", "entries", "length", "reload", "save", "get_store") with its JSON arguments.
    Reply run(const std::string& op, const Json& args);

private:
    struct File {
        Json data = Json::object();
        bool loaded = false;
    };
    Reply load(const std::string& name, File& f);

    std::filesystem::path folder_;
    std::set<std::string> allowed_;
    std::mutex mutex_;
    std::map<std::string, File> files_;
};

}  // namespace trellune
