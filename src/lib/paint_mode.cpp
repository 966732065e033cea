/*
 * Sets the engine's CPU painting variable at start-up when it is unset and GL would be software.
 * That is the case when LIBGL_ALWAYS_SOFTWARE is non-empty and not "0", or when /dev/dri holds no
 * renderD entry.
 */
#include "src/lib/paint_mode.hpp"

#include <cstring>
#include <memory>
#include <string_view>

#include <glib.h>

namespace trellune {

namespace {
constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
}  // namespace

bool wants_cpu_painting(const PaintEnv& env, bool has_render_node) {
    if (env(kCpuPainting) != nullptr) return false;
    const char* software = env("LIBGL_ALWAYS_SOFTWARE");
    // For example "1" or "true" count as asking for software GL; "" and "0" do not.
    if (software != nullptr && *software != '\0' && std::strcmp(software, "0") != 0) return true;
    return !has_render_node;
}

bool has_gpu_render_node() {
    const std::unique_ptr<GDir, void (*)(GDir*)> dir(g_dir_open("/dev/dri", 0, nullptr), g_dir_close);
    if (!dir) return false;
    while (const char* name = g_dir_read_name(dir.get())) {
        if (std::string_view(name).starts_with("renderD")) return true;
    }
    return false;
}

void choose_paint_mode() {
    const PaintEnv env = [](const char* name) { return g_getenv(name); };
    if (wants_cpu_painting(env, has_gpu_render_node())) g_setenv(kCpuPainting, "1", FALSE);
}

}  // namespace trellune
