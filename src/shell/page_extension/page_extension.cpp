// Our extension in the web process. It gives the application's own page (the main frame of a page
// on app://localhost) a direct way to the application: a call's body is taken from the page's
// buffer as it lies and handed over as a memory file, and answers and deliveries come back as
// messages that turn into script values without any script being compiled. The page reaches it
// once, as `__TRELLUNE_NATIVE__`, which the bridge script takes and removes at document start.
//
// Calls, answers and channel messages travel on the page's link, a socket to a thread of the
// application (page_frames.hpp), which the application hands over when the page first asks; until
// it has answered, calls wait here in order, and where it gives none they go as the web view's
// messages, as they do if the link breaks.
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include "src/common/glib_ptr.hpp"
#include "src/common/shared_bytes.hpp"
#include "src/shell/freed_memory.hpp"
#include "src/shell/page_frames.hpp"
#include "src/shell/page_messages.hpp"

namespace trellune {
namespace {

constexpr const char* kGlobal = "__TRELLUNE_NATIVE__";
constexpr const char* kReceiverKey = "trellune-receiver";
constexpr const char* kLinkKey = "trellune-link";

bool own_page(WebKitWebPage* page) {
    const char* uri = webkit_web_page_get_uri(page);
    return uri && std::string_view(uri).starts_with("app://localhost/");
}

// The page's side of one call: its callback, and the buffer it lent for a raw answer (or none).
struct CallEnd {
    GObjectPtr<JSCValue> done;
    GObjectPtr<JSCValue> into;
};

// A failure before or without an answer: the text itself is the error value (no JSON to read).
void answer_failure(JSCValue* done, const std::string& text) {
    GObjectPtr<JSCValue> r(jsc_value_function_call(done, G_TYPE_BOOLEAN, FALSE, G_TYPE_STRING, text.c_str(),
                                                   G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
}

// A new ArrayBuffer of the page of `size` bytes, for the caller to fill. The engine keeps its
// buffers in memory of its own, so memory of ours is never lent to it.
GObjectPtr<JSCValue> new_array_buffer(JSCContext* ctx, size_t size, char*& data) {
    GObjectPtr<JSCValue> ctor(jsc_context_get_value(ctx, "ArrayBuffer"));
    GObjectPtr<JSCValue> buffer(jsc_value_constructor_call(ctor.get(), G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE));
    gsize got = 0;
    data = buffer && jsc_value_is_array_buffer(buffer.get())
               ? static_cast<char*>(jsc_value_array_buffer_get_data(buffer.get(), &got))
               : nullptr;
    if ((!data && size > 0) || got != size) return nullptr;
    return buffer;
}

// Where a raw answer of `size` bytes goes: the start of the buffer the page lent when it holds them
// (the lent buffer's memory is already the page's, so a large answer costs no fresh memory), else
// null. Asking for a buffer's memory pins it for good, so a buffer too small is never asked.
char* lent_room(JSCValue* into, size_t size) {
    if (!into || size == 0 || !jsc_value_is_array_buffer(into) || jsc_value_array_buffer_get_size(into) < size) return nullptr;
    gsize got = 0;
    auto* data = static_cast<char*>(jsc_value_array_buffer_get_data(into, &got));
    return data && got >= size ? data : nullptr;
}

// Hands an answer (kAnswerFormat, with the descriptors it refers to) to the page's callback. A raw
// answer that fits in the lent buffer `into` is written there and answered as a view of its length
// on it; otherwise it comes in a new buffer.
void deliver_answer(const CallEnd& call, GVariant* params, GUnixFDList* fds) {
    JSCValue* done = call.done.get();
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kAnswerFormat))) {
        answer_failure(done, "the call's answer is malformed");
        return;
    }
    gboolean ok = FALSE, raw = FALSE;
    const char* json = nullptr;
    GVariant* inline_bytes = nullptr;
    gint32 handle = -1;
    g_variant_get(params, "(bb&s@ayh)", &ok, &raw, &json, &inline_bytes, &handle);
    std::unique_ptr<GVariant, void (*)(GVariant*)> inline_owner(inline_bytes, g_variant_unref);
    JSCContext* ctx = jsc_value_get_context(done);
    if (!raw) {
        GObjectPtr<JSCValue> r(jsc_value_function_call(done, G_TYPE_BOOLEAN, ok, G_TYPE_STRING, json, G_TYPE_BOOLEAN,
                                                       FALSE, G_TYPE_NONE));
        return;
    }
    GObjectPtr<JSCValue> buffer;
    gsize size = 0;
    bool lent = false;
    if (handle >= 0) {
        GError* fd_error = nullptr;
        const int fd = fds ? g_unix_fd_list_get(fds, handle, &fd_error) : -1;
        GErrorPtr fd_owner(fd_error);
        if (fd < 0) {
            answer_failure(done, "the call's answer lost its body");
            return;
        }
        auto adopted = SharedBytes::adopt(fd, false);
        if (auto* err = std::get_if<std::string>(&adopted)) {
            answer_failure(done, *err);
            return;
        }
        const auto& file = std::get<SharedBytes>(adopted);
        size = file.size();
        char* data = lent_room(call.into.get(), size);
        if (data) {
            // The lent buffer's pages are already there: the kernel copies straight into them.
            if (auto failed = file.read_direct(data)) {
                answer_failure(done, *failed);
                return;
            }
            lent = true;
        } else {
            buffer = new_array_buffer(ctx, size, data);
            if (buffer && size > 0) {
                if (auto failed = file.read_into(data)) {
                    answer_failure(done, *failed);
                    return;
                }
            }
        }
    } else {
        const void* bytes = g_variant_get_fixed_array(inline_bytes, &size, 1);
        char* data = lent_room(call.into.get(), size);
        lent = data != nullptr;
        if (!lent) buffer = new_array_buffer(ctx, size, data);
        if ((lent || buffer) && size > 0) std::memcpy(data, bytes, size);
    }
    if (lent) {
        buffer.reset(jsc_value_new_typed_array_with_buffer(call.into.get(), JSC_TYPED_ARRAY_UINT8, 0, static_cast<gssize>(size)));
    }
    if (!buffer) {
        answer_failure(done, "the call's answer does not fit in the page");
        return;
    }
    GObjectPtr<JSCValue> r(jsc_value_function_call(done, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, buffer.get(),
                                                   G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CallEnd> pending(static_cast<CallEnd*>(data));
    JSCValue* done = pending->done.get();
    GError* raw_error = nullptr;
    GObjectPtr<WebKitUserMessage> reply(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &raw_error));
    GErrorPtr error(raw_error);
    if (!reply) {
        answer_failure(done, std::string("the call was not answered: ") + (error ? error->message : "no answer"));
        return;
    }
    deliver_answer(*pending, webkit_user_message_get_parameters(reply.get()), webkit_user_message_get_fd_list(reply.get()));
}

// Messages of a channel (a JSON array's text) to the page's receiver, when it has one.
void deliver_channel_json(WebKitWebPage* page, gint64 channel, const char* json) {
    auto* receiver = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(page), kReceiverKey));
    if (!receiver) return;
    JSCContext* ctx = jsc_value_get_context(receiver);
    GObjectPtr<JSCValue> messages(jsc_value_new_from_json(ctx, json));
    GObjectPtr<JSCValue> r(jsc_value_function_call(receiver, G_TYPE_INT, 0, G_TYPE_DOUBLE, static_cast<double>(channel),
                                                   JSC_TYPE_VALUE, messages.get(), G_TYPE_NONE));
}

