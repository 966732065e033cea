// The shell's windows: making the window "main" with its web view and menu bar, finding windows,
// and starting the page again after its web process ended.
#include "src/shell/shell.hpp"

#include <algorithm>

#include "config/window_icon.hpp"
#include "src/shell/bridge_script.hpp"
#include "src/shell/page_link.hpp"
#include "src/shell/shell_text.hpp"
#include "src/shell/shell_window.hpp"

namespace trellune {

using shell_text::app_origin;
using shell_text::starts_with;

// Maps the count of quick consecutive ends to a response: 1 or 2 reload the page, 3 reloads it
// with the reason "again", and 4 or more stop restarting it.
PageRestart page_restart_for(int stops) {
    if (stops <= 2) return PageRestart::Reopen;
    if (stops == 3) return PageRestart::WithoutMap;
    return PageRestart::GiveUp;
}

std::string recovery_uri(std::string_view current, std::string_view start, std::string_view reason) {
    constexpr std::string_view kOrigin = "app://localhost/";
    std::string_view page = starts_with(current, kOrigin) ? current : start;
    std::string_view query;
    if (const size_t q = page.find('?'); q != std::string_view::npos) {
        query = page.substr(q + 1);
        page = page.substr(0, q);
    }
    // With a query, any fragment ends up inside it and is cut here; without a query, the next step
    // cuts the fragment from the page.
    if (const size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    if (const size_t hash = page.find('#'); hash != std::string_view::npos) page = page.substr(0, hash);
    std::string out(page);
    if (!starts_with(out, kOrigin)) out = std::string(kOrigin.substr(0, kOrigin.size() - 1)) + out;
    out += "?";
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Each kept pair is followed by "&", so the recover pair always joins cleanly. With no map
        // pair the result ends in "?recover=<reason>".
        if (starts_with(pair, "map=")) out.append(pair).append("&");
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    out.append("recover=").append(reason);
    return out;
}

// Labels come in the order the windows were created.
std::vector<std::string> Shell::window_labels() const {
    std::vector<std::string> out;
    for (auto& w : windows_) out.push_back(w->label);
    return out;
}

GtkWindow* Shell::window(const std::string& label) const {
    Window* w = find(label);
    return w ? w->window : nullptr;
}

WebKitWebView* Shell::web_view(const std::string& label) const {
    Window* w = find(label);
    return w ? w->view : nullptr;
}

AppMenu* Shell::app_menu(const std::string& label) const {
    Window* w = find(label);
    return w ? w->menu.get() : nullptr;
}

void Shell::destroy_window(const std::string& label) {
    // Destroying the widget fires the window's destroy handler, which removes the entry from
    // windows_, so w must not be used afterwards.
    if (Window* w = find(label)) gtk_widget_destroy(GTK_WIDGET(w->window));
}

void Shell::page_booted(const std::string& label, std::string stopped_text) {
    Window* w = find(label);
    // An empty text is ignored, so the last non-empty text given stays for the give-up message.
    if (w && !stopped_text.empty()) w->stopped_text = std::move(stopped_text);
}

bool Shell::page_gone(const std::string& label) const {
    Window* w = find(label);
    return w && w->gone;
}

// Called from the web-process-terminated signal, it decides whether this window's page is reloaded
// or given up.
void Shell::page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
    Window* w = find(view);
    if (!w) return;  // the window is closing
    // The new process has no bridge yet, so deliveries stop until the page says again that it
    // listens.
    w->page_listens = false;
    parted_bodies_.erase(w->label);
    // The optional callback tells the rest of the shell that this label's page is lost.
    if (page_lost_) page_lost_(w->label);
    // A page that ran a while before it ended is no loop: a start over.
    const auto now = std::chrono::steady_clock::now();
    // If the page ends again less than kPageCalm after the last restart, the count grows: four
    // such ends in a row give 1, 2, 3 and 4, and the fourth is GiveUp. One calm stretch resets the
    // count, so the next end counts as 1.
    if (now - w->started >= kPageCalm) w->stops = 0;
    w->started = now;
    const PageRestart restart = page_restart_for(++w->stops);
    if (restart == PageRestart::GiveUp) {
        // From here on nothing reloads the view; page_gone() reports this state for the label.
        w->gone = true;
        // A plain message where the page was: nothing more can run in it. The page hands over its
        // words once booted; before that only these stand in.
        const std::string text = !w->stopped_text.empty()
                                     ? w->stopped_text
                                     : "The page stopped again and is not started any more. Your maps are as they were "
                                       "last saved: quit Trellune and open it again.";
        GtkWidget* label = gtk_label_new(text.c_str());
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_widget_set_name(label, "page-stopped");
        // The view stays in the box but hidden, and the centred, wrapped label takes its place
        // with 24 pixels of padding.
        gtk_widget_hide(GTK_WIDGET(w->view));
        gtk_box_pack_end(w->box, label, TRUE, TRUE, 24);
        gtk_widget_show(label);
        return;
    }
    // The third quick end reports "again" whatever the cause; earlier ends report "memory" or
    // "crash" from WebKit's reason. The map pair is carried over in every case.
    const char* why = restart == PageRestart::WithoutMap                     ? "again"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                                                                             : "crash";
    // The address may be null, for example before any load has committed. It then becomes empty,
    // and the configured start URL is used instead.
    const char* current = webkit_web_view_get_uri(view);
    const std::string uri = recovery_uri(current ? current : "", context_.window.url, why);
    webkit_web_view_load_uri(view, uri.c_str());
}

// Builds the window from context_.window: the GTK window, the user script, the settings, the web
// view, its signal handlers and the menu. It then loads the page and shows the window, and appends
// the Window to windows_ only at the very end.
void Shell::create_main_window(GtkApplication* app) {
    const WindowConfig& cfg = context_.window;
    auto w = std::make_unique<Window>();
    w->label = cfg.label;
    w->window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(w->window, cfg.title.c_str());
    // The compiled-in icon; the pixels are static, so the picture only borrows them.
    const auto& icon = window_icon_pixels();
    // The pixels are RGBA at 8 bits per sample, so each row is kWindowIconSize * 4 bytes wide.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                                          kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr));
    gtk_window_set_icon(w->window, pixbuf.get());
    gtk_window_set_decorated(w->window, cfg.decorations);
    gtk_window_set_resizable(w->window, cfg.resizable);
    GdkGeometry hints{};
    hints.min_width = cfg.min_width;
    hints.min_height = cfg.min_height;
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_default_size(w->window, cfg.width, cfg.height);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string script = kBridgeScript;
    // The counts 7 and 21 are the lengths of the tokens being replaced, so each token is swapped
    // for its value in full.
    script.replace(script.find("@LABEL@"), 7, cfg.label);
    // Under automation, a given test base is inserted as a quoted and escaped JSON string literal;
    // otherwise the script sees null.
    const std::string test_base = options_.automation && !options_.test_anthropic_base.empty()
                                      ? Json(options_.test_anthropic_base).dump()
                                      : "null";
    script.replace(script.find("@TEST_ANTHROPIC_BASE@"), 21, test_base);
    const char* allow[] = {"app://localhost/*", nullptr};
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                            allow, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    // The content manager keeps its own reference to the script, so ours is dropped here.
    webkit_user_script_unref(us);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    // Developer tools and the console echo are on only when their environment variables are set,
    // whatever their values are.
    webkit_settings_set_enable_developer_extras(settings, g_getenv("TRELLUNE_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("TRELLUNE_CONSOLE") != nullptr);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                           "user-content-manager", ucm, "settings", settings,
                                           "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    // The view now holds these objects, so the references taken when they were created are
    // released.
    g_object_unref(ucm);
    g_object_unref(settings);

    // Only our own page may be shown; every other navigation and every new window is refused.
    g_signal_connect(w->view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) -> gboolean {
                         // Returning TRUE after ignore() settles the decision; returning FALSE
                         // lets WebKit's default handling go on.
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             webkit_policy_decision_ignore(d);
                             return TRUE;
                         }
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                             WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(d));
                             const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
                             std::string_view u = uri ? uri : "";
                             if (starts_with(u, "app://localhost/") || u == "about:blank") return FALSE;
                             webkit_policy_decision_ignore(d);
                             return TRUE;
                         }
                         return FALSE;
                     }),
                     nullptr);
    // Returning no widget means that a request for a new web view creates none.
    g_signal_connect(w->view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    // A close from automation goes the same way as the user's: the page saves first, then closes.
    g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer self) {
                         auto* shell = static_cast<Shell*>(self);
                         Window* win = shell->find(v);
                         if (!win) return;
                         // With no close handler registered, the window closes at once; with one,
                         // it closes only when the handler returns true.
                         if (!shell->close_request_ || shell->close_request_(win->label)) {
                             gtk_widget_destroy(GTK_WIDGET(win->window));
                         }
                     }),
                     this);
    connect_drag(w->view);

    // Calls and the "ready" notice from our extension in the web process.
    g_signal_connect(w->view, "user-message-received",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitUserMessage* message, gpointer self) -> gboolean {
                         return static_cast<Shell*>(self)->serve_page_message(view, message) ? TRUE : FALSE;
                     }),
                     this);
    // A web process that ended (a crash, too little memory, killed) takes the page with it: the page
    // is started again, and reopens the map it had open, as long as it does not keep ending.
    g_signal_connect(w->view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
                         static_cast<Shell*>(self)->page_ended(view, reason);
                     }),
                     this);
    // A new page listens through the extension only once its bridge says so.
    g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                         // Only a committed load means a new document, so page_listens is cleared
                         // then and a stale true from the old page cannot carry over.
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         if (Window* x = static_cast<Shell*>(self)->find(view)) x->page_listens = false;
                     }),
                     this);
    // This handler is connected before the state keeper's. A refused close therefore stops the
    // emission here, and the keeper's save on close does not run.
    g_signal_connect(w->window, "delete-event", G_CALLBACK(+[](GtkWidget* win, GdkEvent*, gpointer self) -> gboolean {
                         auto* shell = static_cast<Shell*>(self);
                         for (auto& x : shell->windows_) {
                             if (GTK_WIDGET(x->window) == win) {
                                 return shell->close_request_ && !shell->close_request_(x->label) ? TRUE : FALSE;
                             }
                         }
                         return FALSE;
                     }),
                     this);
    // A page link answers only while its view shows our own page in the window "main".
    g_signal_connect(w->view, "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                         auto* shell = static_cast<Shell*>(self);
                         std::string refusal;
                         shell->links_->set_allowed(view, shell->calling_window(view, refusal) != nullptr);
                     }),
                     this);
    g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget* win, gpointer self) {
                         auto* shell = static_cast<Shell*>(self);
                         for (auto& x : shell->windows_) {
                             // The page links of the closing view are closed before its Window is
                             // erased, while the view pointer is still valid.
                             if (GTK_WIDGET(x->window) == win) shell->links_->close(x->view);
                         }
                         auto& ws = shell->windows_;
                         // Erasing the Window also destroys its state keeper, whose destructor
                         // saves any pending geometry, and its menu.
                         ws.erase(std::remove_if(ws.begin(), ws.end(),
                                                 [&](auto& x) { return GTK_WIDGET(x->window) == win; }),
                                  ws.end());
                     }),
                     this);

    // The menu bar above the web view; the standard menu until the page builds its own.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(w->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), box);
    w->box = GTK_BOX(box);
    w->menu = std::make_unique<AppMenu>(
        w->window, GTK_BOX(box), w->view, AppMenu::About{context_.product_name, context_.version_text},
        [this, label = cfg.label](const std::string& id) { emit_to(label, "menu://activate", Json{{"id", id}}); });
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    // The page follows the window's focus (its menu is rebuilt whenever the window gains it).
    g_signal_connect(w->window, "notify::is-active", G_CALLBACK(+[](GObject* win, GParamSpec*, gpointer self) {
                         auto* shell = static_cast<Shell*>(self);
                         for (auto& x : shell->windows_) {
                             if (G_OBJECT(x->window) == win) {
                                 // Sends true when the window becomes active and false when it
                                 // loses focus.
                                 shell->emit_to(x->label, "window://focus", gtk_window_is_active(x->window) != 0);
                             }
                         }
                     }),
                     this);
    // Only the window labelled "main" keeps its geometry, in .window-state.json inside the config
    // folder.
    if (cfg.label == "main") {
        w->state = std::make_unique<WindowStateKeeper>(w->window, dirs_.config / ".window-state.json", cfg.label);
        w->state->restore();
    }
    // The blank page option loads the origin plus "/__blank.html" instead of the configured path.
    const std::string url = app_origin() + (options_.blank_page ? std::string("/__blank.html") : cfg.url);
    webkit_web_view_load_uri(w->view, url.c_str());
    gtk_widget_show_all(GTK_WIDGET(w->window));
    // Tracking starts after show_all, so the first captured size and position are those of the
    // shown window.
    if (w->state) w->state->track();
    windows_.push_back(std::move(w));
}

}  // namespace trellune
