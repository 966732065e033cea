// The shell's coordinator: owns the windows, the worker pool, the page links and the store, registers
// the schemes, and holds the waits on the main thread until shutdown. Its parts live beside it:
// responder (answers), shell_windows (windows and page restarts), page_events (events and
// channels), app_scheme (app://), call_intake (ipc:// and extension calls), drag_drop.
#include "shell.hpp"

#include <algorithm>
#include <thread>

#include "src/shell/kv_store.hpp"
#include "src/shell/page_link.hpp"
#include "src/shell/page_messages.hpp"
#include "src/shell/shell_ops.hpp"
#include "src/shell/shell_window.hpp"
#include "src/shell/test_certificate.hpp"

namespace trellune {
namespace {

// Where our extension for the web process lies: beside the executable in the build tree, under
// lib/trellune in an installed tree. Without it the page calls through ipc:// as before.
std::optional<std::string> page_extension_folder() {
    // The /proc/self/exe link resolves to the running binary. If it can't be read, no extension
    // folder is used.
    GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
    if (!exe) return std::nullopt;
    GCharPtr bin(g_path_get_dirname(exe.get()));
    // The build layout is tried before the installed one, and the first folder holding the module
    // as a regular file wins. For a binary in /opt/app/bin the candidates are
    // /opt/app/bin/web-extensions, then /opt/app/bin/../lib/trellune/web-extensions.
    for (const char* relative : {"web-extensions", "../lib/trellune/web-extensions"}) {
        GCharPtr folder(g_build_filename(bin.get(), relative, nullptr));
        GCharPtr module(g_build_filename(folder.get(), "libtrellune_page_extension.so", nullptr));
        if (g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) return std::string(folder.get());
    }
    return std::nullopt;
}

}  // namespace

// The test origin's policy replaces the context's only under automation with such an origin given.
// hardware_concurrency may report 0, so the pool gets at least 4 threads. Both link callbacks run
// on the link thread: calls go to serve_link_call, and a closed link's entry in link_calls_ is
// erased by its id.
Shell::Shell(const AppContext& context, AppDirs dirs, Options options)
    : context_(context),
      dirs_(std::move(dirs)),
      options_(std::move(options)),
      csp_(options_.automation && !options_.test_anthropic_origin.empty()
               ? content_security_policy(options_.test_anthropic_origin)
               : context_.csp),
      scope_(dirs_.scope_roots()),
      store_(std::make_unique<KvStore>(dirs_.data, std::set<std::string>{"settings.json"})),
      pool_(std::max(4u, std::thread::hardware_concurrency())),
      links_(std::make_unique<PageLinks>(
          [this](const std::shared_ptr<PageLink>& link, Frame&& frame) { serve_link_call(link, std::move(frame)); },
          [this](uint64_t id) { link_calls_.erase(id); })) {}

Shell::~Shell() { shutdown(); }

std::optional<uint64_t> Shell::add_waiter(std::function<void()> stop_waiting) {
    std::lock_guard lock(waiters_mutex_);
    // Refused once shutdown has begun. shutdown sets the flag and takes the map under this same
    // lock, so no wait registered afterwards is ever missed.
    if (shutting_down_) return std::nullopt;
    const uint64_t id = next_waiter_++;
    waiters_.emplace(id, std::move(stop_waiting));
    return id;
}

void Shell::remove_waiter(uint64_t id) {
    std::lock_guard lock(waiters_mutex_);
    // Once shutdown has taken the map, this erases nothing.
    waiters_.erase(id);
}

void Shell::shutdown() {
    // No call comes from a page link any more; answers still due are written, or dropped once the
    // page's end is gone.
    links_->stop();
    std::map<uint64_t, std::function<void()>> waiting;
    {
        std::lock_guard lock(waiters_mutex_);
        shutting_down_ = true;
        waiting.swap(waiters_);
    }
    // The stop callbacks run outside the lock, so one of them may call remove_waiter without
    // deadlocking on the non-recursive mutex.
    for (auto& [id, stop] : waiting) stop();
    pool_.shutdown();
}

Shell::Window* Shell::find(const std::string& label) const {
    // Linear scan; the first match wins, and nullptr comes back when none matches.
    for (auto& w : windows_) if (w->label == label) return w.get();
    return nullptr;
}

Shell::Window* Shell::find(WebKitWebView* view) const {
    for (auto& w : windows_) if (w->view == view) return w.get();
    return nullptr;
}

void Shell::register_schemes() {
    WebKitWebContext* ctx = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(ctx, "app", &Shell::on_app_scheme, this, nullptr);
    webkit_web_context_register_uri_scheme(ctx, "ipc", &Shell::on_ipc_scheme, this, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "app");
    webkit_security_manager_register_uri_scheme_as_secure(sm, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "ipc");
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (auto folder = page_extension_folder()) {
        webkit_web_context_set_web_extensions_directory(ctx, folder->c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(ctx, g_variant_new_string(kPageProtocol));
    }

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(ctx, TRUE);
        // Each automation session reports the app's name and version. Any new view the session
        // asks for is answered with the web view of the window labelled "main".
        g_signal_connect(ctx, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             auto* shell = static_cast<Shell*>(self);
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, shell->context_.package_name.c_str());
                             webkit_application_info_set_version(info, shell->context_.version.major,
                                                                 shell->context_.version.minor,
                                                                 shell->context_.version.patch);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                                                  return static_cast<Shell*>(s)->web_view("main");
                                              }),
                                              self);
                         }),
                         this);
        // A port of 0 means no test server. A certificate that can't be allowed is printed, but
        // startup goes on.
        if (options_.test_anthropic_tls_port != 0) {
            if (auto refused = allow_test_server_certificate(ctx, "127.0.0.1", options_.test_anthropic_tls_port,
                                                             options_.test_ca_file)) {
                g_printerr("trellune: %s\n", refused->c_str());
            }
        }
    }
}

void Shell::run_shell_operation(Call&& call, Responder&& responder, const std::string& label) {
    // The name must begin with "plugin:" and the rest is the operation, so "plugin:foo" gives
    // "foo". A name shorter than the prefix makes substr throw std::out_of_range.
    const std::string op = call.name.substr(std::string_view("plugin:").size());
    const auto& grants = context_.granted_operations;
    // Only an exact match in granted_operations runs. Anything else gets an error reply, and no
    // ShellOps is made.
    if (std::find(grants.begin(), grants.end(), op) == grants.end()) {
        responder.send(Reply::error(op + " not allowed. Permissions associated with this command: none"));
        return;
    }
    // A ShellOps is built for each call from the shell, its store and the calling window's label.
    ShellOps ops{*this, *store_, label};
    ops.run(op, std::move(call), std::move(responder));
}

}  // namespace trellune
