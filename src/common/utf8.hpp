// Paths and names reach the page as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "src/common/glib_ptr.hpp"

namespace trellune {

inline std::string utf8_lossy(std::string_view raw) {
    GCharPtr valid(g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size())));
    return valid.get();
}

}  // namespace trellune
