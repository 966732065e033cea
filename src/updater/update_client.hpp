// Our updater component: fetches the manifest and the package over HTTPS with libcurl, compares
// versions, and installs a package only after its minisign signature has been checked over the whole
// of it with the configured public key.
//
// The manifest at the configured endpoint is JSON:
//   {"version": "1.2.3", "notes": "…", "platforms": {"linux-x86_64": {"url": "https://…tar.gz",
//    "signature": "<the package's .minisig file>"}}}
// The platform key is "linux-" and the machine name `uname -m` gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/updater/installed_tree.hpp"
#include "src/updater/updater_state.hpp"

namespace trellune {

struct UpdaterSettings {
    UpdaterConfig config;
    std::string current_version;  // "major.minor.patch"
    std::string user_agent;
    std::chrono::milliseconds timeout{20'000};  // the manifest request; the package's connection and stalls
    std::string ca_file;                         // empty: the system's certificate store
    std::optional<InstalledTree> tree;          // where installs go; nothing when not installed
};

// Called for each piece of the package received: its length and the length the server announced.
using ChunkReport = std::function<void(uint64_t length, std::optional<uint64_t> total)>;

class Updater {
public:
    explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

    // Fails when the configured public key is unusable.
    std::optional<std::string> validate() const;
    // The update the manifest describes when its version is newer than ours, else nothing.
    std::optional<std::string> check(std::optional<UpdateDescription>& found) const;
    // The whole package.
    std::optional<std::string> download(const UpdateDescription& update, const ChunkReport& report,
                                        std::string& package) const;
    // Verifies the signature, then unpacks and swaps the installed tree. Blocks.
    std::optional<std::string> install(const UpdateDescription& update, const std::string& package) const;

private:
    UpdaterSettings settings_;
};

// The update described by a manifest for `platform`, or why the manifest is unusable.
std::optional<std::string> parse_manifest(const std::string& text, const std::string& platform,
                                          UpdateDescription& out);
// Compares "major.minor.patch" versions (a leading "v" allowed): -1, 0, 1; nothing when either is invalid.
std::optional<int> compare_versions(const std::string& a, const std::string& b);
// "linux-" and this machine's name.
std::string platform_key();

}  // namespace trellune
