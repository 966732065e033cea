/*
 * Runs one GLib main loop on a thread of its own that does all reading from page links and any
 * writing that had to wait. open makes a socket pair, keeps one end in a PageLink watched for
 * input on that loop, and returns the other end. Each reading turn hands call frames to on_call_
 * until the peer closes or fails; remove then drops the link and reports its id. Senders on any
 * thread write directly under the link's out_mutex_, or queue the frame behind a single output
 * watch that drains it in order. stop quits the loop from inside, joins the thread, then closes
 * every remaining link.
 */
#include "page_link.hpp"

#include <algorithm>
#include <utility>

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include "src/shell/page_messages.hpp"

namespace trellune {
namespace {

// A link's reading turn handles at most this many frames, so that one busy page never keeps the
// thread from its other links and its own work.
constexpr int kFramesPerTurn = 64;

// Owned by a link's input source: keeps the link alive while the source exists, and lets the
// callback reach the PageLinks that reads and removes it.
struct InWatch {
    PageLinks* links;
    std::shared_ptr<PageLink> link;
};

// Owned by the output watch, so a link with queued frames stays alive until its queue drains or
// fails, even after links_ has let it go.
struct OutWatch {
    std::shared_ptr<PageLink> link;
};

// Attaches a source for `fd` to `context`, which owns `box` (as T) until the source goes.
template <typename T>
GSource* watch(GMainContext* context, int fd, GIOCondition condition, GUnixFDSourceFunc fn, std::unique_ptr<T> box) {
    GSource* source = g_unix_fd_source_new(fd, condition);
    // GLib calls a unix fd source's callback with its own (fd, condition, data) signature, so the
    // cast only fits the GSourceFunc parameter. The box is freed by the destroy notify when the
    // source goes.
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(fn)), box.release(),
                          [](gpointer p) { std::unique_ptr<T>(static_cast<T*>(p)); });
    g_source_attach(source, context);
    return source;
}

}  // namespace

// ---- one link ------------------------------------------------------------------------------------

PageLink::PageLink(int socket, uint64_t id, std::string label, const void* view, GMainContext* context)
    : socket_(socket), id_(id), label_(std::move(label)), view_(view), context_(g_main_context_ref(context)) {}

PageLink::~PageLink() { close_socket(); }

void PageLink::send(OutFrame frame) { send_unless(std::move(frame), nullptr); }

// Everything happens under out_mutex_, so the closed and stop checks, the write and the queueing
// are one step against other senders and drain. A direct write is tried only on an empty queue;
// otherwise the frame goes behind the queued ones, which keeps the order.
void PageLink::send_unless(OutFrame frame, const std::atomic<bool>* stop) {
    std::lock_guard lock(out_mutex_);
    if (closed_ || (stop && stop->load())) return;
    if (out_.empty()) {
        // A link whose socket failed is closed by its reading side, which sees the same failure.
        if (send_frame(socket_, frame, false) != SendResult::WouldBlock) return;
    }
    out_.push_back(std::move(frame));
    // Only one output watch exists per link. drain clears the flag when it stops, so the next full
    // socket adds a new watch.
    if (watching_out_) return;
    watching_out_ = true;
    GSource* source = watch(
        context_.get(), socket_, G_IO_OUT,
        [](gint, GIOCondition, gpointer data) -> gboolean {
            return static_cast<OutWatch*>(data)->link->drain() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        std::make_unique<OutWatch>(OutWatch{shared_from_this()}));
    g_source_unref(source);
}

void PageLink::send_channel(long long channel, const std::string& json_array, const std::atomic<bool>* stop) {
    // The handle is -1, so channel messages built here always go inline. A message that fails to
    // encode is dropped.
    GVariant* params = g_variant_new(kChannelFormat, static_cast<gint64>(channel), json_array.c_str(), -1);
    auto frame = encode_frame(FrameKind::Channel, 0, params, nullptr);
    if (auto* out = std::get_if<OutFrame>(&frame)) send_unless(std::move(*out), stop);
}

// Runs on the link thread from the output watch. It returns true while the socket is still full,
// which keeps the watch. A failed write or a close discards every frame left and resets the flag,
// so a later send writes directly again.
bool PageLink::drain() {
    std::lock_guard lock(out_mutex_);
    while (!closed_ && !out_.empty()) {
        const SendResult sent = send_frame(socket_, out_.front(), false);
        if (sent == SendResult::WouldBlock) return true;
        if (sent == SendResult::Failed) break;
        out_.pop_front();
    }
    out_.clear();
    watching_out_ = false;
    return false;
}

// Idempotent. It runs under out_mutex_, so no send or drain writes to the descriptor after it is
// closed.
void PageLink::close_socket() {
    std::lock_guard lock(out_mutex_);
    if (closed_) return;
    closed_ = true;
    out_.clear();
    ::close(socket_);
}

// ---- the link thread -------------------------------------------------------------------------------

PageLinks::PageLinks(OnCall on_call, OnClosed on_closed)
    : on_call_(std::move(on_call)),
      on_closed_(std::move(on_closed)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_.get(), FALSE)) {
    thread_ = std::jthread([this] {
        g_main_context_push_thread_default(context_.get());
        g_main_loop_run(loop_.get());
        g_main_context_pop_thread_default(context_.get());
    });
}

