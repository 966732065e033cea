#include "config/window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace trellune {
namespace {

struct Point {
    double x, y;
};

// Inside a rounded square filling the icon with a one-pixel margin.
bool in_tile(Point p) {
    constexpr double lo = 1, hi = 31, r = 7;
    const double cx = std::clamp(p.x, lo + r, hi - r), cy = std::clamp(p.y, lo + r, hi - r);
    return p.x >= lo && p.x <= hi && p.y >= lo && p.y <= hi && std::hypot(p.x - cx, p.y - cy) <= r;
}

double segment_distance(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Inside the white map: the central topic, three branch topics and the lines that join them.
bool in_glyph(Point p) {
    constexpr Point centre{11, 16};
    constexpr Point leaves[] = {{24, 8.5}, {25, 16}, {24, 23.5}};
    if (std::hypot(p.x - centre.x, p.y - centre.y) <= 4.6) return true;
    for (Point leaf : leaves) {
        if (std::hypot(p.x - leaf.x, p.y - leaf.y) <= 3.0) return true;
        if (segment_distance(p, centre, leaf) <= 1.0) return true;
    }
    return false;
}

std::array<std::uint8_t, kWindowIconBytes> draw() {
    // The accent blue of the interface, and white for the map on it.
    constexpr double tile[3] = {0x2f, 0x6f, 0xeb};
    constexpr int sub = 4;  // samples per pixel side, for smooth edges
    std::array<std::uint8_t, kWindowIconBytes> px{};
    for (int y = 0; y < kWindowIconSize; ++y) {
        for (int x = 0; x < kWindowIconSize; ++x) {
            int tile_hits = 0, glyph_hits = 0;
            for (int sy = 0; sy < sub; ++sy) {
                for (int sx = 0; sx < sub; ++sx) {
                    const Point p{x + (sx + 0.5) / sub, y + (sy + 0.5) / sub};
                    if (!in_tile(p)) continue;
                    ++tile_hits;
                    if (in_glyph(p)) ++glyph_hits;
                }
            }
            const double white = tile_hits == 0 ? 0 : double(glyph_hits) / tile_hits;
            std::uint8_t* out = &px[(std::size_t(y) * kWindowIconSize + x) * 4];
            for (int c = 0; c < 3; ++c) out[c] = std::uint8_t(std::lround(tile[c] + (255 - tile[c]) * white));
            out[3] = std::uint8_t(std::lround(255.0 * tile_hits / (sub * sub)));
        }
    }
    return px;
}

}  // namespace

const std::array<std::uint8_t, kWindowIconBytes>& window_icon_pixels() {
    static const std::array<std::uint8_t, kWindowIconBytes> pixels = draw();
    return pixels;
}

}  // namespace trellune
