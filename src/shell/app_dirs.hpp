// The application's folders, derived from the XDG variables and the bundle identifier.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trellune {

struct AppDirs {
    std::filesystem::path data;     // $XDG_DATA_HOME/<id>; the library lives in data/"Library"
    std::filesystem::path config;   // $XDG_CONFIG_HOME/<id>
    std::filesystem::path cache;    // $XDG_CACHE_HOME/<id>
    std::filesystem::path log;      // $XDG_STATE_HOME/<id>/logs

    // The folders the page may read below (local data is the data folder on this platform).
    std::vector<std::filesystem::path> scope_roots() const { return {config, data, cache, log}; }
};

// Reads the environment now (tests point the XDG variables and HOME at temporary folders).
AppDirs app_dirs_from_env(const std::string& identifier);

}  // namespace trellune
