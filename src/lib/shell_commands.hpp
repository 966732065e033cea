// Helpers of the shell commands that other modules (the support prompt) and the tests use.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace trellune {

// Opens a web or mail link with the desktop's default handler; nothing else is ever launched.
using UrlLauncher = std::function<bool(const std::string& url)>;
std::optional<std::string> open_external_url(const std::string& url, const UrlLauncher& launch);
bool launch_default_handler(const std::string& url);

// The folder of the installed resources (beside the executable), if there is one.
std::optional<std::filesystem::path> resource_folder();

// Shows the file selected in the desktop's file manager over D-Bus.
std::optional<std::string> reveal_in_file_manager(const std::filesystem::path& file);

}  // namespace trellune
