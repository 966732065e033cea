#include "shell.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <variant>

#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>

#include "config/window_icon.hpp"
#include "src/common/atomic_write.hpp"
#include "src/common/shared_bytes.hpp"
#include "src/shell/app_menu.hpp"
#include "src/shell/assets.hpp"
#include "src/shell/bridge_script.hpp"
#include "src/shell/kv_store.hpp"
#include "src/shell/page_frames.hpp"
#include "src/shell/page_link.hpp"
#include "src/shell/page_messages.hpp"
#include "src/shell/shell_ops.hpp"
#include "src/shell/test_certificate.hpp"
#include "src/shell/window_state.hpp"

namespace trellune {
namespace {

// Bodies larger than this are refused before they are read whole.
constexpr gsize kMaxBody = 512u * 1024u * 1024u;

// The commands that carry document bytes as their body and their values in headers.
bool takes_raw_body(const std::string& name) { return name == "library_write" || name == "write_document"; }

// Bodies the page sends in parts (so that no one request holds its thread long): each part names its
// body by a token of its own choosing; at most this many bodies may be unfinished at once.
constexpr size_t kMaxPartedBodies = 8;

bool is_body_token(const std::string& token) {
    return !token.empty() && token.size() <= 64 &&
           std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

std::string percent_decode(const std::string& s, bool* ok) {
    GCharPtr out(g_uri_unescape_string(s.c_str(), nullptr));
    *ok = out != nullptr;
    return out ? std::string(out.get()) : std::string();
}

std::string app_origin() { return std::string(kAppOrigin); }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Where our extension for the web process lies: beside the executable in the build tree, under
// lib/trellune in an installed tree. Without it the page calls through ipc:// as before.
std::optional<std::string> page_extension_folder() {
    GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
    if (!exe) return std::nullopt;
    GCharPtr bin(g_path_get_dirname(exe.get()));
    for (const char* relative : {"web-extensions", "../lib/trellune/web-extensions"}) {
        GCharPtr folder(g_build_filename(bin.get(), relative, nullptr));
        GCharPtr module(g_build_filename(folder.get(), "libtrellune_page_extension.so", nullptr));
        if (g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) return std::string(folder.get());
    }
    return std::nullopt;
}

// The answer to a call from our extension: the JSON text, or raw bytes inline or as a memory file
// (added to `fds`) when they are large.
GVariant* answer_params(bool ok, const std::string& json, std::string_view bytes, bool raw, GObjectPtr<GUnixFDList>& fds) {
    gint32 handle = -1;
    GVariant* inline_bytes = nullptr;
    if (raw && bytes.size() >= kSharedBytesThreshold) {
        auto shared = SharedBytes::create(bytes, false);
        if (auto* err = std::get_if<std::string>(&shared)) return answer_params(false, Json(*err).dump(), {}, false, fds);
        fds.reset(g_unix_fd_list_new());
        handle = g_unix_fd_list_append(fds.get(), std::get<SharedBytes>(shared).fd(), nullptr);
        inline_bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
    } else {
        inline_bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), raw ? bytes.size() : 0, 1);
    }
    return g_variant_new("(bbs@ayh)", ok, raw, json.c_str(), inline_bytes, handle);
}

void answer_message(WebKitUserMessage* message, bool ok, const std::string& json, std::string_view bytes, bool raw) {
    GObjectPtr<GUnixFDList> fds;
    GVariant* params = answer_params(ok, json, bytes, raw, fds);
    webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list(kCallMessage, params, fds.get()));
}

void answer_on_link(PageLink& link, uint64_t seq, bool ok, const std::string& json, std::string_view bytes, bool raw) {
    GObjectPtr<GUnixFDList> fds;
    GVariant* params = answer_params(ok, json, bytes, raw, fds);
    auto frame = encode_frame(FrameKind::Answer, seq, params, fds.get());
    if (auto* out = std::get_if<OutFrame>(&frame)) {
        link.send(std::move(*out));
        return;
    }
    GObjectPtr<GUnixFDList> none;
    auto failed = encode_frame(FrameKind::Answer, seq,
                               answer_params(false, Json(std::get<std::string>(frame)).dump(), {}, false, none), nullptr);
    if (auto* out = std::get_if<OutFrame>(&failed)) link.send(std::move(*out));
}

// The one refusal of a call from any page but ours.
constexpr const char* kForeignPage = "calls are accepted only from the application's own page in the window \"main\"";