// Channel messages (kChannelFormat, the array inline or as a memory file) to the page's receiver.
void deliver_channel(WebKitWebPage* page, GVariant* params, GUnixFDList* fds) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kChannelFormat))) return;
    gint64 channel = 0;
    const char* json = nullptr;
    gint32 handle = -1;
    g_variant_get(params, "(x&sh)", &channel, &json, &handle);
    std::string from_file;
    if (handle >= 0) {
        const int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
        if (fd < 0) return;
        auto adopted = SharedBytes::adopt(fd, false);
        auto* file = std::get_if<SharedBytes>(&adopted);
        if (!file) return;
        from_file.resize(file->size());
        if (file->read_into(from_file.data())) return;
        json = from_file.c_str();
    }
    deliver_channel_json(page, channel, json);
}

// Consecutive inline messages of one channel that came in one reading turn, joined into one array,
// so that a fast stream costs the page one delivery per turn rather than one per message.
class ChannelBatch {
public:
    explicit ChannelBatch(WebKitWebPage* page) : page_(page) {}
    ~ChannelBatch() { flush(); }
    ChannelBatch(const ChannelBatch&) = delete;
    ChannelBatch& operator=(const ChannelBatch&) = delete;

    // Takes an inline array; false when the frame is to be delivered by itself.
    bool add(GVariant* params) {
        gint64 channel = 0;
        const char* json = nullptr;
        gint32 handle = -1;
        g_variant_get(params, "(x&sh)", &channel, &json, &handle);
        const std::string_view text(json);
        if (handle >= 0 || text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
        if (!joined_.empty() && channel != channel_) flush();
        const std::string_view inner = text.substr(1, text.size() - 2);
        if (inner.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
        joined_.append(joined_.empty() ? "[" : ",").append(inner);
        channel_ = channel;
        return true;
    }

    void flush() {
        if (joined_.empty()) return;
        joined_ += ']';
        deliver_channel_json(page_, channel_, joined_.c_str());
        joined_.clear();
    }

private:
    WebKitWebPage* page_;
    gint64 channel_ = 0;
    std::string joined_;
};

// Sends a call as the web view's message, answered through on_answer.
void send_as_message(WebKitWebPage* page, GVariant* params, GUnixFDList* fds, CallEnd end) {
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kCallMessage, params, fds);
    auto pending = std::make_unique<CallEnd>(std::move(end));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, pending.release());
}

