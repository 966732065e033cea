// The default window icon, compiled in: a 32 × 32 picture of a small map (a central topic with three
// branches) as non-premultiplied RGBA rows, top row first, for the window manager and the task bar.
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