bool shows_own_page(const char* uri) { return uri && starts_with(uri, "app://localhost/"); }

}  // namespace

// ---- responses -----------------------------------------------------------------------------------

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const std::vector<std::pair<std::string, std::string>>& headers) {
    auto holder = std::make_unique<std::string>(std::move(body));
    const gsize size = holder->size();
    GBytesPtr bytes(g_bytes_new_with_free_func(holder->data(), size,
                                               [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
                                               holder.get()));
    holder.release();
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // The header set replaces every header of the response, the content type included.
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(h, "Content-Type", content_type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Responder::Responder(WebKitURISchemeRequest* request) : request_(ref_object(request)) {}
Responder::Responder(WebKitUserMessage* message) : message_(ref_object(message)) {}
Responder::Responder(std::shared_ptr<PageLink> link, uint64_t seq) : link_(std::move(link)), seq_(seq) {}

void Responder::fail(int status, const std::string& text) {
    if (link_) {
        answer_on_link(*link_, seq_, false, Json(text).dump(), {}, false);
        link_.reset();
    } else if (message_) {
        answer_message(message_.get(), false, Json(text).dump(), {}, false);
        message_.reset();
    } else if (request_) {
        finish_request(request_.get(), status, "application/json", Json(text).dump(),
                       {{"Access-Control-Allow-Origin", app_origin()}});
        request_.reset();
    }
}

void Responder::send(const Reply& reply) {
    if (link_) {
        if (reply.ok && reply.raw) answer_on_link(*link_, seq_, true, "", reply.bytes, true);
        else answer_on_link(*link_, seq_, reply.ok, reply.value.dump(-1, ' ', false, Json::error_handler_t::replace), {}, false);
        link_.reset();
        return;
    }
    if (message_) {
        if (reply.ok && reply.raw) answer_message(message_.get(), true, "", reply.bytes, true);
        else answer_message(message_.get(), reply.ok, reply.value.dump(-1, ' ', false, Json::error_handler_t::replace), {}, false);
        message_.reset();
        return;
    }
    if (!request_) return;
    const std::vector<std::pair<std::string, std::string>> cors = {
        {"Access-Control-Allow-Origin", app_origin()}, {"Cache-Control", "no-store"}};
    if (reply.ok && reply.raw) {
        finish_request(request_.get(), 200, "application/octet-stream", reply.bytes, cors);
    } else {
        finish_request(request_.get(), reply.ok ? 200 : 400, "application/json", reply.value.dump(-1, ' ', false,
                       Json::error_handler_t::replace), cors);
    }
    request_.reset();
}

// ---- windows -------------------------------------------------------------------------------------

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
    if (const size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    if (const size_t hash = page.find('#'); hash != std::string_view::npos) page = page.substr(0, hash);
    std::string out(page);
    if (!starts_with(out, kOrigin)) out = std::string(kOrigin.substr(0, kOrigin.size() - 1)) + out;
    out += "?";
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (starts_with(pair, "map=")) out.append(pair).append("&");
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    out.append("recover=").append(reason);
    return out;
}

struct Shell::Window {
    std::string label;
    GtkWindow* window = nullptr;  // owned by GTK; destroyed with the application
    WebKitWebView* view = nullptr;
    GtkBox* box = nullptr;        // the menu bar above the view
    std::unique_ptr<WindowStateKeeper> state;
    std::unique_ptr<AppMenu> menu;
    // The page's bridge takes deliveries through our extension (it said so since its last load).
    bool page_listens = false;
    // When the page was last started, how often in a row its web process ended soon after a start,
    // what the window says when it gives up starting the page, and whether it did.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    int stops = 0;
    std::string stopped_text;
    bool gone = false;
};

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
    if (shutting_down_) return std::nullopt;
    const uint64_t id = next_waiter_++;
    waiters_.emplace(id, std::move(stop_waiting));
    return id;
}

void Shell::remove_waiter(uint64_t id) {
    std::lock_guard lock(waiters_mutex_);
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
    for (auto& [id, stop] : waiting) stop();
    pool_.shutdown();
}

Shell::Window* Shell::find(const std::string& label) const {
    for (auto& w : windows_) if (w->label == label) return w.get();
    return nullptr;
}

Shell::Window* Shell::find(WebKitWebView* view) const {
    for (auto& w : windows_) if (w->view == view) return w.get();
    return nullptr;
}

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
    if (Window* w = find(label)) gtk_widget_destroy(GTK_WIDGET(w->window));
}

void Shell::page_booted(const std::string& label, std::string stopped_text) {
    Window* w = find(label);
    if (w && !stopped_text.empty()) w->stopped_text = std::move(stopped_text);
}

bool Shell::page_gone(const std::string& label) const {
    Window* w = find(label);
    return w && w->gone;
}

void Shell::page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
    Window* w = find(view);
    if (!w) return;  // the window is closing
    w->page_listens = false;
    parted_bodies_.erase(w->label);
    if (page_lost_) page_lost_(w->label);
    // A page that ran a while before it ended is no loop: a start over.
    const auto now = std::chrono::steady_clock::now();
    if (now - w->started >= kPageCalm) w->stops = 0;
    w->started = now;
    const PageRestart restart = page_restart_for(++w->stops);
    if (restart == PageRestart::GiveUp) {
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
        gtk_widget_hide(GTK_WIDGET(w->view));
        gtk_box_pack_end(w->box, label, TRUE, TRUE, 24);
        gtk_widget_show(label);
        return;
    }
    const char* why = restart == PageRestart::WithoutMap                     ? "again"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                                                                             : "crash";
    const char* current = webkit_web_view_get_uri(view);
    const std::string uri = recovery_uri(current ? current : "", context_.window.url, why);
    webkit_web_view_load_uri(view, uri.c_str());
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
        if (options_.test_anthropic_tls_port != 0) {
            if (auto refused = allow_test_server_certificate(ctx, "127.0.0.1", options_.test_anthropic_tls_port,
                                                             options_.test_ca_file)) {
                g_printerr("trellune: %s\n", refused->c_str());
            }
        }
    }
}