// ---- the page link ---------------------------------------------------------------------------------

// The page's end of its link, kept with the page (its data under kLinkKey).
struct LinkEnd {
    enum class State { Opening, Up, Down };
    struct Waiting {
        GVariantPtr params;
        GObjectPtr<GUnixFDList> fds;
        CallEnd end;
    };

    explicit LinkEnd(WebKitWebPage* p) : page(p) {}
    ~LinkEnd() { close_socket(); }
    LinkEnd(const LinkEnd&) = delete;
    LinkEnd& operator=(const LinkEnd&) = delete;

    void close_socket() {
        if (source) {
            g_source_destroy(source);
            g_source_unref(source);
            source = nullptr;
        }
        if (socket >= 0) close(socket);
        socket = -1;
    }

    WebKitWebPage* page;  // owns this
    State state = State::Opening;
    int socket = -1;
    GSource* source = nullptr;
    uint64_t next_seq = 1;
    std::map<uint64_t, CallEnd> pending;                 // sent, not yet answered
    std::deque<Waiting> waiting;                         // made while the link was opening
    std::string scratch;
};

LinkEnd* link_of(WebKitWebPage* page) { return static_cast<LinkEnd*>(g_object_get_data(G_OBJECT(page), kLinkKey)); }

// The link is gone: calls still unanswered fail, and later calls go as messages.
void link_down(LinkEnd& link) {
    link.state = LinkEnd::State::Down;
    link.close_socket();
    auto pending = std::move(link.pending);
    link.pending.clear();
    for (auto& [seq, end] : pending) answer_failure(end.done.get(), "the call was not answered: the application closed the link");
}

void send_call(LinkEnd& link, GVariant* params, GUnixFDList* fds, CallEnd end);

gboolean on_link_readable(gint, GIOCondition, gpointer data) {
    auto* link = static_cast<LinkEnd*>(data);
    ChannelBatch batch(link->page);
    for (int i = 0; i < 256; ++i) {
        auto got = receive_frame(link->socket, link->scratch);
        if (std::holds_alternative<std::nullopt_t>(got)) return G_SOURCE_CONTINUE;
        if (std::holds_alternative<std::string>(got)) {
            batch.flush();
            link_down(*link);
            return G_SOURCE_REMOVE;
        }
        Frame& frame = std::get<Frame>(got);
        if (frame.kind == FrameKind::Answer) {
            // Whatever came before an answer reaches the page before it.
            batch.flush();
            auto it = link->pending.find(frame.seq);
            if (it == link->pending.end()) continue;
            CallEnd end = std::move(it->second);
            link->pending.erase(it);
            deliver_answer(end, frame.params.get(), frame.fds.get());
        } else if (frame.kind == FrameKind::Channel && !batch.add(frame.params.get())) {
            batch.flush();
            deliver_channel(link->page, frame.params.get(), frame.fds.get());
        }
    }
    return G_SOURCE_CONTINUE;
}

