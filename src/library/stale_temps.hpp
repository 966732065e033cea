// Temporary files that a write of ours left behind when its process was killed half-way: the atomic
// write names them ".{name}.{pid}-{n}.tmp" beside their target, and a write cut short before its
// rename leaves one that nothing else ever removes (a map of 100 MB leaves 100 MB). At start-up they
// are removed, and only where nothing can still be writing them: our own names for our own files,
// written by a process that no longer runs.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace trellune::library {

// The parts of an atomic write's temporary name ".{target}.{pid}-{n}.tmp".
struct TempName {
    std::string target;
    pid_t pid;
};
std::optional<TempName> parse_temp_name(std::string_view name);

// Whether process `pid` can no longer be writing a file last modified at `modified`: no process has
// that number, or the one that has it began after the file was last written (its number was reused).
// Never for this process, and never when the process table cannot be read.
bool writer_gone(pid_t pid, const struct timespec& modified);

// Removes the stale temporaries of the library under `data_dir`/"Library" (beside map files in the
// folder tree, the Trash and the trashed folders, and beside "library.json"), of "settings.json" in
// `data_dir` and of ".window-state.json" in `config_dir`. Answers how many went. Never follows a link
// and never fails: what cannot be read is left.
size_t remove_stale_temps(const std::filesystem::path& data_dir, const std::filesystem::path& config_dir);

}  // namespace trellune::library
