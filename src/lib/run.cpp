#include "run.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "src/lib/app_state.hpp"
#include "src/lib/dispatcher.hpp"
#include "src/lib/paint_mode.hpp"
#include "src/lib/run_events.hpp"
#include "src/lib/shell_commands.hpp"
#include "src/library/stale_temps.hpp"
#include "src/updater/installed_tree.hpp"
#include "src/updater/settings_checks.hpp"

namespace trellune {
namespace {

constexpr size_t kContextStack = 8u * 1024u * 1024u;

struct ContextJob {
    std::optional<AppContext> context;
    std::string error;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
AppContext build_context() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ContextJob job;
    pthread_t thread;
    const bool started =
        pthread_attr_setstacksize(&attr, kContextStack) == 0 && pthread_create(
                                                                    &thread, &attr,
                                                                    [](void* p) -> void* {
                                                                        auto* j = static_cast<ContextJob*>(p);
                                                                        try {
                                                                            j->context = generated_context();
                                                                        } catch (const std::exception& e) {
                                                                            j->error = e.what();
                                                                        }
                                                                        return nullptr;
                                                                    },
                                                                    &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::exit(101);
    }
    if (int err = pthread_join(thread, nullptr); err != 0) {
        std::fprintf(stderr, "%s\n", std::strerror(err));
        std::exit(101);
    }
    if (!job.context) {
        std::fprintf(stderr, "failed to build the application context: %s\n", job.error.c_str());
        std::exit(101);
    }
    return std::move(*job.context);
}

// The support page opens like any other link the page opens.
std::optional<std::string> open_support_url(const std::string& url) {
    return open_external_url(url, launch_default_handler);
}

int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Runtime {
    const AppContext& context;
    Shell shell;
    AppState app;
    bool window_created = false;

    Runtime(const AppContext& ctx, Shell::Options options)
        : context(ctx),
          shell(ctx, app_dirs_from_env(ctx.identifier), std::move(options)),
          app{ctx, shell, {}, {}, {}, {}, {}, {}} {}

    // The tasks use the shared state and the shell: the pool joins before either goes.
    ~Runtime() { shell.shutdown(); }

    void ensure_window(GtkApplication* gtk_app) {
        if (window_created) return;
        window_created = true;
        shell.create_main_window(gtk_app);
    }
};

}  // namespace

void run(int argc, char** argv) {
    // The environment is changed only here, while no other thread can read it.
    choose_paint_mode();
    AppContext context = build_context();
    // Before anything can replace the executable: a relaunch after an update starts this path.
    record_executable_path();

    // Our own switches come out before GApplication sees the rest (document paths).
    bool automation = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", context.product_name.c_str(), context.version_text.c_str());
            std::exit(0);
        }
        if (i > 0 && std::strcmp(argv[i], "--automation") == 0) {
            automation = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);

    int status = 0;
    {
        // The optional features' settings and the assistant's stand-ins: the compiled-in ones, or a
        // test's under automation only.
        const EnvLookup env = [](const char* name) { return g_getenv(name); };
        std::optional<TestSettings> given = test_settings(context.plugins, automation, env);
        Shell::Options options{automation, automation && g_getenv("TRELLUNE_BLANK_PAGE") != nullptr};
        if (given && given->anthropic_base) {
            options.test_anthropic_base = given->anthropic_base->url;
            options.test_anthropic_origin = given->anthropic_base->origin;
            options.test_anthropic_tls_port = given->anthropic_base->tls ? given->anthropic_base->port : 0;
            options.test_ca_file = given->assistant_ca;
        }
        Runtime rt(context, std::move(options));
        nlohmann::json plugins = context.plugins;
        if (given) {
            plugins = std::move(given->plugins);
            rt.app.updater.ca_file = given->updater_ca;
            rt.app.ai.ca_file = given->assistant_ca;
        }
        rt.app.updater.config = check_updater(plugins);
        // The setup step: the support prompt's state, and today as its first day when support is on.
        init_support_state(rt.app.support, SupportSetup{check_support(plugins, env), open_support_url}, now_seconds());
        rt.shell.set_dispatch([&rt](Call&& call, Shell::Respond respond, const std::string& label, bool off_main) {
            return dispatch_invoke(rt.app, std::move(call), std::move(respond), label, off_main);
        });
        rt.shell.set_runs_off_main(runs_off_main);
        rt.shell.set_drop_handler([&rt](const std::vector<std::string>& paths) { allow_dropped_files(rt.app, paths); });
        rt.shell.set_close_request([&rt](const std::string& label) { return on_close_request(rt.app, label); });
        rt.shell.set_page_lost([&rt](const std::string&) { rt.app.open_queue.page_lost(); });

        // Automated sessions never hand their work to another running instance, unless a test of that
        // hand-over asks for the ordinary behaviour.
        GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
        if (automation && !g_getenv("TRELLUNE_UNIQUE")) {
            flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
        } else {
            // A relaunch after an update starts the new executable with --gapplication-replace.
            flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_ALLOW_REPLACEMENT);
        }
        GObjectPtr<GtkApplication> gtk_app(gtk_application_new(context.identifier.c_str(), flags));
        g_set_application_name(context.product_name.c_str());
        g_set_prgname(context.package_name.c_str());

        g_signal_connect(gtk_app.get(), "startup", G_CALLBACK(+[](GApplication*, gpointer p) {
                             auto* r = static_cast<Runtime*>(p);
                             r->shell.register_schemes();
                             // Off the main thread: a large library is walked while the window opens.
                             r->shell.pool().submit([data = r->shell.dirs().data, config = r->shell.dirs().config] {
                                 library::remove_stale_temps(data, config);
                             });
                         }),
                         &rt);
        g_signal_connect(gtk_app.get(), "activate", G_CALLBACK(+[](GApplication* a, gpointer p) {
                             auto* r = static_cast<Runtime*>(p);
                             r->ensure_window(GTK_APPLICATION(a));
                             if (GtkWindow* w = r->shell.window("main")) gtk_window_present(w);
                         }),
                         &rt);
        // Another instance took our name: the one our relaunch started (it then ends this process), or
        // one started by hand with --gapplication-replace, for which the page saves and closes first.
        g_signal_connect(gtk_app.get(), "name-lost", G_CALLBACK(+[](GApplication* a, gpointer p) -> gboolean {
                             auto* r = static_cast<Runtime*>(p);
                             if (r->app.replacement.notify()) return TRUE;
                             if (on_close_request(r->app, "main")) g_application_quit(a);
                             return TRUE;
                         }),
                         &rt);
        g_signal_connect(gtk_app.get(), "open",
                         G_CALLBACK(+[](GApplication* a, GFile** files, gint n, gchar*, gpointer p) {
                             auto* r = static_cast<Runtime*>(p);
                             r->ensure_window(GTK_APPLICATION(a));
                             std::vector<std::string> uris;
                             for (gint i = 0; i < n; ++i) {
                                 GCharPtr uri(g_file_get_uri(files[i]));
                                 if (uri) uris.emplace_back(uri.get());
                             }
                             on_open_documents(r->app, uris);
                         }),
                         &rt);

        status = g_application_run(G_APPLICATION(gtk_app.get()), static_cast<int>(args.size() - 1), args.data());
    }
    std::exit(status);
}

}  // namespace trellune
