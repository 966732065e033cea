// The page compiled into the executable: brotli-compressed files keyed by their absolute path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trellune {

struct PackedAsset {
    const char* path;             // "/index.html", "/assets/…"
    const unsigned char* data;    // brotli-compressed bytes
    std::size_t size;
};

// Defined by the generated asset table (or by an empty one in the tests).
extern const PackedAsset kPackedAssets[];
extern const std::size_t kPackedAssetCount;

// The decompressed file at `path`, or nothing when the table has no such path.
std::optional<std::string> load_asset(std::string_view path);

// The media type for a file name, by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace trellune
