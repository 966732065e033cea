// Library writes and the library listing, each beside a bare baseline measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "src/common/reply.hpp"
#include "src/library/library_commands.hpp"

namespace fs = std::filesystem;
using trellune::Call;
using trellune::Reply;

namespace {

// Runs `f` the given number of times, timing each run in milliseconds on the steady clock, and
// returns the middle of the sorted times. With 11 runs that is the sixth; with an even count it is
// the upper of the two middle values. One slow outlier therefore does not move the result.
double median_ms(int runs, const std::function<void()>& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Prints one "BENCH <name> <value> ms" line with three decimals.
void print(const std::string& name, double value) { std::printf("BENCH %s %.3f ms\n", name.c_str(), value); }

Reply run(const fs::path& data, const Call& c) { return trellune::library::run_command(data, c); }

// The baseline: the same bytes written, flushed and renamed into place, nothing else.
void raw_write(const fs::path& folder, const std::string& bytes) {
    // The temporary file lives in the target folder, so the rename stays within one file system,
    // just as a library write's does.
    const fs::path tmp = folder / ".raw.tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // A failed open, a short write or a failed fsync ends the whole benchmark with status 1, so no
    // timing is printed for a broken write.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
        std::perror("raw write");
        std::exit(1);
    }
    ::close(fd);
    // The rename replaces "raw.trellune" on every run, so the folder never grows across runs.
    if (::rename(tmp.c_str(), (folder / "raw.trellune").c_str()) != 0) std::exit(1);
}

// The baseline of the listing: every folder listed once, no status queries, no output.
size_t bare_walk(const fs::path& start) {
    size_t entries = 0;
    std::vector<fs::path> stack{start};
    while (!stack.empty()) {
        fs::path dir = std::move(stack.back());
        stack.pop_back();
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        while (struct dirent* e = ::readdir(d)) {
            // Skips every name starting with a dot, which covers "." and "..".
            if (e->d_name[0] == '.') continue;
            ++entries;
            // Descends only where `d_type` reports a directory; the entry itself is counted either
            // way.
            if (e->d_type == DT_DIR) stack.push_back(dir / e->d_name);
        }
        ::closedir(d);
    }
    return entries;
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "trellune-bench-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX inside the string's own buffer, so `tmpl` then holds the
    // created folder's path.
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path data = tmpl;

    Call open_call;
    open_call.name = "library_open";
    // A failed open ends the run with status 1 before any timing is taken.
    if (!run(data, open_call).ok) return 1;
    const fs::path maps = data / "Library" / "Maps";

    const std::pair<const char*, size_t> sizes[] = {{"10k", 10000}, {"1m", 1000000}, {"10m", 10000000}};
    for (auto [label, size] : sizes) {
        const std::string bytes(size, 'x');
        Call write;
        write.name = "library_write";
        write.headers = {{"id", "bench"}, {"create", "0"}};
        write.body = bytes;
        // The 10 MB size gets 5 runs to keep the run short; the smaller ones get 11.
        const int runs = size >= 10000000 ? 5 : 11;
        print(std::string("library.write_direct_ms.") + label, median_ms(runs, [&] {
                  if (!run(data, write).ok) std::exit(1);
              }));
        print(std::string("library.write_raw_ms.") + label, median_ms(runs, [&] { raw_write(maps, bytes); }));
    }
    // Clears the written maps, including "bench" and "raw.trellune", so the listing below sees
    // only the 10,000 generated ones.
    fs::remove_all(maps);
    fs::create_directories(maps);

    // 10,000 maps in 200 folders: 20 folders with 9 sub-folders each, 50 maps per folder.
    const std::string map_text = "{\n \"version\": 1,\n \"root\": {\"id\": \"r\", \"title\": \"Map\"}\n}";
    // `n` counts across all folders, so names run map0 to map9999 and never repeat.
    int n = 0;
    for (int top = 0; top < 20; ++top) {
        for (int sub = 0; sub < 10; ++sub) {
            fs::path folder = maps / ("Folder " + std::to_string(top));
            // sub 0 is the top folder itself, so each top folder plus its 9 sub-folders makes 10
            // folders: 20 × 10 = 200, each holding 50 maps.
            if (sub > 0) folder /= "Sub " + std::to_string(sub);
            fs::create_directories(folder);
            for (int i = 0; i < 50; ++i) {
                std::ofstream(folder / ("map" + std::to_string(n++) + ".trellune")) << map_text;
            }
        }
    }
    Reply listing = run(data, open_call);
    // Checks the library sees exactly what was built before timing it, so a wrong listing is never
    // timed.
    if (!listing.ok || listing.value["maps"].size() != 10000 || listing.value["folders"].size() != 200) {
        std::fprintf(stderr, "unexpected listing\n");
        return 1;
    }
    print("library.open10000_ms", median_ms(7, [&] {
              if (!run(data, open_call).ok) std::exit(1);
          }));
    print("library.open10000_readdir_ms", median_ms(7, [&] {
              // 10200 entries: 20 top folders, 180 sub-folders and 10,000 map files.
              if (bare_walk(maps) != 10200) std::exit(1);
          }));

    fs::remove_all(data);
    return 0;
}
