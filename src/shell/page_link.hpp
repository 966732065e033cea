// The application's end of the page links (page_frames.hpp): one thread of its own, with its own
// main loop, reads every link's calls and hands them to the shell there; answers and channel
// messages are written to a link from whichever thread has them. The GTK main thread takes part
// only in what needs it, so a library write or an assistant's stream never waits for the window.
//
// A link is opened at the page's request through the web view's own messages, where the shell
// checks which page asks, and is tied to its web view: the shell keeps the link's `allowed` flag
// equal to that check as the view navigates, and closes the view's links with its window. Writes
// never block: a frame that finds the socket full waits in the link's queue, in order, until the
// link thread can pass it on, so a page that stops reading never stalls a worker or this thread.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "src/common/glib_ptr.hpp"
#include "src/shell/page_frames.hpp"

namespace trellune {

class PageLink : public std::enable_shared_from_this<PageLink> {
public:
    PageLink(int socket, uint64_t id, std::string label, const void* view, GMainContext* context);
    ~PageLink();
    PageLink(const PageLink&) = delete;
    PageLink& operator=(const PageLink&) = delete;

    uint64_t id() const { return id_; }
    const std::string& label() const { return label_; }
    const void* view() const { return view_; }
    // Whether the view shows a page that may call us (the shell's check, kept up to date).
    bool allowed() const { return allowed_.load(); }
    void set_allowed(bool allowed) { allowed_.store(allowed); }

    // Any thread. Frames go out in the order they were sent; after the link closed they are dropped.
    void send(OutFrame frame);
    // Channel messages (a JSON array's text) to the page's receiver; any thread. Dropped when `stop`
    // is set by the time they go: seen under the same lock as every frame sent, so whatever answer
    // was sent after `stop` was set is never followed by these.
    void send_channel(long long channel, const std::string& json_array, const std::atomic<bool>* stop = nullptr);

private:
    friend class PageLinks;
    void send_unless(OutFrame frame, const std::atomic<bool>* stop);
    // Passes queued frames on while the socket takes them; true while some still wait.
    bool drain();
    void close_socket();

    int socket_;
    const uint64_t id_;
    const std::string label_;
    const void* view_;
    GMainContextPtr context_;  // the link thread's
    std::atomic<bool> allowed_{true};
    std::mutex out_mutex_;
    std::deque<OutFrame> out_;
    bool watching_out_ = false;
    bool closed_ = false;
    GSource* in_source_ = nullptr;  // link thread only
    std::string scratch_;           // link thread only
};

class PageLinks {
public:
    // A call frame from a link, on the link thread.
    using OnCall = std::function<void(const std::shared_ptr<PageLink>& link, Frame&& frame)>;
    // A link closed (its page or its window went away), on the link thread.
    using OnClosed = std::function<void(uint64_t link_id)>;

    PageLinks(OnCall on_call, OnClosed on_closed);
    ~PageLinks();  // stop()
    PageLinks(const PageLinks&) = delete;
    PageLinks& operator=(const PageLinks&) = delete;

    // A new link for the page of `view` in window `label`: the page's end of it, or the error text.
    std::variant<int, std::string> open(const std::string& label, const void* view);
    // The view's check changed (main thread).
    void set_allowed(const void* view, bool allowed);
    // Closes the view's links (its window went).
    void close(const void* view);
    // Runs `fn` on the link thread.
    void post(std::function<void()> fn);
    // Ends the link thread; links still held elsewhere drop what is sent to them from then on.
    void stop();

private:
    void remove(const std::shared_ptr<PageLink>& link);
    // Reads what came on `link`; false once it closed.
    bool read(const std::shared_ptr<PageLink>& link);

    OnCall on_call_;
    OnClosed on_closed_;
    GMainContextPtr context_;
    GMainLoopPtr loop_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<PageLink>> links_;
    uint64_t next_id_ = 1;
    bool stopped_ = false;
    std::jthread thread_;
};

}  // namespace trellune
