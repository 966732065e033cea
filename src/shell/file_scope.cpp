/*
 * Decides whether a path text sent by the page may be used. It resolves the text through links to
 * a canonical path and accepts it when that path lies under a root or was allowed as a single
 * file. Roots are made canonical once, at construction; single files are added at run time under
 * the mutex, which also guards each lookup in check.
 */
#include "file_scope.hpp"

#include <system_error>

namespace trellune {
namespace fs = std::filesystem;
namespace {

// Compares whole components, not characters: root /a/data does not hold /a/database, because
// "data" and "database" differ. A root with a trailing separator ends in an empty part, which
// matches whatever follows.
bool is_within(const fs::path& path, const fs::path& root) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) return true;  // trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// The canonical form of an existing path, or of the nearest existing ancestor plus the rest, so that
// a folder about to be created is checked through the real location of its parent.
fs::path resolve(const fs::path& path) {
    std::error_code ec;
    fs::path existing = path;
    fs::path rest;
    // symlink_status counts a dangling link as existing, so canonical then fails on it and the
    // path is refused. The loop stops at the root, whose parent is itself.
    while (!existing.empty() && !fs::exists(fs::symlink_status(existing, ec)) ) {
        rest = existing.filename() / rest;
        if (existing == existing.parent_path()) break;
        existing = existing.parent_path();
    }
    fs::path canonical = fs::canonical(existing, ec);
    if (ec) return {};
    return rest.empty() ? canonical : (canonical / rest).lexically_normal();
}

}  // namespace

FileScope::FileScope(std::vector<fs::path> roots) {
    for (auto& r : roots) {
        std::error_code ec;
        fs::path c = fs::weakly_canonical(r, ec);
        roots_.push_back(ec ? r.lexically_normal() : c);
    }
}

void FileScope::allow_file(const fs::path& path) {
    std::error_code ec;
    std::lock_guard lock(mutex_);
    files_.insert(path.lexically_normal());
    fs::path c = fs::canonical(path, ec);
    if (!ec && c != path) files_.insert(c);
}

std::variant<fs::path, std::string> FileScope::check(const std::string& text) const {
    if (text.empty()) return std::string("path is empty");
    if (text.find('\0') != std::string::npos) return std::string("path contains a NUL byte");
    fs::path path(text);
    if (!path.is_absolute()) return "path is not absolute: " + text;
    for (const auto& part : path) {
        if (part == "..") return "path contains \"..\": " + text;
    }
    fs::path real = resolve(path);
    if (real.empty()) return "forbidden path: " + text;
    {
        std::lock_guard lock(mutex_);
        // Either spelling matches a single file, but the canonical one is what is answered.
        if (files_.count(path.lexically_normal()) || files_.count(real)) return real;
    }
    for (const auto& root : roots_) {
        if (is_within(real, root)) return real;
    }
    return "forbidden path: " + text;
}

}  // namespace trellune
