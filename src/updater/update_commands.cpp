// The update commands: `update_status`, `update_check` and `update_install`. They fail with plain
// error texts; the download's progress goes to the window "main" as "update-progress" events.
#include "update_commands.hpp"

#include <string>

#include "src/shell/shell.hpp"
#include "src/updater/installed_tree.hpp"
#include "src/updater/update_client.hpp"
#include "src/updater/update_progress.hpp"

namespace trellune {
namespace {

constexpr const char* kNotConfigured = "not_implemented: the updater is not configured (docs/updater.md)";

// Builds a fresh Updater for each command with a fixed 20 s time-out. Callers check that
// state.config is set before calling, which the dereference needs.
Updater make_updater(const AppContext& context, const UpdaterState& state) {
    UpdaterSettings s;
    s.config = *state.config;
    s.current_version = context.version_text;
    s.user_agent = context.product_name + "/" + context.version_text;
    s.timeout = std::chrono::seconds(20);
    s.ca_file = state.ca_file;
    // Without an executable path the tree stays empty, and install then fails with its
    // not-installed error.
    if (auto exe = executable_path()) s.tree = installed_tree_of(*exe);
    return Updater(std::move(s));
}

}  // namespace

Reply cmd_update_status(const UpdaterState& state) {
    return Reply::success(Json{{"configured", state.config.has_value()}});
}

Reply cmd_update_check(const AppContext& context, UpdaterState& state) {
    if (!state.config) return Reply::error(kNotConfigured);
    const Updater updater = make_updater(context, state);
    if (auto err = updater.validate()) return Reply::error(*err);
    std::optional<UpdateDescription> found;
    if (auto err = updater.check(found)) return Reply::error(*err);
    // The answer is built before found is moved into pending. A check that finds nothing newer
    // clears pending, while a failed check returns early and leaves pending as it was.
    const Json answer = found ? Json{{"available", true}, {"version", found->version}}
                              : Json{{"available", false}, {"version", nullptr}};
    {
        std::lock_guard lock(state.pending_mutex);
        state.pending = std::move(found);
    }
    return Reply::success(answer);
}

Reply cmd_update_install(const AppContext& context, UpdaterState& state, Shell& shell) {
    if (!state.config) return Reply::error(kNotConfigured);
    UpdateDescription update;
    {
        std::lock_guard lock(state.pending_mutex);
        if (!state.pending) return Reply::error("no update to install: check first");
        // The update is copied under the lock, so a concurrent check may replace pending while
        // this install runs.
        update = *state.pending;
    }
    {
        std::lock_guard lock(state.installing_mutex);
        if (state.installing) return Reply::error("an update is already being installed");
        // Test-and-set under one lock: a second install while one is running fails at once instead
        // of waiting.
        state.installing = true;
    }
    // The work runs in a lambda so that every error path still passes through the reset of
    // installing below.
    const auto result = [&]() -> std::optional<std::string> {
        const Updater updater = make_updater(context, state);
        if (auto err = updater.validate()) return err;
        ProgressBuckets buckets;
        auto report = [&](uint64_t length, std::optional<uint64_t> total) {
            const auto p = buckets.add(length, total);
            if (!p) return;
            Json payload{{"done", p->done}, {"total", p->total ? Json(*p->total) : Json(nullptr)}};
            // ProgressBuckets decides which chunks produce an event. Each event is posted to the
            // main thread with its payload moved into the closure, which holds shell by reference.
            post_to_main([&shell, payload = std::move(payload)] { shell.emit_to("main", "update-progress", payload); });
        };
        std::string package;
        if (auto err = updater.download(update, report, package)) return err;
        return updater.install(update, package);
    }();
    {
        std::lock_guard lock(state.installing_mutex);
        state.installing = false;
    }
    if (result) return Reply::error(*result);
    return Reply::success(Json{{"version", update.version}});
}

}  // namespace trellune
