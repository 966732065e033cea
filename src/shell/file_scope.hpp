// What the page may read: everything below the application folders, plus single files that the
// system, a drop or the open panel handed over at run time. Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace trellune {

class FileScope {
public:
    explicit FileScope(std::vector<std::filesystem::path> roots);

    // Adds one regular file (never a folder), and its canonical form when that differs.
    void allow_file(const std::filesystem::path& path);

    // The canonical path to use when `path` is inside the scope, else an error text. Paths must be
    // absolute and free of ".." parts; links are resolved before the check, so a link inside an
    // application folder cannot lead out of it.
    std::variant<std::filesystem::path, std::string> check(const std::string& path) const;

private:
    std::vector<std::filesystem::path> roots_;
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> files_;
};

}  // namespace trellune
