// The page's key-value store: one JSON object per store file, confined to the names it allows, kept
// in the application data folder and written atomically on save. Its operations are one table, each
// row keyed by the full name that the grants of the configuration list ("store|get").
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "src/common/reply.hpp"

namespace trellune {

// One store file as the operations see it, under the store's lock.
struct StoreFile {
    std::filesystem::path path;
    Json data = Json::object();
    bool loaded = false;
};

struct StoreOp {
    // Whether the file is read before the operation only the first time, or afresh each time.
    enum class Load { IfNeeded, Afresh };
    const char* name;
    Load load;
    bool changes;  // a change the other windows are told of
    Reply (*body)(StoreFile& file, const Json& args);
};

class KvStore {
public:
    KvStore(std::filesystem::path folder, std::set<std::string> allowed_names);

    static std::span<const StoreOp> operations();
    // The row of a store operation, or nullptr for a name that is not one.
    static const StoreOp* find(std::string_view name);

    // Runs one store operation on the file that args["path"] names.
    Reply run(const StoreOp& op, const Json& args);
    Reply run(std::string_view name, const Json& args);

private:
    void load(StoreFile& f);

    std::filesystem::path folder_;
    std::set<std::string> allowed_;
    std::mutex mutex_;
    std::map<std::string, StoreFile> files_;
};

}  // namespace trellune
