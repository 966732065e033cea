// The commands on single maps and on the map trash. Each answers its result or the error that ended
// it; the steps done before a failure stay done.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/library/library_fs.hpp"

namespace trellune::library {

using Status = std::optional<IoError>;

Result<std::string> read_map(const Library& lib, const std::string& id, const std::string& dir);
// Writes a map file atomically and answers its modified time in milliseconds. Creating refuses an
// identifier that lies anywhere in the library; saving refuses one that lies only elsewhere.
Result<double> write_map(const Library& lib, const std::string& id, const std::string& dir, const ByteSource& bytes,
                         bool create);
Status trash_map(const Library& lib, const std::string& id, const std::string& dir);
Status restore_map(const Library& lib, const std::string& id, const std::string& dir);
Status discard_map(const Library& lib, const std::string& id, const std::string& dir, const std::string& expected);
Status move_map(const Library& lib, const std::string& id, const std::string& from, const std::string& to);
Status purge_map(const Library& lib, const std::string& id);
Status empty_trash(const Library& lib);

}  // namespace trellune::library