void Shell::create_main_window(GtkApplication* app) {
    const WindowConfig& cfg = context_.window;
    auto w = std::make_unique<Window>();
    w->label = cfg.label;
    w->window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(w->window, cfg.title.c_str());
    // The compiled-in icon; the pixels are static, so the picture only borrows them.
    const auto& icon = window_icon_pixels();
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
    script.replace(script.find("@LABEL@"), 7, cfg.label);
    const std::string test_base = options_.automation && !options_.test_anthropic_base.empty()
                                      ? Json(options_.test_anthropic_base).dump()
                                      : "null";
    script.replace(script.find("@TEST_ANTHROPIC_BASE@"), 21, test_base);
    const char* allow[] = {"app://localhost/*", nullptr};
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                            allow, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("TRELLUNE_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("TRELLUNE_CONSOLE") != nullptr);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                           "user-content-manager", ucm, "settings", settings,
                                           "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(ucm);
    g_object_unref(settings);

    // Only our own page may be shown; every other navigation and every new window is refused.
    g_signal_connect(w->view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) -> gboolean {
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
    g_signal_connect(w->view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    // A close from automation goes the same way as the user's: the page saves first, then closes.
    g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer self) {
                         auto* shell = static_cast<Shell*>(self);
                         Window* win = shell->find(v);
                         if (!win) return;
                         if (!shell->close_request_ || shell->close_request_(win->label)) {
                             gtk_widget_destroy(GTK_WIDGET(win->window));
                         }
                     }),
                     this);
    // The view asks for a drag's data while it only passes over; the files join the scope on the
    // drop alone. These handlers run before the view's own, so the scope is ready when the page
    // hears of the drop. The page hears of the drag itself as "drag-drop" events ("over", "leave",
    // "drop") with the paths and the pointer in device pixels of the view.
    g_signal_connect(w->view, "drag-motion",
                     G_CALLBACK(+[](GtkWidget* view, GdkDragContext* ctx, gint x, gint y, guint, gpointer self) -> gboolean {
                         auto* shell = static_cast<Shell*>(self);
                         shell->drag_moved(view, ctx, x, y);
                         if (shell->drag_seen_ == ctx) shell->emit_drag("over", shell->drag_paths_);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(w->view, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
                         static_cast<Shell*>(self)->emit_drag("leave", {});
                     }),
                     this);
    g_signal_connect(w->view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint, gpointer self) {
                         auto* shell = static_cast<Shell*>(self);
                         gchar** uris = gtk_selection_data_get_uris(data);
                         if (!uris) return;
                         std::vector<std::string> paths;
                         for (gchar** u = uris; *u; ++u) {
                             GCharPtr path(g_filename_from_uri(*u, nullptr, nullptr));
                             if (path) paths.emplace_back(path.get());
                         }
                         g_strfreev(uris);
                         shell->drag_ = ref_object(ctx);
                         shell->drag_seen_ = ctx;
                         shell->drag_paths_ = paths;
                         const auto allowed = shell->drop_gate_.data(ctx, std::move(paths));
                         if (allowed.empty()) shell->emit_drag("over", shell->drag_paths_);
                         shell->allow_dropped(allowed);
                     }),
                     this);
    g_signal_connect(w->view, "drag-drop",
                     G_CALLBACK(+[](GtkWidget* view, GdkDragContext* ctx, gint x, gint y, guint, gpointer self) -> gboolean {
                         auto* shell = static_cast<Shell*>(self);
                         shell->drag_moved(view, ctx, x, y);
                         shell->drag_ = ref_object(ctx);
                         shell->allow_dropped(shell->drop_gate_.drop(ctx));
                         return FALSE;
                     }),
                     this);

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
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         if (Window* x = static_cast<Shell*>(self)->find(view)) x->page_listens = false;
                     }),
                     this);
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
                             if (GTK_WIDGET(x->window) == win) shell->links_->close(x->view);
                         }
                         auto& ws = shell->windows_;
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
                                 shell->emit_to(x->label, "window://focus", gtk_window_is_active(x->window) != 0);
                             }
                         }
                     }),
                     this);
    if (cfg.label == "main") {
        w->state = std::make_unique<WindowStateKeeper>(w->window, dirs_.config / ".window-state.json", cfg.label);
        w->state->restore();
    }
    const std::string url = app_origin() + (options_.blank_page ? std::string("/__blank.html") : cfg.url);
    webkit_web_view_load_uri(w->view, url.c_str());
    gtk_widget_show_all(GTK_WIDGET(w->window));
    if (w->state) w->state->track();
    windows_.push_back(std::move(w));
}

