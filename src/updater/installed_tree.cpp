/*
 * Keeps the executable's path in a mutex-guarded global, filled by one read of the /proc/self/exe
 * link at start-up so later callers get that value, and decides from a path whether it sits in an
 * installed tree.
 */
#include "installed_tree.hpp"

#include <mutex>
#include <system_error>

namespace trellune {
namespace {

std::mutex g_mutex;
std::optional<std::filesystem::path> g_executable;

}  // namespace

void record_executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::lock_guard lock(g_mutex);
    // A failed read leaves whatever was recorded before, so executable_path() then gives nothing
    // or an earlier path.
    if (!ec) g_executable = std::move(p);
}

std::optional<std::filesystem::path> executable_path() {
    std::lock_guard lock(g_mutex);
    return g_executable;
}

std::optional<InstalledTree> installed_tree_of(const std::filesystem::path& executable) {
    if (!executable.is_absolute()) return std::nullopt;
    const auto bin = executable.parent_path();
    // For example /usr/local/bin/trellune gives the prefix /usr/local, which counts only when
    // /usr/local/share/trellune is a folder.
    if (bin.filename() != "bin") return std::nullopt;
    const auto prefix = bin.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(prefix / "share" / "trellune", ec)) return std::nullopt;
    return InstalledTree{prefix, executable};
}

}  // namespace trellune
