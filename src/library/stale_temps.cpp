#include "stale_temps.hpp"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/library/library_fs.hpp"

namespace trellune::library {
namespace fs = std::filesystem;
namespace {

// Slack for the start time, which /proc gives in clock ticks after a boot time in whole seconds,
// and for a clock set back a little: a process that began within it may still be the writer.
constexpr time_t kStartSlack = 2;

std::optional<unsigned long long> number(std::string_view text) {
    unsigned long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// When the system booted, in seconds since 1970 ("btime" of /proc/stat); read once.
std::optional<time_t> boot_time() {
    static const std::optional<time_t> boot = [] () -> std::optional<time_t> {
        std::ifstream in("/proc/stat");
        std::string key;
        unsigned long long value = 0;
        while (in >> key) {
            if (key == "btime" && in >> value) return static_cast<time_t>(value);
            in.ignore(1 << 20, '\n');
        }
        return std::nullopt;
    }();
    return boot;
}

// The start time of `pid` in seconds since 1970; nothing when no such process exists, and
// `unknown` set when it exists (or may) but its start cannot be read.
std::optional<time_t> process_start(pid_t pid, bool& unknown) {
    unknown = true;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        unknown = errno != ENOENT && errno != ESRCH;
        return std::nullopt;
    }
    std::string stat(4096, '\0');
    const ssize_t n = ::read(file.get(), stat.data(), stat.size());
    if (n <= 0) return std::nullopt;
    stat.resize(static_cast<size_t>(n));
    // The command name may hold blanks and parentheses: the fields after it follow the last ")".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {  // state is field 3, starttime field 22
        if (i < 22) continue;
        const auto ticks = number(field);
        const auto boot = boot_time();
        const long per_second = ::sysconf(_SC_CLK_TCK);
        if (!ticks || !boot || per_second <= 0) return std::nullopt;
        unknown = false;
        return *boot + static_cast<time_t>(*ticks / static_cast<unsigned long long>(per_second));
    }
    return std::nullopt;
}

// Removes the stale temporaries in one open folder whose target `ours` accepts.
size_t clean_folder(int dir, const std::function<bool(const std::string& target)>& ours) {
    std::vector<std::string> stale;
    each_entry(dir, [&](std::string_view name, unsigned char d_type) -> std::optional<IoError> {
        if (d_type != DT_REG && d_type != DT_UNKNOWN) return std::nullopt;
        auto temp = parse_temp_name(name);
        if (!temp || !ours(temp->target)) return std::nullopt;
        struct stat st;
        if (::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            return std::nullopt;
        }
        if (writer_gone(temp->pid, st.st_mtim)) stale.emplace_back(name);
        return std::nullopt;
    });
    size_t removed = 0;
    for (const auto& name : stale) removed += ::unlinkat(dir, name.c_str(), 0) == 0 ? 1 : 0;
    if (removed > 0) sync_dir(dir);
    return removed;
}

bool is_map_target(const std::string& target) { return map_id_of(target).has_value(); }

// Every folder of a tree (the start included, at most kMaxDepth levels down), not through links.
size_t clean_tree(Result<Fd> start) {
    if (!start) return 0;
    size_t removed = 0;
    walk_tree(std::move(*start), true, [](const std::string&) { return true; }, [&](const WalkStep& step) {
        removed += clean_folder(step.dir, is_map_target);
        return true;
    });
    return removed;
}

size_t clean_file_folder(const fs::path& folder, const std::string& target) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return 0;
    return clean_folder(dir.get(), [&](const std::string& t) { return t == target; });
}

}  // namespace

std::optional<TempName> parse_temp_name(std::string_view name) {
    constexpr std::string_view kEnd = ".tmp";
    if (name.size() < 2 + kEnd.size() || name.front() != '.' || !name.ends_with(kEnd)) return std::nullopt;
    std::string_view middle = name.substr(1, name.size() - 1 - kEnd.size());  // {target}.{pid}-{n}
    const size_t dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view stamp = middle.substr(dot + 1);
    const size_t dash = stamp.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto pid = number(stamp.substr(0, dash));
    if (!pid || *pid == 0 || *pid > 0x3fffffff || !number(stamp.substr(dash + 1))) return std::nullopt;
    return TempName{std::string(middle.substr(0, dot)), static_cast<pid_t>(*pid)};
}

bool writer_gone(pid_t pid, const struct timespec& modified) {
    if (pid == ::getpid()) return false;
    // Without a process table every process looks gone: then nothing is.
    if (::access("/proc/self/stat", R_OK) != 0) return false;
    bool unknown = true;
    const auto start = process_start(pid, unknown);
    if (!start) return !unknown;
    return *start > modified.tv_sec + kStartSlack;
}

size_t remove_stale_temps(const fs::path& data_dir, const fs::path& config_dir) {
    size_t removed = 0;
    if (!data_dir.empty()) {
        removed += clean_file_folder(data_dir, "settings.json");
        const Library lib(data_dir / "Library");
        if (auto root = lib.open_root(false)) {
            removed += clean_folder(root->get(), [](const std::string& t) { return t == "library.json"; });
            removed += clean_tree(lib.open_maps());
            if (auto trash = lib.open_trash()) {
                removed += clean_folder(trash->get(), is_map_target);
                if (is_folder_at(trash->get(), "Folders")) removed += clean_tree(open_folder_at(trash->get(), "Folders"));
            }
        }
    }
    if (!config_dir.empty()) removed += clean_file_folder(config_dir, ".window-state.json");
    return removed;
}

}  // namespace trellune::library