// ---- events and channels ----------------------------------------------------------------------------

bool Shell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    Window* w = find(label);
    if (!w) return false;
    const std::string json = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (w->page_listens) {
        webkit_web_view_send_message_to_page(
            w->view, webkit_user_message_new(kEventMessage, g_variant_new(kEventFormat, event.c_str(), json.c_str())),
            nullptr, nullptr, nullptr);
        return true;
    }
    const std::string script = "window.__TRELLUNE_IPC__&&window.__TRELLUNE_IPC__.__emit(" + Json(event).dump() + "," + json + ")";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return true;
}

void Shell::send_channel(const std::string& label, long long channel, const Json& message) {
    send_channel_texts(label, channel, {message.dump(-1, ' ', false, Json::error_handler_t::replace)});
}

void Shell::send_channel_texts(const std::string& label, long long channel, const std::vector<std::string>& messages) {
    Window* w = find(label);
    if (!w || messages.empty()) return;
    if (w->page_listens) {
        // One JSON array, which the extension turns into values without compiling any script.
        size_t size = 2;
        for (const std::string& m : messages) size += m.size() + 1;
        std::string array;
        array.reserve(size);
        array += '[';
        for (const std::string& m : messages) array.append(m).append(1, ',');
        array.back() = ']';
        // A long stream's batches run to megabytes: those go as a memory file, not through the
        // message channel's own encoding.
        GObjectPtr<GUnixFDList> fds;
        gint32 handle = -1;
        if (array.size() >= kSharedBytesThreshold) {
            auto shared = SharedBytes::create(array, false);
            if (auto* file = std::get_if<SharedBytes>(&shared)) {
                fds.reset(g_unix_fd_list_new());
                handle = g_unix_fd_list_append(fds.get(), file->fd(), nullptr);
                if (handle >= 0) array.clear();
            }
        }
        GVariant* params = g_variant_new(kChannelFormat, static_cast<gint64>(channel), array.c_str(), handle);
        webkit_web_view_send_message_to_page(w->view, webkit_user_message_new_with_fd_list(kChannelMessage, params, fds.get()),
                                             nullptr, nullptr, nullptr);
        return;
    }
    const std::string prefix = "b.__deliver(" + std::to_string(channel) + ",";
    std::string script = "(()=>{const b=window.__TRELLUNE_IPC__;if(!b)return;";
    for (const std::string& m : messages) script.append(prefix).append(m).append(");");
    script += "})()";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// ---- app:// ----------------------------------------------------------------------------------------

void Shell::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) { static_cast<Shell*>(self)->serve_app(request); }
void Shell::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self) { static_cast<Shell*>(self)->serve_ipc(request); }

