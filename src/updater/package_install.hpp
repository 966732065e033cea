// Puts a verified update package in place of the installed tree. The package is a gzip-compressed tar
// of the tree's contents ("bin/trellune", "lib/trellune/…" and "share/…"). It is unpacked into a
// fresh staging folder inside the prefix (so the swap is a rename on one file system) with
// libarchive's safe-extract checks, and every entry is checked before it is written: no absolute
// path, no "..", only files, folders and links, and no link that points outside the package. Any
// refusal removes the staging folder and leaves the installed tree as it was. Then "share/trellune"
// and "lib/trellune" are exchanged atomically and "bin/trellune" renamed over the old executable
// (the running process keeps its open copy). A step that fails after others moved files in puts
// every one of them back, the desktop files beside the data included.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/updater/installed_tree.hpp"

namespace trellune {

// Nothing on success, else the reason. The signature must already have been checked.
std::optional<std::string> install_package(std::string_view package, const InstalledTree& tree);

}  // namespace trellune
