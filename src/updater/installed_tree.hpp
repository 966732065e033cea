// Where the application is installed: `cmake --install` puts the executable in <prefix>/bin beside its
// data in <prefix>/share/trellune. That tree plays the application bundle's part: updates replace it,
// and a relaunch starts its executable. The executable's path is read once at start-up, because after
// an update /proc/self/exe names the replaced (deleted) file.
#pragma once

#include <filesystem>
#include <optional>

namespace trellune {

struct InstalledTree {
    std::filesystem::path prefix;
    std::filesystem::path executable;  // prefix/bin/trellune (the name the process was started as)
};

// Records the running executable's path; call once at start-up, before any update can replace it.
void record_executable_path();
// The path recorded at start-up; nothing when it could not be read.
std::optional<std::filesystem::path> executable_path();

// The installed tree around `executable`: its folder is named "bin" and "share/trellune" beside that
// folder is a folder. Nothing otherwise (a build folder, for one).
std::optional<InstalledTree> installed_tree_of(const std::filesystem::path& executable);

}  // namespace trellune