void Shell::serve_app(WebKitURISchemeRequest* request) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Security-Policy", csp_}, {"X-Content-Type-Options", "nosniff"}};
    if (!starts_with(uri, "app://localhost/")) {
        finish_request(request, 404, "text/plain; charset=utf-8", "not found", headers);
        return;
    }
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = context_.window.url;
    // An empty page in the same web view, the baseline of the start-up benchmark.
    if (options_.blank_page && path == "/__blank.html") {
        finish_request(request, 200, "text/html; charset=utf-8",
                       "<!doctype html><title>blank</title><script type=module src=/__blank.js></script>", headers);
        return;
    }
    if (options_.blank_page && path == "/__blank.js") {
        finish_request(request, 200, "text/javascript; charset=utf-8",
                       "requestAnimationFrame(()=>requestAnimationFrame(()=>performance.mark('qv-first-paint')))", headers);
        return;
    }
    auto asset = load_asset(path);
    if (!asset) {
        finish_request(request, 404, "text/plain; charset=utf-8", "not found", headers);
        return;
    }
    finish_request(request, 200, std::string(content_type_for(path)), std::move(*asset), headers);
}

// ---- ipc:// ----------------------------------------------------------------------------------------

struct Shell::Arrival {
    std::optional<Responder> responder;
    std::string label;
    Call call;
    GObjectPtr<GInputStream> body;                          // until read
    std::optional<std::pair<int, std::string>> failure;     // status and text
    bool ready = false;
};

namespace {

using Failure = std::pair<int, std::string>;  // status and text

// Reads on into `call.body` from byte `used` until the end (true) or until `budget` more bytes were
// read (false). The body is read straight into its own storage, sized for what was announced plus
// one byte to see the end, so a map is copied once on its way in.
std::variant<bool, Failure> read_more(GInputStream* in, Call& call, size_t& used, size_t budget) {
    std::string& out = call.body;
    const size_t stop = used + budget;
    size_t expected = 0;
    if (auto it = call.headers.find("content-length"); it != call.headers.end()) {
        expected = static_cast<size_t>(std::strtoull(it->second.c_str(), nullptr, 10));
    }
    const size_t want = std::min({std::max<size_t>(expected + 1, 64u * 1024u), kMaxBody + 1, stop + 1});
    if (out.size() < want) out.resize(want);
    while (used < stop) {
        if (used == out.size()) {
            if (out.size() > kMaxBody) return Failure(413, "request body too large");
            out.resize(std::min<size_t>(out.size() * 2, kMaxBody + 1));
        }
        GError* err = nullptr;
        gssize n = g_input_stream_read(in, out.data() + used, std::min(out.size(), stop) - used, nullptr, &err);
        if (n < 0) {
            GErrorPtr e(err);
            return Failure(400, std::string("could not read the request body: ") + e->message);
        }
        if (n == 0) {
            out.resize(used);
            return true;
        }
        used += static_cast<size_t>(n);
    }
    return false;
}

// A whole body becomes the call's raw bytes (the commands that carry a document) or the JSON
// object of its arguments.
std::optional<Failure> finish_body(Call& call) {
    if (takes_raw_body(call.name)) return std::nullopt;
    if (call.body_file) {
        if (auto failed = call.bytes().read_all(call.body)) return Failure(400, "could not read the request body: " + *failed);
        call.body_file.reset();
    }
    if (!call.body.empty()) {
        Json args = Json::parse(call.body, nullptr, false);
        if (args.is_discarded() || !args.is_object()) {
            return Failure(400, "invalid arguments for " + call.name + ": the body must be a JSON object");
        }
        call.args = std::move(args);
    }
    call.body.clear();
    call.body.shrink_to_fit();
    return std::nullopt;
}

}  // namespace

