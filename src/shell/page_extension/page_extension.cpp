// Our extension in the web process. It gives the application's own page (the main frame of a page
// on app://localhost) a direct way to the application: a call's body is taken from the page's
// buffer as it lies and handed over as a memory file, and answers and deliveries come back as
// messages that turn into script values without any script being compiled. The page reaches it
// once, as `__TRELLUNE_NATIVE__`, which the bridge script takes and removes at document start.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include "src/shell/glib_ptr.hpp"
#include "src/shell/page_messages.hpp"
#include "src/shell/shared_bytes.hpp"

namespace trellune {
namespace {

constexpr const char* kGlobal = "__TRELLUNE_NATIVE__";
constexpr const char* kReceiverKey = "trellune-receiver";

bool own_page(WebKitWebPage* page) {
    const char* uri = webkit_web_page_get_uri(page);
    return uri && std::string_view(uri).starts_with("app://localhost/");
}

// The answer of one call, on its way back to the page's callback.
struct PendingCall {
    GObjectPtr<JSCValue> done;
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

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
    JSCValue* done = pending->done.get();
    GError* raw_error = nullptr;
    GObjectPtr<WebKitUserMessage> reply(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &raw_error));
    GErrorPtr error(raw_error);
    if (!reply) {
        answer_failure(done, std::string("the call was not answered: ") + (error ? error->message : "no answer"));
        return;
    }
    GVariant* params = webkit_user_message_get_parameters(reply.get());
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
    if (handle >= 0) {
        GUnixFDList* fds = webkit_user_message_get_fd_list(reply.get());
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
        char* data = nullptr;
        buffer = new_array_buffer(ctx, file.size(), data);
        if (buffer && file.size() > 0) {
            if (auto failed = file.read_into(data)) {
                answer_failure(done, *failed);
                return;
            }
        }
    } else {
        gsize size = 0;
        const void* bytes = g_variant_get_fixed_array(inline_bytes, &size, 1);
        char* data = nullptr;
        buffer = new_array_buffer(ctx, size, data);
        if (buffer && size > 0) std::memcpy(data, bytes, size);
    }
    if (!buffer) {
        answer_failure(done, "the call's answer does not fit in the page");
        return;
    }
    GObjectPtr<JSCValue> r(jsc_value_function_call(done, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, buffer.get(),
                                                   G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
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

// __TRELLUNE_NATIVE__.call(name, headers, body, done): done(ok, value, asIs) runs once; `value` is
// JSON text unless `asIs` (an ArrayBuffer answer, or a failure's text).
void call(JSCValue* name, JSCValue* headers, JSCValue* body, JSCValue* done, gpointer user_data) {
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
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kCallMessage, params, fds.get());
    auto* pending = new PendingCall{ref_object(done)};
    webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, pending);
}

// __TRELLUNE_NATIVE__.receive(fn): fn(kind, target, value) gets every delivery from now on.
void receive(JSCValue* fn, gpointer user_data) {
    auto* page = static_cast<WebKitWebPage*>(user_data);
    if (!own_page(page) || !jsc_value_is_function(fn)) return;
    g_object_set_data_full(G_OBJECT(page), kReceiverKey, g_object_ref(fn), g_object_unref);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kReadyMessage, nullptr), nullptr, nullptr,
                                         nullptr);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    auto* receiver = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(page), kReceiverKey));
    const std::string_view name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!receiver || !params) return FALSE;
    JSCContext* ctx = jsc_value_get_context(receiver);
    if (name == kChannelMessage && g_variant_is_of_type(params, G_VARIANT_TYPE(kChannelFormat))) {
        gint64 channel = 0;
        const char* json = nullptr;
        gint32 handle = -1;
        g_variant_get(params, "(x&sh)", &channel, &json, &handle);
        std::string from_file;
        if (handle >= 0) {
            GUnixFDList* fds = webkit_user_message_get_fd_list(message);
            const int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
            if (fd < 0) return TRUE;
            auto adopted = SharedBytes::adopt(fd, false);
            auto* file = std::get_if<SharedBytes>(&adopted);
            if (!file) return TRUE;
            from_file.resize(file->size());
            if (file->read_into(from_file.data())) return TRUE;
            json = from_file.c_str();
        }
        GObjectPtr<JSCValue> messages(jsc_value_new_from_json(ctx, json));
        GObjectPtr<JSCValue> r(jsc_value_function_call(receiver, G_TYPE_INT, 0, G_TYPE_DOUBLE,
                                                       static_cast<double>(channel), JSC_TYPE_VALUE, messages.get(),
                                                       G_TYPE_NONE));
        return TRUE;
    }
    if (name == kEventMessage && g_variant_is_of_type(params, G_VARIANT_TYPE(kEventFormat))) {
        const char* event = nullptr;
        const char* json = nullptr;
        g_variant_get(params, "(&s&s)", &event, &json);
        GObjectPtr<JSCValue> payload(jsc_value_new_from_json(ctx, json));
        GObjectPtr<JSCValue> r(jsc_value_function_call(receiver, G_TYPE_INT, 1, G_TYPE_STRING, event, JSC_TYPE_VALUE,
                                                       payload.get(), G_TYPE_NONE));
        return TRUE;
    }
    return FALSE;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    g_object_set_data(G_OBJECT(page), kReceiverKey, nullptr);
    GObjectPtr<JSCContext> ctx(webkit_frame_get_js_context_for_script_world(frame, world));
    GObjectPtr<JSCValue> native(jsc_value_new_object(ctx.get(), nullptr, nullptr));
    GObjectPtr<JSCValue> call_fn(jsc_value_new_function(ctx.get(), "call", G_CALLBACK(call), page, nullptr, G_TYPE_NONE,
                                                        4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
                                                        JSC_TYPE_VALUE));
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
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
