// The start-up checks that switch the optional updater and support prompt on. Both are strict and
// textual: a value of the wrong shape leaves the feature off without a word, and the outcome is fixed
// for the life of the process. Also the test-only way to hand the application other component settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/updater/updater_state.hpp"

namespace trellune {

struct SupportConfig {
    std::string support_url;
    std::filesystem::path family_dir;
};

// Reads one environment variable; nullptr when unset.
using EnvLookup = std::function<const char*(const char* name)>;

// The "updater" entry of the component settings as an `UpdaterConfig`, or nothing.
std::optional<UpdaterConfig> check_updater(const nlohmann::json& plugins);

// The "family" entry and the home folder as a support configuration, or nothing. The folder is
// "app.quon.family" in the XDG data folder, which this platform keeps under the home folder.
std::optional<SupportConfig> check_support(const nlohmann::json& plugins, const EnvLookup& env);

// Trims the Unicode White_Space characters from both ends of UTF-8 text.
std::string trim_unicode_space(std::string_view text);

// An address on this computer's 127.0.0.1 that a test's stand-in for a provider listens on: the
// base URL as the client takes it (no trailing "/"), and the origin the page's policy names.
struct LocalBase {
    std::string url;
    std::string origin;
    bool tls = false;       // https
    std::uint16_t port = 0;  // the written port, else the scheme's default
};

// An http or https URL whose host is exactly 127.0.0.1, without user, query or fragment; else nothing.
std::optional<LocalBase> local_base_url(std::string_view text);

// Settings that the tests hand over instead of the compiled-in ones: the JSON file named by the
// environment variable "TRELLUNE_TEST_SETTINGS", read only when automation is on (--automation), so a
// user's launch can never be pointed at another server, or made to trust another authority, by its
// environment. Its entries "updater" and "family" replace the compiled-in ones; "updaterCa" names a
// certificate authority file the updater trusts, "assistantCa" one the request proxy trusts (and the
// page, for its stand-in below); "anthropicBaseUrl" sends the page's Anthropic wire to a stand-in on
// 127.0.0.1 (any other address is ignored). Nothing when automation is off or no file is named.
struct TestSettings {
    nlohmann::json plugins;  // the compiled-in settings with the file's entries put in
    std::string updater_ca;
    std::string assistant_ca;
    std::optional<LocalBase> anthropic_base;
};
std::optional<TestSettings> test_settings(const nlohmann::json& plugins, bool automation, const EnvLookup& env);

}  // namespace trellune
