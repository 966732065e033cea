// The start-up choice of CPU painting: made only without a GPU (or with software GL asked for), and
// never against a choice the user made in the environment.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "src/lib/paint_mode.hpp"

using namespace trellune;

TEST(PaintMode, CpuPaintingOnlyWithoutAGpuAndNeverAgainstTheUsersChoice) {
    struct Case {
        std::map<std::string, std::string> env;
        bool render_node;
        bool cpu;
    };
    const Case cases[] = {
        {{}, false, true},
        {{}, true, false},
        {{{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, true},
        {{{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, false},
        {{{"LIBGL_ALWAYS_SOFTWARE", ""}}, true, false},
        {{{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, false, false},
        {{{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, false, false},
    };
    for (const auto& c : cases) {
        const PaintEnv env = [&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(wants_cpu_painting(env, c.render_node), c.cpu) << "render node " << c.render_node << ", " << c.env.size() << " variables";
    }
}