void Shell::serve_ipc(WebKitURISchemeRequest* request) {
    const std::vector<std::pair<std::string, std::string>> cors = {{"Access-Control-Allow-Origin", app_origin()}};
    auto fail = [&](int status, const std::string& text) {
        finish_request(request, status, "application/json", Json(text).dump(), cors);
    };
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "OPTIONS") {
        finish_request(request, 204, "text/plain", "",
                       {{"Access-Control-Allow-Origin", app_origin()},
                        {"Access-Control-Allow-Methods", "POST"},
                        {"Access-Control-Allow-Headers", "content-type, id, dir, create, path, body-token, body-more, answer, base"},
                        {"Access-Control-Max-Age", "86400"}});
        return;
    }
    std::string refusal;
    Window* w = calling_window(webkit_uri_scheme_request_get_web_view(request), refusal);
    if (!w) {
        fail(403, refusal);
        return;
    }
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!starts_with(uri, "ipc://localhost/")) {
        fail(404, "unknown bridge address");
        return;
    }
    bool decoded = false;
    std::string name = percent_decode(uri.substr(std::string_view("ipc://localhost/").size()), &decoded);
    if (!decoded || name.empty()) {
        fail(400, "malformed command name");
        return;
    }

    Call call;
    call.name = name;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            h,
            [](const char* n, const char* v, gpointer data) {
                std::string key(n);
                std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
                static_cast<Call*>(data)->headers[key] = v;
            },
            &call);
    }
    auto arrival = std::make_shared<Arrival>();
    arrival->responder.emplace(request);
    arrival->label = w->label;
    arrival->call = std::move(call);
    arrivals_.push_back(arrival);
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        arrival->ready = true;
        dispatch_arrivals();
        return;
    }
    arrival->body.reset(body);
    // Command arguments are small and read here at once; a body that goes on (a whole map, an
    // index of many maps) is read and decoded on a worker. Either way calls are dispatched on the
    // main thread in the order they arrived.
    size_t used = 0;
    auto first = read_more(body, arrival->call, used, 64u * 1024u);
    if (auto* failed = std::get_if<Failure>(&first)) {
        arrival->failure = *failed;
    } else if (std::get<bool>(first)) {
        arrival->failure = finish_body(arrival->call);
    } else {
        pool_.submit([this, arrival, used]() mutable {
            auto rest = read_more(arrival->body.get(), arrival->call, used, kMaxBody + 1);
            if (auto* failed = std::get_if<Failure>(&rest)) arrival->failure = *failed;
            else if (!std::get<bool>(rest)) arrival->failure = Failure(413, "request body too large");
            else arrival->failure = finish_body(arrival->call);
            post_to_main([this, arrival] {
                arrival->body.reset();  // the view's own object, released where it lives
                arrival->ready = true;
                dispatch_arrivals();
            });
        });
        return;
    }
    arrival->body.reset();
    arrival->ready = true;
    dispatch_arrivals();
}

Shell::Window* Shell::calling_window(WebKitWebView* view, std::string& refusal) const {
    // Only the page of the window "main", while it shows our own page, may call anything.
    Window* w = view ? find(view) : nullptr;
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!w || w->label != "main" || !shows_own_page(page)) {
        refusal = kForeignPage;
        return nullptr;
    }
    return w;
}

namespace {

// A call in the form of our extension's messages (kCallFormat), with the memory file its body may
// lie in; the same for a message and for a page link's frame.
std::variant<Call, Failure> read_call(GVariant* params, GUnixFDList* fds) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kCallFormat))) return Failure(400, "malformed call");
    const char* name = nullptr;
    GVariant* headers = nullptr;
    GVariant* inline_bytes = nullptr;
    gint32 handle = -1;
    g_variant_get(params, "(&s@a{ss}@ayh)", &name, &headers, &inline_bytes, &handle);
    std::unique_ptr<GVariant, void (*)(GVariant*)> headers_owner(headers, g_variant_unref);
    std::unique_ptr<GVariant, void (*)(GVariant*)> bytes_owner(inline_bytes, g_variant_unref);
    if (!*name) return Failure(400, "malformed command name");
    Call call;
    call.name = name;
    GVariantIter iter;
    g_variant_iter_init(&iter, headers);
    const char* key = nullptr;
    const char* value = nullptr;
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
        std::string lower(key);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        call.headers[lower] = value;
    }
    if (handle >= 0) {
        const int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
        if (fd < 0) return Failure(400, "could not read the request body: its memory file is missing");
        // Sealed, so the bytes checked are the bytes written, whatever the web process does next.
        // The command reads them from the file itself.
        auto adopted = SharedBytes::adopt(fd, true);
        if (auto* err = std::get_if<std::string>(&adopted)) return Failure(400, "could not read the request body: " + *err);
        auto bytes = std::make_shared<const SharedBytes>(std::move(std::get<SharedBytes>(adopted)));
        if (bytes->size() > kMaxBody) return Failure(413, "request body too large");
        call.body_file = std::move(bytes);
    } else {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_variant_get_fixed_array(inline_bytes, &size, 1));
        call.body.assign(data, size);
    }
    return call;
}

