/*
 * Handles window closing, documents handed over by the system, dropped files and the page's pickup
 * of waiting documents. Opened URIs become local paths admitted to the shell's file scope. They
 * then go to a window's page, or wait in the open queue until the page calls take_pending_open.
 */
#include "run_events.hpp"

#include <filesystem>
#include <system_error>

#include "src/common/utf8.hpp"
#include "src/lib/app_state.hpp"
#include "src/lib/commands.hpp"

namespace trellune {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> to_path(const std::string& uri_or_path) {
    if (!uri_or_path.empty() && uri_or_path[0] == '/') return uri_or_path;
    GCharPtr scheme(g_uri_parse_scheme(uri_or_path.c_str()));
    if (!scheme || g_ascii_strcasecmp(scheme.get(), "file") != 0) return std::nullopt;
    gchar* host = nullptr;
    GCharPtr path(g_filename_from_uri(uri_or_path.c_str(), &host, nullptr));
    // Owns the host string so it is freed on every return below.
    GCharPtr host_guard(host);
    if (!path) return std::nullopt;
    if (host && *host && g_ascii_strcasecmp(host, "localhost") != 0) return std::nullopt;
    return std::string(path.get());
}

}  // namespace

bool on_close_request(AppState& app, const std::string& label) {
    WebKitWebView* view = app.shell.web_view(label);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // True only once the app page has finished loading; otherwise the window closes at once.
    const bool page_up = uri && g_str_has_prefix(uri, "app://localhost/") && !webkit_web_view_is_loading(view);
    // A page that never acknowledges (it hangs, or broke before its handler) cannot trap the user.
    if (!page_up || app.shell.page_gone(label) ||
        app.shell.close_guard().may_close_without_page(label, CloseGuard::Clock::now())) {
        return true;
    }
    // Each window's page is asked to save and quit, and this close is refused so the page can
    // finish first.
    for (const auto& l : app.shell.window_labels()) app.shell.emit_to(l, "qv:quit", nullptr);
    return false;
}

void on_open_documents(AppState& app, const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& u : uris) {
        auto p = to_path(u);
        if (!p) continue;
        app.shell.scope().allow_file(*p);
        paths.push_back(utf8_lossy(*p));
    }
    if (paths.empty()) return;
    // Before the page declares itself ready, paths wait in the queue for cmd_take_pending_open.
    if (!app.open_queue.is_ready()) {
        app.open_queue.push(paths);
        return;
    }
    const auto labels = app.shell.window_labels();
    if (labels.empty()) {
        app.open_queue.push(paths);
        return;
    }
    std::string target;
    for (const auto& l : labels) {
        if (GtkWindow* w = app.shell.window(l); w && gtk_window_has_toplevel_focus(w)) {
            target = l;
            break;
        }
    }
    // Target order: the focused window, else "main", else the first label.
    if (target.empty()) {
        for (const auto& l : labels) if (l == "main") target = l;
    }
    if (target.empty()) target = labels.front();
    app.shell.emit_to(target, "open-file", Json(paths));
    if (GtkWindow* w = app.shell.window(target)) {
        GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
        const GdkWindowState st = g ? gdk_window_get_state(g) : GdkWindowState(0);
        // Minimised or withdrawn windows get the event but are not brought forward.
        if (!(st & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN))) gtk_window_present(w);
    }
}

void allow_dropped_files(AppState& app, const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) continue;  // follows links; folders never join the scope
        app.shell.scope().allow_file(p);
    }
}

// Taking also marks the page ready, so later opens go straight to a window instead of the queue.
Reply cmd_take_pending_open(AppState& app, const Call&, const std::string&) {
    return Reply::success(Json(app.open_queue.take()));
}

}  // namespace trellune
