/*
 * Derives each application folder from its XDG variable when that holds an absolute path, else
 * from HOME, or "/" when HOME is unset or empty, joined with the usual home-relative place.
 */
#include "app_dirs.hpp"

#include <cstdlib>

namespace trellune {
namespace {

std::filesystem::path xdg(const char* var, const char* home_relative) {
    const char* v = std::getenv(var);
    if (v && *v == '/') return v;  // the XDG rules ignore relative values
    const char* home = std::getenv("HOME");
    // Example: HOME unset and XDG_DATA_HOME relative give "/.local/share".
    return std::filesystem::path(home && *home ? home : "/") / home_relative;
}

}  // namespace

AppDirs app_dirs_from_env(const std::string& identifier) {
    AppDirs d;
    d.data = xdg("XDG_DATA_HOME", ".local/share") / identifier;
    d.config = xdg("XDG_CONFIG_HOME", ".config") / identifier;
    d.cache = xdg("XDG_CACHE_HOME", ".cache") / identifier;
    d.log = xdg("XDG_STATE_HOME", ".local/state") / identifier / "logs";
    return d;
}

}  // namespace trellune
