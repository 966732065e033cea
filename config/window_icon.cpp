#include "config/window_icon.hpp"

namespace trellune {

// Written by the build (icon_render) from config/icon.svg.
extern const std::array<std::uint8_t, kWindowIconBytes> kWindowIconData;

const std::array<std::uint8_t, kWindowIconBytes>& window_icon_pixels() { return kWindowIconData; }

}  // namespace trellune
