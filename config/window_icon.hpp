// The default window icon, compiled in: the application's icon (config/icon.svg, the picture that is
// also installed for the desktop) rendered at build time at 32 × 32 as non-premultiplied RGBA rows,
// top row first, for the window manager and the task bar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace trellune {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSize * kWindowIconSize * 4;

// The icon's pixels; the same array for the whole run.
const std::array<std::uint8_t, kWindowIconBytes>& window_icon_pixels();

}  // namespace trellune
