// What the library holds on disk (the `LibraryListing` the page merges with its index), and the
// stored index text, which the native side never reads.
#pragma once

#include <string_view>

#include "src/common/reply.hpp"
#include "src/library/library_fs.hpp"

namespace trellune::library {

// {"index", "maps", "folders", "trash", "trashFolders"}; creates "Maps" and "Trash" on first use.
Result<Json> open_library(const Library& lib);

// Stores "library.json" atomically, creating the root when missing.
std::optional<IoError> write_index(const Library& lib, std::string_view text);

}  // namespace trellune::library
