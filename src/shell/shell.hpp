// Our webview shell: the window "main" with its web view, the app:// scheme serving the compiled-in
// page, the ipc:// command bridge with its permission checks, events and channels to the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_config.hpp"
#include "src/common/glib_ptr.hpp"
#include "src/common/reply.hpp"
#include "src/shell/app_dirs.hpp"
#include "src/shell/close_guard.hpp"
#include "src/shell/drop_gate.hpp"
#include "src/shell/file_scope.hpp"
#include "src/shell/responder.hpp"
#include "src/shell/task_pool.hpp"

namespace trellune {

class KvStore;
class AppMenu;
class PageLink;
class PageLinks;
struct Frame;

// What the window does when its web process has ended (a crash, too little memory, killed), after
// `stops` such ends in a row, each within kPageCalm of the page's start before it: start the page
// again and reopen its map; start it again without reopening that map, which may be what brings it
// down; or give up.
enum class PageRestart { Reopen, WithoutMap, GiveUp };
PageRestart page_restart_for(int stops);
inline constexpr std::chrono::seconds kPageCalm{60};

// The address that starts the page again after its web process ended: the page's own address with
// its "map" parameter (the map it had open, to reopen or, after "again", to leave closed) and
// "recover" = `reason`. `current` is the address the view last showed; `start` the page's address
// when that was no page of ours.
std::string recovery_uri(std::string_view current, std::string_view start, std::string_view reason);

class Shell {
public:
    // The application's command handler: returns false when the name is not one of its commands.
    // `respond` runs once: on the main thread, or with `off_main` wherever the command ends.
    using Respond = std::function<void(const Reply&)>;
    using Dispatch = std::function<bool(Call&& call, Respond respond, const std::string& window_label, bool off_main)>;
    // Whether a command may be dispatched off the main thread (it runs on the worker pool anyway).
    using RunsOffMain = std::function<bool(const Call& call)>;
    // Called for each regular file dropped on the web view, before the page sees the drop.
    using DropHandler = std::function<void(const std::vector<std::string>& paths)>;
    // Called when the user asks to close a window; answers true to let it close at once.
    using CloseRequest = std::function<bool(const std::string& label)>;
    // Called when a window's web process ended, before the page is started again (if it is).
    using PageLost = std::function<void(const std::string& label)>;

    struct Options {
        bool automation = false;
        bool blank_page = false;  // show an empty page instead of ours (start-up benchmark baseline)
        // Heeded only under automation, from a test's settings: the page sends its Anthropic wire to
        // a stand-in at this base URL on 127.0.0.1, whose origin joins the policy's "connect-src";
        // over https, the stand-in's certificate is trusted when `test_ca_file` signed it.
        std::string test_anthropic_base;
        std::string test_anthropic_origin;
        std::uint16_t test_anthropic_tls_port = 0;  // 0: plain http
        std::string test_ca_file;
    };

    Shell(const AppContext& context, AppDirs dirs, Options options);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    void set_dispatch(Dispatch d) { dispatch_ = std::move(d); }
    void set_runs_off_main(RunsOffMain r) { runs_off_main_ = std::move(r); }
    void set_drop_handler(DropHandler h) { drop_ = std::move(h); }
    void set_close_request(CloseRequest h) { close_request_ = std::move(h); }
    void set_page_lost(PageLost h) { page_lost_ = std::move(h); }

    // Registers the schemes on the default web context; call once before any window exists.
    void register_schemes();
    // Creates the window "main" from the configuration inside `app`, restoring its saved state.
    void create_main_window(GtkApplication* app);

    // Events and channels to the page (main thread).
    bool emit_to(const std::string& label, const std::string& event, const Json& payload);
    void send_channel(const std::string& label, long long channel, const Json& message);
    // Several messages, already serialised, in one evaluation.
    void send_channel_texts(const std::string& label, long long channel, const std::vector<std::string>& messages);

    std::vector<std::string> window_labels() const;
    GtkWindow* window(const std::string& label) const;
    WebKitWebView* web_view(const std::string& label) const;
    // The window's menu bar, which the page builds.
    AppMenu* app_menu(const std::string& label) const;
    // Closes a window without asking the page again (its page already saved).
    void destroy_window(const std::string& label);
    // The page of `label` ended its boot. `stopped_text` is what the window says, in the page's
    // language, should the page keep stopping.
    void page_booted(const std::string& label, std::string stopped_text);
    // Whether the window's page is gone for good (its web process kept ending and was not restarted).
    bool page_gone(const std::string& label) const;

