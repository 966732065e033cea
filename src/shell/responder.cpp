// Answers to bridge calls: JSON or raw bytes, inline or as a memory file when they are large, over
// whichever way the call came.
#include "src/shell/responder.hpp"

#include <string_view>
#include <variant>

#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>

#include "src/common/shared_bytes.hpp"
#include "src/shell/page_frames.hpp"
#include "src/shell/page_link.hpp"
#include "src/shell/page_messages.hpp"
#include "src/shell/shell_text.hpp"

namespace trellune {
namespace {

using shell_text::app_origin;

// The answer to a call from our extension: the JSON text, or raw bytes inline or as a memory file
// (added to `fds`) when they are large.
GVariant* answer_params(bool ok, const std::string& json, std::string_view bytes, bool raw, GObjectPtr<GUnixFDList>& fds) {
    // handle is the answer's descriptor index; it stays -1 when any bytes go inline.
    gint32 handle = -1;
    GVariant* inline_bytes = nullptr;
    // Only raw bytes at or above kSharedBytesThreshold go in a memory file. JSON answers always
    // carry an empty byte array, whatever bytes were passed.
    if (raw && bytes.size() >= kSharedBytesThreshold) {
        auto shared = SharedBytes::create(bytes, false);
        // If the memory file can't be made, the answer becomes a failure carrying the error text
        // as a JSON string. The nested call passes raw false, so it cannot recurse again.
        if (auto* err = std::get_if<std::string>(&shared)) return answer_params(false, Json(*err).dump(), {}, false, fds);
        fds.reset(g_unix_fd_list_new());
        // The fd list duplicates the descriptor, so the SharedBytes may close its own copy when it
        // goes. In a fresh list the appended descriptor gets index 0.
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
    // The reply carries the call message's name and the descriptor list, which is null for inline
    // answers.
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
    // If the answer can't be encoded, a failure carrying the encoding error goes out under the
    // same seq, so the page's call still ends. If that frame fails too, nothing is sent.
    GObjectPtr<GUnixFDList> none;
    auto failed = encode_frame(FrameKind::Answer, seq,
                               answer_params(false, Json(std::get<std::string>(frame)).dump(), {}, false, none), nullptr);
    if (auto* out = std::get_if<OutFrame>(&failed)) link.send(std::move(*out));
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const std::vector<std::pair<std::string, std::string>>& headers) {
    auto holder = std::make_unique<std::string>(std::move(body));
    const gsize size = holder->size();
    // The body moves into a heap string owned by the GBytes, whose free function deletes it when
    // the last reference goes. The holder is released only after that hand-over, so the string is
    // freed exactly once.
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
    // Append, not replace, so a header given twice is sent twice.
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Each constructor sets one path. send and fail check them in the order link, message, request.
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
        // Raw bytes go out only for a successful reply; a failed raw reply sends its JSON value.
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
        // A failed reply answers with status 400.
        finish_request(request_.get(), reply.ok ? 200 : 400, "application/json", reply.value.dump(-1, ' ', false,
                       Json::error_handler_t::replace), cors);
    }
    request_.reset();
}

}  // namespace trellune