// A call whose body came in parts joins its body here, in the order the parts came. The call to
// run, or nothing when it was answered here (a failure, or a part that is not the last).
std::optional<Call> take_whole(Responder& responder, const std::optional<Failure>& failure, Call& call,
                               std::map<std::string, std::string>& parted) {
    if (failure) {
        responder.fail(failure->first, failure->second);
        return std::nullopt;
    }
    if (!takes_raw_body(call.name) || !call.headers.count("body-token")) return std::move(call);
    const std::string token = call.headers["body-token"];
    if (!is_body_token(token)) {
        responder.fail(400, "malformed body token");
        return std::nullopt;
    }
    auto it = parted.find(token);
    if (it == parted.end()) {
        if (parted.size() >= kMaxPartedBodies) {
            responder.fail(429, "too many bodies in parts at once");
            return std::nullopt;
        }
        it = parted.emplace(token, std::string()).first;
    }
    const ByteSource part = call.bytes();
    if (it->second.size() + part.size() > kMaxBody) {
        parted.erase(it);
        responder.fail(413, "request body too large");
        return std::nullopt;
    }
    if (auto failed = part.each_piece([&](std::string_view piece) {
            it->second.append(piece);
            return true;
        })) {
        parted.erase(it);
        responder.fail(400, "could not read the request body: " + *failed);
        return std::nullopt;
    }
    call.body_file.reset();
    if (call.headers.count("body-more")) {
        responder.send(Reply::success());
        return std::nullopt;
    }
    call.body = std::move(it->second);
    parted.erase(it);
    return std::move(call);
}

}  // namespace

bool Shell::serve_page_message(WebKitWebView* view, WebKitUserMessage* message) {
    const std::string_view kind = webkit_user_message_get_name(message);
    if (kind == kReadyMessage) {
        std::string refusal;
        if (Window* w = calling_window(view, refusal)) {
            w->page_listens = true;
            parted_bodies_.erase(w->label);
        }
        return true;
    }
    if (kind == kLinkMessage) {
        open_page_link(view, message);
        return true;
    }
    if (kind != kCallMessage) return false;
    Responder responder(message);
    std::string refusal;
    Window* w = calling_window(view, refusal);
    if (!w) {
        responder.fail(403, refusal);
        return true;
    }
    auto read = read_call(webkit_user_message_get_parameters(message), webkit_user_message_get_fd_list(message));
    if (auto* failed = std::get_if<Failure>(&read)) {
        responder.fail(failed->first, failed->second);
        return true;
    }
    auto arrival = std::make_shared<Arrival>();
    arrival->responder.emplace(std::move(responder));
    arrival->label = w->label;
    arrival->call = std::move(std::get<Call>(read));
    const bool large = arrival->call.body_file != nullptr;
    arrive(std::move(arrival), large);
    return true;
}

void Shell::open_page_link(WebKitWebView* view, WebKitUserMessage* message) {
    std::string refusal;
    Window* w = calling_window(view, refusal);
    GObjectPtr<GUnixFDList> fds;
    gint32 handle = -1;
    if (w) {
        auto opened = links_->open(w->label, view);
        if (int* end = std::get_if<int>(&opened)) {
            fds.reset(g_unix_fd_list_new());
            handle = g_unix_fd_list_append(fds.get(), *end, nullptr);
            ::close(*end);
        }
    }
    webkit_user_message_send_reply(
        message, webkit_user_message_new_with_fd_list(kLinkMessage, g_variant_new(kLinkFormat, handle), fds.get()));
}

void Shell::serve_link_call(const std::shared_ptr<PageLink>& link, Frame&& frame) {
    Responder responder(link, frame.seq);
    if (!link->allowed()) {
        responder.fail(403, kForeignPage);
        return;
    }
    auto read = read_call(frame.params.get(), frame.fds.get());
    if (auto* failed = std::get_if<Failure>(&read)) {
        responder.fail(failed->first, failed->second);
        return;
    }
    auto arrival = std::make_shared<Arrival>();
    arrival->responder.emplace(std::move(responder));
    arrival->label = link->label();
    arrival->call = std::move(std::get<Call>(read));
    arrival->call.link = link;
    // Arguments are decoded here, on the link thread, which does nothing else that could wait.
    arrival->failure = finish_body(arrival->call);
    arrival->ready = true;
    link_calls_[link->id()].held.push_back(std::move(arrival));
    run_link_calls(link->id());
}