void on_link_opened(GObject* source, GAsyncResult* result, gpointer data) {
    GObjectPtr<WebKitWebPage> page(static_cast<WebKitWebPage*>(data));
    GObjectPtr<WebKitUserMessage> reply(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
    LinkEnd* link = link_of(page.get());
    int fd = -1;
    GVariant* params = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(kLinkFormat))) {
        gint32 handle = -1;
        g_variant_get(params, kLinkFormat, &handle);
        GUnixFDList* fds = webkit_user_message_get_fd_list(reply.get());
        if (handle >= 0 && fds) fd = g_unix_fd_list_get(fds, handle, nullptr);
    }
    // The link asked for by a document that has gone since (or one already up): its end is closed, so
    // the application drops that link.
    if (!link || link->state != LinkEnd::State::Opening) {
        if (fd >= 0) close(fd);
        return;
    }
    if (fd >= 0) {
        link->state = LinkEnd::State::Up;
        link->socket = fd;
        link->source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(link->source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(on_link_readable)),
                              link, nullptr);
        g_source_attach(link->source, nullptr);
    } else {
        link->state = LinkEnd::State::Down;
    }
    auto waiting = std::move(link->waiting);
    link->waiting.clear();
    for (auto& w : waiting) send_call(*link, w.params.get(), w.fds.get(), std::move(w.end));
}

// The page's link, asked for on first use.
LinkEnd& ensure_link(WebKitWebPage* page) {
    if (LinkEnd* link = link_of(page)) return *link;
    auto owned = std::make_unique<LinkEnd>(page);
    LinkEnd* link = owned.get();
    g_object_set_data_full(G_OBJECT(page), kLinkKey, owned.release(),
                           [](gpointer p) { std::unique_ptr<LinkEnd>(static_cast<LinkEnd*>(p)); });
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kLinkMessage, nullptr), nullptr, on_link_opened,
                                         g_object_ref(page));
    return *link;
}

void send_call(LinkEnd& link, GVariant* params, GUnixFDList* fds, CallEnd end) {
    GVariantPtr message(g_variant_ref_sink(params));
    if (link.state == LinkEnd::State::Opening) {
        link.waiting.push_back({std::move(message), ref_object(fds), std::move(end)});
        return;
    }
    if (link.state == LinkEnd::State::Up) {
        const uint64_t seq = link.next_seq++;
        auto frame = encode_frame(FrameKind::Call, seq, message.get(), fds);
        if (auto* err = std::get_if<std::string>(&frame)) {
            answer_failure(end.done.get(), *err);
            return;
        }
        // The application's link thread reads at all times, so a full socket empties soon.
        if (send_frame(link.socket, std::get<OutFrame>(frame), true) == SendResult::Sent) {
            link.pending.emplace(seq, std::move(end));
            return;
        }
        link_down(link);
    }
    send_as_message(link.page, message.get(), fds, std::move(end));
}

// The bytes of a body as the page holds them: a string's UTF-8, or a buffer's or view's own bytes.
std::string_view body_bytes(JSCValue* body, GCharPtr& text) {
    if (jsc_value_is_string(body)) {
        text.reset(jsc_value_to_string(body));
        return text ? std::string_view(text.get()) : std::string_view();
    }
    if (jsc_value_is_typed_array(body)) {
        gsize length = 0;
        auto* p = static_cast<const char*>(jsc_value_typed_array_get_data(body, &length));
        return p ? std::string_view(p, jsc_value_typed_array_get_size(body)) : std::string_view();
    }
    if (jsc_value_is_array_buffer(body)) {
        gsize size = 0;
        auto* p = static_cast<const char*>(jsc_value_array_buffer_get_data(body, &size));
        return p ? std::string_view(p, size) : std::string_view();
    }
    return {};
}

