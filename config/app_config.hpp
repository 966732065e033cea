// The compiled-in application context: identity, the one window, the page's security policy,
// the operations the page may call, the file scope and the component settings. Read-only after start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace trellune {

struct Version {
    int major = 0, minor = 0, patch = 0;
};

struct WindowConfig {
    std::string label;
    std::string url;       // path of the page under the app origin
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    bool decorations = true;
    bool resizable = true;
};

struct AppContext {
    std::string product_name;
    Version version;
    std::string version_text;
    std::string identifier;      // bundle identifier: keyring service and data folder name
    std::string package_name;    // lower case: WebDriver's browser name
    std::string description;
    WindowConfig window;
    std::string csp;             // served as a response header with every page file
    std::vector<std::string> granted_operations;  // shell operations the page of "main" may call
    nlohmann::json plugins;      // "family" and "updater" settings
};

// The version of this executable, "major.minor.patch".
const char* app_version_text();

// The page's content-security policy. An automated test's stand-in for the Anthropic API on
// 127.0.0.1 (`test_origin`) is the one source that may be added, to "connect-src" only; the context
// holds the policy without it.
std::string content_security_policy(std::string_view test_origin = {});

// Builds the context. Runs once, on the start-up thread with the large stack; parse failures of the
// compiled-in values throw, which start-up turns into exit status 101.
AppContext generated_context();

// The origins the page is served from and calls commands on.
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";
inline constexpr std::string_view kAnthropicOrigin = "https://api.anthropic.com";

}  // namespace trellune