void Shell::run_link_calls(uint64_t link_id) {
    auto found = link_calls_.find(link_id);
    if (found == link_calls_.end()) return;
    LinkCalls& calls = found->second;
    while (!calls.main_busy && !calls.held.empty()) {
        std::shared_ptr<Arrival> next = std::move(calls.held.front());
        calls.held.pop_front();
        auto call = take_whole(*next->responder, next->failure, next->call, calls.parted_bodies);
        if (!call) continue;
        // A task starts here and answers from its worker: neither waits for the main thread.
        if (!starts_with(call->name, "plugin:") && runs_off_main_ && runs_off_main_(*call)) {
            auto shared = std::make_shared<Responder>(std::move(*next->responder));
            const std::string name = call->name;
            if (!dispatch_ || !dispatch_(std::move(*call), [shared](const Reply& r) { shared->send(r); }, next->label, true)) {
                shared->fail(404, "command " + name + " not found");
            }
            continue;
        }
        calls.main_busy = true;
        post_to_main([this, next, whole = std::make_shared<Call>(std::move(*call)), link_id] {
            run_on_main(std::move(*whole), std::move(*next->responder), next->label);
            links_->post([this, link_id] {
                auto it = link_calls_.find(link_id);
                if (it == link_calls_.end()) return;
                it->second.main_busy = false;
                run_link_calls(link_id);
            });
        });
    }
}

// Queues a call whose body is whole: a large one has its arguments decoded on a worker. Either way
// calls are dispatched on the main thread in the order they arrived.
void Shell::arrive(std::shared_ptr<Arrival> arrival, bool decode_on_worker) {
    arrivals_.push_back(arrival);
    if (decode_on_worker && !takes_raw_body(arrival->call.name)) {
        pool_.submit([this, arrival] {
            arrival->failure = finish_body(arrival->call);
            post_to_main([this, arrival] {
                arrival->ready = true;
                dispatch_arrivals();
            });
        });
        return;
    }
    arrival->failure = finish_body(arrival->call);
    arrival->ready = true;
    dispatch_arrivals();
}

void Shell::dispatch_arrivals() {
    while (!arrivals_.empty() && arrivals_.front()->ready) {
        std::shared_ptr<Arrival> next = std::move(arrivals_.front());
        arrivals_.pop_front();
        dispatch_call(*next);
    }
}

void Shell::dispatch_call(Arrival& arrival) {
    auto call = take_whole(*arrival.responder, arrival.failure, arrival.call, parted_bodies_[arrival.label]);
    if (call) run_on_main(std::move(*call), std::move(*arrival.responder), arrival.label);
}

void Shell::run_on_main(Call&& call, Responder&& responder, const std::string& label) {
    const std::string name = call.name;
    if (starts_with(name, "plugin:")) {
        run_shell_operation(std::move(call), std::move(responder), label);
        return;
    }
    auto shared = std::make_shared<Responder>(std::move(responder));
    if (dispatch_ && dispatch_(std::move(call), [shared](const Reply& r) { shared->send(r); }, label, false)) return;
    // The dispatcher declined: the name is no command of ours.
    shared->fail(404, "command " + name + " not found");
}

void Shell::allow_dropped(const std::vector<std::string>& paths) {
    if (!drop_gate_.current()) drag_.reset();
    if (paths.empty()) return;
    if (drop_) drop_(paths);
    emit_drag("drop", paths);
    drag_seen_ = nullptr;
    drag_paths_.clear();
}

void Shell::drag_moved(GtkWidget* view, const void* drag, int x, int y) {
    const int scale = gtk_widget_get_scale_factor(view);
    Window* win = find(WEBKIT_WEB_VIEW(view));
    drag_label_ = win ? win->label : std::string();
    drag_x_ = x * scale;
    drag_y_ = y * scale;
    if (drag != drag_seen_) {
        drag_seen_ = nullptr;
        drag_paths_.clear();
    }
}

void Shell::emit_drag(const char* type, const std::vector<std::string>& paths) {
    if (drag_label_.empty()) return;
    emit_to(drag_label_, "drag-drop",
            Json{{"type", type}, {"paths", paths}, {"position", Json{{"x", drag_x_}, {"y", drag_y_}}}});
}

void Shell::run_shell_operation(Call&& call, Responder&& responder, const std::string& label) {
    const std::string op = call.name.substr(std::string_view("plugin:").size());
    const auto& grants = context_.granted_operations;
    if (std::find(grants.begin(), grants.end(), op) == grants.end()) {
        responder.send(Reply::error(op + " not allowed. Permissions associated with this command: none"));
        return;
    }
    ShellOps ops{*this, *store_, label};
    ops.run(op, std::move(call), std::move(responder));
}

}  // namespace trellune
