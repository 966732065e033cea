// The updater's shared state: its configuration (absent in this build), the update found by the
// last check, and whether an install runs. Each of the two changing values has a lock of its own,
// held only to copy, replace or test-and-set it.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace trellune {

struct UpdaterConfig {
    std::string endpoint;  // the one manifest address
    std::string pubkey;    // verifies the packages
};

// An available update as the manifest describes it; an install works on a copy.
struct UpdateDescription {
    std::string version;
    std::string notes;
    std::string url;        // the package, a gzip-compressed tar of the installed tree
    std::string signature;  // the package's minisign signature
};

struct UpdaterState {
    std::optional<UpdaterConfig> config;
    std::string ca_file;  // a test's own certificate authority (test settings only); empty otherwise

    std::mutex pending_mutex;
    std::optional<UpdateDescription> pending;

    std::mutex installing_mutex;
    bool installing = false;
};

}  // namespace trellune