// __TRELLUNE_NATIVE__.call(name, headers, body, done, into): done(ok, value, asIs) runs once; `value`
// is JSON text unless `asIs` (raw bytes, or a failure's text). Raw bytes come as a Uint8Array on
// `into`, an ArrayBuffer the page lends, when they fit in it, else as a new ArrayBuffer.
void call(JSCValue* name, JSCValue* headers, JSCValue* body, JSCValue* done, JSCValue* into, gpointer user_data) {
    auto* page = static_cast<WebKitWebPage*>(user_data);
    if (!jsc_value_is_function(done)) return;
    if (!own_page(page)) {
        answer_failure(done, "calls are accepted only from the application's own page");
        return;
    }
    GCharPtr command(jsc_value_to_string(name));
    GVariantBuilder header_builder;
    g_variant_builder_init(&header_builder, G_VARIANT_TYPE("a{ss}"));
    if (jsc_value_is_object(headers)) {
        gchar** keys = jsc_value_object_enumerate_properties(headers);
        for (gchar** k = keys; k && *k; ++k) {
            GObjectPtr<JSCValue> v(jsc_value_object_get_property(headers, *k));
            GCharPtr value(jsc_value_to_string(v.get()));
            GCharPtr lower(g_ascii_strdown(*k, -1));
            g_variant_builder_add(&header_builder, "{ss}", lower.get(), value ? value.get() : "");
        }
        g_strfreev(keys);
    }
    GCharPtr text;
    const std::string_view bytes = body_bytes(body, text);
    GObjectPtr<GUnixFDList> fds;
    gint32 handle = -1;
    GVariant* inline_bytes = nullptr;
    if (bytes.size() >= kSharedBytesThreshold) {
        auto shared = SharedBytes::create(bytes, true);
        if (auto* err = std::get_if<std::string>(&shared)) {
            g_variant_builder_clear(&header_builder);
            answer_failure(done, *err);
            return;
        }
        fds.reset(g_unix_fd_list_new());
        GError* fd_error = nullptr;
        handle = g_unix_fd_list_append(fds.get(), std::get<SharedBytes>(shared).fd(), &fd_error);
        GErrorPtr fd_owner(fd_error);
        inline_bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
    } else {
        inline_bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    }
    GVariant* params = g_variant_new("(s@a{ss}@ayh)", command ? command.get() : "",
                                     g_variant_builder_end(&header_builder), inline_bytes, handle);
    CallEnd end{ref_object(done), jsc_value_is_array_buffer(into) ? ref_object(into) : GObjectPtr<JSCValue>()};
    send_call(ensure_link(page), params, fds.get(), std::move(end));
}

// __TRELLUNE_NATIVE__.receive(fn): fn(kind, target, value) gets every delivery from now on.
void receive(JSCValue* fn, gpointer user_data) {
    auto* page = static_cast<WebKitWebPage*>(user_data);
    if (!own_page(page) || !jsc_value_is_function(fn)) return;
    g_object_set_data_full(G_OBJECT(page), kReceiverKey, g_object_ref(fn), g_object_unref);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kReadyMessage, nullptr), nullptr, nullptr,
                                         nullptr);
    ensure_link(page);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const std::string_view name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    auto* receiver = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(page), kReceiverKey));
    if (!receiver || !params) return FALSE;
    if (name == kChannelMessage) {
        deliver_channel(page, params, webkit_user_message_get_fd_list(message));
        return TRUE;
    }
    if (name == kEventMessage && g_variant_is_of_type(params, G_VARIANT_TYPE(kEventFormat))) {
        const char* event = nullptr;
        const char* json = nullptr;
        g_variant_get(params, "(&s&s)", &event, &json);
        GObjectPtr<JSCValue> payload(jsc_value_new_from_json(jsc_value_get_context(receiver), json));
        GObjectPtr<JSCValue> r(jsc_value_function_call(receiver, G_TYPE_INT, 1, G_TYPE_STRING, event, JSC_TYPE_VALUE,
                                                       payload.get(), G_TYPE_NONE));
        return TRUE;
    }
    return FALSE;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    g_object_set_data(G_OBJECT(page), kReceiverKey, nullptr);
    // A new document gets a link of its own: closing the old one lets the application drop what the
    // old document left unfinished (bodies still in parts), and its late answers go nowhere.
    g_object_set_data(G_OBJECT(page), kLinkKey, nullptr);
    GObjectPtr<JSCContext> ctx(webkit_frame_get_js_context_for_script_world(frame, world));
    GObjectPtr<JSCValue> native(jsc_value_new_object(ctx.get(), nullptr, nullptr));
    GObjectPtr<JSCValue> call_fn(jsc_value_new_function(ctx.get(), "call", G_CALLBACK(call), page, nullptr, G_TYPE_NONE,
                                                        5, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
                                                        JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    GObjectPtr<JSCValue> receive_fn(jsc_value_new_function(ctx.get(), "receive", G_CALLBACK(receive), page, nullptr,
                                                           G_TYPE_NONE, 1, JSC_TYPE_VALUE));
    jsc_value_object_set_property(native.get(), "call", call_fn.get());
    jsc_value_object_set_property(native.get(), "receive", receive_fn.get());
    jsc_context_set_value(ctx.get(), kGlobal, native.get());
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace
}  // namespace trellune

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
    using namespace trellune;
    auto* data = const_cast<GVariant*>(user_data);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING) ||
        std::string_view(g_variant_get_string(data, nullptr)) != kPageProtocol) {
        return;
    }
    // The page's large reads and layouts take and free much memory in quick turns: it is kept
    // for the next rather than handed back and faulted in again.
    hold_freed_memory(kFreedMemoryHold);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
