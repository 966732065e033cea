// The native folders in layers: a file includes its own folder and those below it, never one above,
// so the shared vocabulary sits at the bottom and what composes the application at the top. The
// order is written here, once; a new folder must be placed in it before anything includes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/native/library_fixture.hpp"

namespace fs = std::filesystem;

namespace {

// Bottom first. Each folder may include itself and any folder before it.
const std::vector<std::string> kLayers = {
    "src/common",   // the reply, GLib handles, UTF-8, the atomic write, whole-file reads, URLs, HTTP
    "config",       // the compiled-in configuration
    "src/shell",    // our webview shell: window, page, bridge, store, menus
    "src/library",  // the library on disk
    "src/export",   // the save panel and document writes
    "src/ai",       // the assistant bridge: keys and the request proxy
    "src/updater",  // updates and the relaunch
    "src/support",  // the support prompt
    "src/lib",      // start-up, the command table and dispatcher: everything composed
};

// The layer a path (relative to the source root) lies in, or -1 outside every layer.
int layer_of(const std::string& path) {
    for (size_t i = 0; i < kLayers.size(); ++i) {
        if (path.rfind(kLayers[i] + "/", 0) == 0) return static_cast<int>(i);
    }
    return -1;
}

// Every include of a folder above the including file's own, as "file:line includes path".
std::vector<std::string> upward_includes(const fs::path& root) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    for (const std::string& layer : kLayers) {
        if (!fs::is_directory(root / layer)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            const int own = layer_of(file);
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                // A path without a folder names a file beside the includer.
                if (layer_of(m[1].str()) > own) {
                    found.push_back(file + ":" + std::to_string(number) + " includes " + m[1].str());
                }
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

}  // namespace

TEST(IncludeLayers, EveryFolderIncludesOnlyItselfAndTheFoldersBelow) {
    const fs::path root = TRELLUNE_SOURCE_DIR;
    // Every folder of native code has its place in the order.
    for (const auto& entry : fs::directory_iterator(root / "src")) {
        if (!entry.is_directory()) continue;
        EXPECT_NE(layer_of(fs::relative(entry.path(), root).generic_string() + "/x"), -1) << entry.path();
    }
    EXPECT_EQ(upward_includes(root), std::vector<std::string>{});
}

TEST(IncludeLayers, NamesAnUpwardInclude) {
    trellune::testing::TempDir tree;
    const fs::path root = tree.path();
    write(root / "src/common/reply.hpp", "#pragma once\n#include <string>\n");
    write(root / "src/shell/shell.hpp", "#pragma once\n#include \"config/app_config.hpp\"\n#include \"src/common/reply.hpp\"\n");
    write(root / "src/shell/page_extension/frames.cpp", "#include \"frames.hpp\"\n#include \"src/shell/shell.hpp\"\n");
    write(root / "src/lib/run.cpp", "#include \"src/ai/ai_state.hpp\"\n#include \"src/shell/shell.hpp\"\n");
    EXPECT_EQ(upward_includes(root), std::vector<std::string>{});

    write(root / "src/library/names.cpp", "#include <vector>\n\n  #  include \"src/lib/app_state.hpp\"\n");
    write(root / "src/common/reply.hpp", "#pragma once\n#include \"src/shell/shell.hpp\"\n");
    EXPECT_EQ(upward_includes(root), (std::vector<std::string>{"src/common/reply.hpp:2 includes src/shell/shell.hpp",
                                                               "src/library/names.cpp:3 includes src/lib/app_state.hpp"}));
}
