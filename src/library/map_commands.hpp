// The commands on single maps and on the map trash. Each answers its result or the error that ended
// it; the steps done before a failure stay done.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/library/library_fs.hpp"

namespace trellune::library {

using Status = std::optional<IoError>;

// A map file's text. A `base` read is one the page builds its copy of the map on: the file's version
// as read is remembered, and the next save of the map checks that the file is still that version.
Result<std::string> read_map(const Library& lib, const std::string& id, const std::string& dir, bool base = false);

struct WrittenMap {
    double modified;                  // the file's new modified time in milliseconds
    std::optional<std::string> kept;  // the identifier another program's version is kept under
};

// Writes a map file atomically and answers its modified time in milliseconds. Creating refuses an
// identifier that lies anywhere in the library; saving refuses one that lies only elsewhere. A save
// never writes over a version of the file that this process did not read or write itself: when
// another program changed the file since, its version is kept as a map of its own in the same folder
// under a new identifier, in the same step that puts ours in place.
Result<WrittenMap> write_map(const Library& lib, const std::string& id, const std::string& dir, const ByteSource& bytes,
                             bool create);
Status trash_map(const Library& lib, const std::string& id, const std::string& dir);
Status restore_map(const Library& lib, const std::string& id, const std::string& dir);
Status discard_map(const Library& lib, const std::string& id, const std::string& dir, const std::string& expected);
Status move_map(const Library& lib, const std::string& id, const std::string& from, const std::string& to);
Status purge_map(const Library& lib, const std::string& id);
Status empty_trash(const Library& lib);

}  // namespace trellune::library