    FileScope& scope() { return scope_; }
    TaskPool& pool() { return pool_; }
    CloseGuard& close_guard() { return close_guard_; }

    // A task that waits for the main thread (a save panel's answer) registers how to stop waiting;
    // nothing when the shell is already shutting down (the task then answers at once).
    std::optional<uint64_t> add_waiter(std::function<void()> stop_waiting);
    void remove_waiter(uint64_t id);
    // After the event loop has ended and before anything the tasks use is destroyed: stops every
    // wait on the main thread (which no longer runs) and joins the worker pool.
    void shutdown();
    const AppContext& context() const { return context_; }
    const Options& options() const { return options_; }
    const AppDirs& dirs() const { return dirs_; }

private:
    struct Window;
    static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
    static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self);
    void serve_app(WebKitURISchemeRequest* request);
    void serve_ipc(WebKitURISchemeRequest* request);
    bool serve_page_message(WebKitWebView* view, WebKitUserMessage* message);
    // The window whose view shows our own page and may call commands, or the refusal's text.
    Window* calling_window(WebKitWebView* view, std::string& refusal) const;
    struct Arrival;
    void arrive(std::shared_ptr<Arrival> arrival, bool decode_on_worker);
    void dispatch_arrivals();
    void dispatch_call(Arrival& arrival);
    void run_on_main(Call&& call, Responder&& responder, const std::string& label);
    void open_page_link(WebKitWebView* view, WebKitUserMessage* message);
    // On the link thread: a call from a page link, and the link's calls in order from then on.
    void serve_link_call(const std::shared_ptr<PageLink>& link, Frame&& frame);
    void run_link_calls(uint64_t link_id);
    // Follows drags over `web_view` and lets dropped files into the scope before the page hears of them.
    void connect_drag(WebKitWebView* web_view);
    void allow_dropped(const std::vector<std::string>& paths);
    void drag_moved(GtkWidget* view, const void* drag, int x, int y);
    void emit_drag(const char* type, const std::vector<std::string>& paths);
    void run_shell_operation(Call&& call, Responder&& responder, const std::string& label);
    void page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason);
    Window* find(const std::string& label) const;
    Window* find(WebKitWebView* view) const;

    const AppContext& context_;
    AppDirs dirs_;
    Options options_;
    std::string csp_;  // the context's policy, or with a test's stand-in under automation
    FileScope scope_;
    std::unique_ptr<KvStore> store_;
    Dispatch dispatch_;
    RunsOffMain runs_off_main_;
    DropHandler drop_;
    CloseRequest close_request_;
    PageLost page_lost_;
    CloseGuard close_guard_;
    DropGate drop_gate_;
    GObjectPtr<GdkDragContext> drag_;  // keeps the awaited drag alive, so its address stays its own
    // The drag over a view as the page hears of it: the window, the pointer (device pixels) and the
    // paths once the view has asked for them (`drag_seen_` is the drag they belong to).
    std::string drag_label_;
    int drag_x_ = 0;
    int drag_y_ = 0;
    const void* drag_seen_ = nullptr;
    std::vector<std::string> drag_paths_;
    std::vector<std::unique_ptr<Window>> windows_;
    // Bridge calls in the order they arrived; each is dispatched once its body is read (off the main
    // thread) and every call before it was dispatched.
    std::deque<std::shared_ptr<Arrival>> arrivals_;
    // Bodies whose parts are still coming, by their window's label and their token (main thread
    // only). A window's are dropped when its page loads again: the page that sent them is gone.
    std::map<std::string, std::map<std::string, std::string>> parted_bodies_;
    // Each page link's calls not yet dispatched (link thread only): a call that the main thread
    // runs holds back the calls after it until it was dispatched, so calls start in the order made.
    struct LinkCalls {
        std::deque<std::shared_ptr<Arrival>> held;
        bool main_busy = false;
        std::map<std::string, std::string> parted_bodies;
    };
    std::map<uint64_t, LinkCalls> link_calls_;
    std::mutex waiters_mutex_;
    std::map<uint64_t, std::function<void()>> waiters_;
    uint64_t next_waiter_ = 1;
    bool shutting_down_ = false;
    // Last, so that they are destroyed first: the link thread ends before the workers it feeds, and
    // the workers join before anything they use goes away.
    TaskPool pool_;
    std::unique_ptr<PageLinks> links_;
};

}  // namespace trellune
