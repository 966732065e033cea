// Bridge calls coming in: ipc:// requests, messages from our extension and frames on page links.
// Bodies are read (large ones off the main thread), bodies sent in parts are joined, and calls are
// dispatched in the order they arrived.
#include "src/shell/shell.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <variant>

#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include "src/common/shared_bytes.hpp"
#include "src/shell/page_frames.hpp"
#include "src/shell/page_link.hpp"
#include "src/shell/page_messages.hpp"
#include "src/shell/shell_text.hpp"
#include "src/shell/shell_window.hpp"

namespace trellune {

using shell_text::app_origin;
using shell_text::starts_with;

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

// The one refusal of a call from any page but ours.
constexpr const char* kForeignPage = "calls are accepted only from the application's own page in the window \"main\"";

bool shows_own_page(const char* uri) { return uri && starts_with(uri, "app://localhost/"); }

}  // namespace

void Shell::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self) { static_cast<Shell*>(self)->serve_ipc(request); }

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

}  // namespace trellune
