#include "package_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/common/atomic_write.hpp"

namespace trellune {
namespace fs = std::filesystem;
namespace {

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::string quote_name(std::string_view name) {
    return nlohmann::json(std::string(name)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string os_text(const std::string& what, int err) { return what + ": " + os_error(err).message; }

int exchange(const fs::path& a, const fs::path& b) {
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

// The plain components of an entry's name ("./a//b/" → a, b); nothing when it is absolute or climbs.
std::optional<std::vector<std::string>> components(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    while (!name.empty()) {
        const size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Only the executable in "bin"; our own folder in "lib" (the web process's extension); anything
// below "share".
bool inside_tree(const std::vector<std::string>& parts) {
    if (parts.empty()) return true;  // the package's own top folder
    if (parts[0] == "bin") return parts.size() == 1 || (parts.size() == 2 && parts[1] == "trellune");
    if (parts[0] == "lib") return parts.size() == 1 || parts[1] == "trellune";
    return parts[0] == "share";
}

// A relative link target resolved from the link's folder must stay inside the package.
bool link_stays_inside(const std::vector<std::string>& entry, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string> at(entry.begin(), entry.end() - 1);
    while (!target.empty()) {
        const size_t slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
        } else if (!part.empty() && part != ".") {
            at.emplace_back(part);
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

std::string archive_text(archive* a, const char* fallback) {
    const char* e = archive_error_string(a);
    return e ? e : fallback;
}

// Unpacks the package into `root`, checking every entry before it is written.
std::optional<std::string> unpack(std::string_view package, const fs::path& root) {
    std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
    if (!in || !out) return "the update package could not be opened";
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // The entries are written under `root` by absolute names, so the absolute-path refusal is ours
    // (made on the names as packed); libarchive refuses ".." and writing through links.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_TIME);
    if (archive_read_open_memory(in.get(), package.data(), package.size()) != ARCHIVE_OK) {
        return "the update package is not a gzip-compressed tar archive: " + archive_text(in.get(), "unknown format");
    }
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return "the update package is damaged: " + archive_text(in.get(), "unreadable entry");
        const char* raw = archive_entry_pathname(entry);
        const std::string name = raw ? raw : "";
        const auto parts = components(name);
        if (!parts) return "the update package holds a path that leaves its folder: " + quote_name(name);
        if (!inside_tree(*parts)) return "the update package holds a file outside bin/trellune, lib/trellune and share: " + quote_name(name);
        const auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (hardlink) {
            const auto target = components(hardlink);
            if (!target || target->empty() || !inside_tree(*target)) {
                return "the update package holds a link that points outside it: " + quote_name(name);
            }
            archive_entry_set_hardlink(entry, (root / joined(*target)).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (parts->empty() || !link_stays_inside(*parts, target ? target : "")) {
                return "the update package holds a link that points outside it: " + quote_name(name);
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return "the update package holds an entry of an unsupported kind: " + quote_name(name);
        }
        archive_entry_set_pathname(entry, (root / joined(*parts)).c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            return "the update package could not be unpacked: " + archive_text(out.get(), name.c_str());
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int d = archive_read_data_block(in.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF) break;
            if (d != ARCHIVE_OK) return "the update package is damaged: " + archive_text(in.get(), "unreadable data");
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
                return "the update package could not be unpacked: " + archive_text(out.get(), name.c_str());
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
            return "the update package could not be unpacked: " + archive_text(out.get(), name.c_str());
        }
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        return "the update package could not be unpacked: " + archive_text(out.get(), "close");
    }
    return std::nullopt;
}

// What an install has put in place so far. Each step that changed the installed tree leaves how to
// change it back; a failed install undoes them all, the last first, so the tree is as it was before.
class Undo {
public:
    Undo() = default;
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;
    ~Undo() {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
    }
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
    // The install went through: nothing is undone.
    void keep() { steps_.clear(); }

private:
    std::vector<std::function<void()>> steps_;
};

// Creates the missing folders of `dir`, each one undone (removed again, when still empty) later.
std::optional<std::string> make_folders(const fs::path& dir, Undo& undo) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path at = dir; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const bool made = fs::create_directory(*it, ec);
        if (ec) return os_text("could not make " + quote_name(it->string()), ec.value());
        if (!made) continue;
        undo.add([folder = *it] {
            std::error_code ignored;
            fs::remove(folder, ignored);
        });
    }
    return std::nullopt;
}

// The desktop files beside the application's data ("share/applications/…", icons): each put in place
// by one rename (an existing file exchanged with the new one, so the old one waits in the staging
// folder to come back), before the application itself. A folder in a file's place is refused.
std::optional<std::string> place_shared_files(const fs::path& from, const fs::path& to, Undo& undo) {
    std::error_code ec;
    std::vector<fs::path> files;  // collected first: the walk does not see its own moves
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(from);
        if (rel == "trellune") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink(ec) || !it->is_directory(ec)) files.push_back(rel);
    }
    if (ec) return os_text("could not read the unpacked update", ec.value());
    for (const auto& rel : files) {
        const fs::path source = from / rel;
        const fs::path target = to / rel;
        if (auto err = make_folders(target.parent_path(), undo)) return err;
        const auto status = fs::symlink_status(target, ec);
        if (fs::is_directory(status)) return os_text("could not replace " + quote_name(target.string()), EISDIR);
        if (fs::exists(status)) {
            if (exchange(source, target) != 0) return os_text("could not replace " + quote_name(target.string()), errno);
            undo.add([source, target] { exchange(source, target); });
        } else {
            if (::rename(source.c_str(), target.c_str()) != 0) {
                return os_text("could not replace " + quote_name(target.string()), errno);
            }
            undo.add([source, target] { ::rename(target.c_str(), source.c_str()); });
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> install_package(std::string_view package, const InstalledTree& tree) {
    std::string pattern = (tree.prefix / ".trellune-update-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return os_text("could not make a staging folder in " + quote_name(tree.prefix.string()), errno);
    const fs::path staging = pattern;
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{staging};

    const fs::path root = staging / "tree";
    std::error_code ec;
    fs::create_directory(root, ec);
    if (ec) return os_text("could not make a staging folder in " + quote_name(tree.prefix.string()), ec.value());
    if (auto err = unpack(package, root)) return err;

    const fs::path new_exe = root / "bin" / "trellune";
    const fs::path new_share = root / "share" / "trellune";
    if (!fs::is_regular_file(fs::symlink_status(new_exe, ec)) || !fs::is_directory(fs::symlink_status(new_share, ec))) {
        return "the update package holds no application: bin/trellune and share/trellune are needed";
    }
    // Declared after the staging folder's clean-up, so it runs first: what went back into the
    // staging folder is still there to go back.
    Undo undo;
    if (auto err = place_shared_files(root / "share", tree.prefix / "share", undo)) return err;

    const fs::path share = tree.prefix / "share" / "trellune";
    const fs::path exe = tree.prefix / "bin" / "trellune";
    if (exchange(new_share, share) != 0) return os_text("could not replace " + quote_name(share.string()), errno);
    undo.add([new_share, share] { exchange(new_share, share); });
    // The web process's extension speaks the executable's own protocol, so it moves with it. An
    // older package without it leaves the installed one, which the new executable then passes over.
    const fs::path new_lib = root / "lib" / "trellune";
    const fs::path lib = tree.prefix / "lib" / "trellune";
    if (fs::is_directory(fs::symlink_status(new_lib, ec))) {
        if (fs::exists(fs::symlink_status(lib, ec))) {
            if (exchange(new_lib, lib) != 0) return os_text("could not replace " + quote_name(lib.string()), errno);
            undo.add([new_lib, lib] { exchange(new_lib, lib); });
        } else {
            if (auto err = make_folders(lib.parent_path(), undo)) return err;
            if (::rename(new_lib.c_str(), lib.c_str()) != 0) return os_text("could not replace " + quote_name(lib.string()), errno);
            undo.add([new_lib, lib] { ::rename(lib.c_str(), new_lib.c_str()); });
        }
    }
    if (::rename(new_exe.c_str(), exe.c_str()) != 0) return os_text("could not replace " + quote_name(exe.string()), errno);
    undo.keep();
    return std::nullopt;
}

}  // namespace trellune
