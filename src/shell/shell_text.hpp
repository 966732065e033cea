// Small text helpers that the shell's parts share: the page's origin and a prefix test.
#pragma once

#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace trellune::shell_text {

inline std::string app_origin() { return std::string(kAppOrigin); }

inline bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace trellune::shell_text
