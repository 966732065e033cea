// `app_relaunch`.
#include "relaunch.hpp"

#include <gio/gio.h>

#include "src/common/glib_ptr.hpp"
#include "src/shell/task_pool.hpp"
#include "src/updater/installed_tree.hpp"

namespace trellune {

// Uses the path recorded at start-up, because after an update /proc/self/exe names the replaced
// file.
Reply cmd_app_relaunch(Replacement& replacement) { return relaunch_from(replacement, executable_path()); }

Reply relaunch_from(Replacement& replacement, const std::optional<std::filesystem::path>& exe) {
    // No recorded path, or one outside an installed tree, ends here before anything is started.
    const auto tree = exe ? installed_tree_of(*exe) : std::nullopt;
    if (!tree) return Reply::error("not running from an app bundle");

    const std::string path = tree->executable.string();
    gchar* argv[] = {const_cast<gchar*>(path.c_str()), const_cast<gchar*>("--gapplication-replace"), nullptr};
    // Armed before the spawn; every path out after it, a failed spawn, a takeover or a timeout,
    // disarms it again.
    replacement.arm();
    GError* raw = nullptr;
    // Not reaped here: GLib detaches the new instance, which outlives this process.
    const gboolean started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &raw);
    GErrorPtr error(raw);
    if (!started) {
        replacement.disarm();
        return Reply::error(error ? error->message : "the new instance could not be started");
    }
    // Waits at most ten seconds for the new instance to take over; only then does this process
    // quit.
    const bool replaced = replacement.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    replacement.disarm();
    if (!replaced) return Reply::error("LaunchServices did not answer");

    // An exit with a code: the page is not asked again.
    post_to_main([] {
        // Posted to the main thread; when no default application exists nothing is quit.
        if (GApplication* a = g_application_get_default()) g_application_quit(a);
    });
    return Reply::success(nullptr);
}

}  // namespace trellune