PageLinks::~PageLinks() { stop(); }

std::variant<int, std::string> PageLinks::open(const std::string& label, const void* view) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return std::string("could not open a page link");
    }
    std::lock_guard lock(mutex_);
    // Checked under the same lock that stop sets the flag under. A link is therefore either
    // refused here or already in links_ when stop takes them.
    if (stopped_) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::string("the application is shutting down");
    }
    auto link = std::make_shared<PageLink>(ends[0], next_id_++, label, view, context_.get());
    link->in_source_ = watch(
        context_.get(), ends[0], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* w = static_cast<InWatch*>(data);
            if (w->links->read(w->link)) return G_SOURCE_CONTINUE;
            w->links->remove(w->link);
            return G_SOURCE_REMOVE;
        },
        std::make_unique<InWatch>(InWatch{this, link}));
    links_.push_back(std::move(link));
    return ends[1];
}

bool PageLinks::read(const std::shared_ptr<PageLink>& link) {
    // A turn that uses all 64 frames returns true with data still waiting. The source then fires
    // again on a later iteration, after other sources have had their turn.
    for (int i = 0; i < kFramesPerTurn; ++i) {
        auto got = receive_frame(link->socket_, link->scratch_);
        if (std::holds_alternative<std::nullopt_t>(got)) return true;
        if (std::holds_alternative<std::string>(got)) return false;
        Frame& frame = std::get<Frame>(got);
        // Only calls are served; answer and channel frames arriving from the page are ignored.
        if (frame.kind == FrameKind::Call) on_call_(link, std::move(frame));
    }
    return true;
}

void PageLinks::remove(const std::shared_ptr<PageLink>& link) {
    {
        std::lock_guard lock(mutex_);
        links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
    }
    if (GSource* source = std::exchange(link->in_source_, nullptr)) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    link->close_socket();
    on_closed_(link->id());
}

void PageLinks::set_allowed(const void* view, bool allowed) {
    std::lock_guard lock(mutex_);
    for (auto& link : links_) {
        if (link->view() == view) link->set_allowed(allowed);
    }
}

void PageLinks::close(const void* view) {
    std::vector<std::shared_ptr<PageLink>> going;
    {
        std::lock_guard lock(mutex_);
        for (auto& link : links_) {
            if (link->view() != view) continue;
            // The flag is cleared at once, before the posted removal runs, so calls read in
            // between already see the link as not allowed.
            link->set_allowed(false);
            going.push_back(link);
        }
    }
    // Removal runs on the link thread, which is where sources are destroyed and where on_closed_
    // is promised. going is copied into the task, which keeps the links alive until it runs.
    post([this, going] {
        for (auto& link : going) remove(link);
    });
}

void PageLinks::post(std::function<void()> fn) {
    GSource* source = g_idle_source_new();
    // Default rather than idle priority, so posted work runs alongside busy fd sources instead of
    // waiting for them to fall quiet.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        std::make_unique<std::function<void()>>(std::move(fn)).release(),
        [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
    g_source_attach(source, context_.get());
    g_source_unref(source);
}

void PageLinks::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    // Quit from inside the loop: a quit before the loop has started would be lost.
    post([this] { g_main_loop_quit(loop_.get()); });
    // After the join no callback runs, so the remaining links are torn down here without racing
    // the link thread. stop must therefore be called off that thread.
    thread_.join();
    std::vector<std::shared_ptr<PageLink>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(links_);
    }
    for (auto& link : left) {
        if (GSource* source = std::exchange(link->in_source_, nullptr)) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        link->close_socket();
    }
}

}  // namespace trellune
