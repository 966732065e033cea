// The library commands as the dispatcher calls them, on a worker thread.
#pragma once

#include <filesystem>

#include "src/common/reply.hpp"

namespace trellune::library {

// Runs one library_* command (library_open, library_write_index, library_read, library_write, library_trash,
// library_restore, library_discard, library_move, library_purge, library_empty_trash, library_folder_create,
// library_folder_rename, library_folder_move, library_folder_trash, library_folder_restore, library_folder_purge)
// against the library in data_dir/"Library". library_write takes call.body and call.headers ("id", "dir"
// percent-encoded, "create", and "answer: object" for {"modified", "kept"} instead of the modified time
// alone); library_read takes "base: 1" for a read the page builds its copy of the map on.
Reply run_command(const std::filesystem::path& data_dir, const Call& call);

}  // namespace trellune::library
