// The commands on folders of the library: each answers the folder's path (or trash token) afterwards.
// Nothing is ever replaced: new names come from the unique-name search and moves are exclusive.
#pragma once

#include <string>

#include "src/library/library_fs.hpp"

namespace trellune::library {

Result<std::string> create_folder(const Library& lib, const std::string& dir, const std::string& name);
Result<std::string> rename_folder(const Library& lib, const std::string& path, const std::string& name);
Result<std::string> move_folder(const Library& lib, const std::string& path, const std::string& to);
Result<std::string> trash_folder(const Library& lib, const std::string& path);
Result<std::string> restore_folder(const Library& lib, const std::string& token, const std::string& path);
std::optional<IoError> purge_folder(const Library& lib, const std::string& token);

}  // namespace trellune::library
