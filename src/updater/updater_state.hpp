// The update configuration (absent in this build), the last update found and whether an install runs.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace trellune {

struct UpdaterConfig {
    std::string endpoint;
    std::string pubkey;
};

struct UpdaterState {
    std::optional<UpdaterConfig> config;
    std::mutex mutex;
    std::optional<std::string> found_version;
    bool installing = false;
};

}  // namespace trellune
