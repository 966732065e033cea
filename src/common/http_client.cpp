/*
 * Sends one HTTP request through libcurl and streams the answer to an HttpSink, following
 * redirects by hand, one transfer per hop. On each hop, http_send builds a fresh easy handle,
 * chooses a proxy with proxy_for (environment variables first, then GIO's resolver) and points
 * curl's header, body and progress callbacks at a Transfer on its stack. on_header tracks each
 * response head's status and Location. At the head's blank line it decides whether a same-origin
 * redirect is followed; if not, it reports the status to the sink. on_body forwards bytes unless a
 * redirect is being followed, and on_progress enforces cancellation and the idle read timeout.
 * After curl_easy_perform, the flags those callbacks set decide the failure. A followed redirect
 * loops with its URL appended to visited.
 */
#include "http_client.hpp"

#include <curl/curl.h>
#include <gio/gio.h>

#include <cstdlib>
#include <memory>

#include "src/common/glib_ptr.hpp"
#include "src/common/url_parts.hpp"

namespace trellune {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The lower-case name is checked first, and an empty value counts as unset, so an empty
// https_proxy falls through to HTTPS_PROXY.
std::string env(const char* upper, const char* lower) {
    for (const char* name : {lower, upper}) {
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return "";
}

// NO_PROXY: "*" or a comma-separated list of host names (a leading "." optional), matched as the
// host itself or any of its sub-domains.
bool excluded_by_no_proxy(const std::string& host) {
    // Example: NO_PROXY=" .example.com, other" gives the entries "example.com" and "other", so
    // "api.example.com" is excluded but "badexample.com" is not. The host arrives already
    // lower-cased by parse_url.
    const std::string list = env("NO_PROXY", "no_proxy");
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        // Advanced before any continue, so empty entries such as ",," or a trailing comma still
        // move on and the loop ends once start passes the end.
        start = end + 1;
        while (!entry.empty() && entry.front() == ' ') entry.erase(0, 1);
        while (!entry.empty() && entry.back() == ' ') entry.pop_back();
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (entry.front() == '.') entry.erase(0, 1);
        for (auto& c : entry) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (host == entry || (host.size() > entry.size() && host.ends_with("." + entry))) return true;
    }
    return false;
}

// GIO's lookup errors are freed and dropped, and a null list means going direct.
std::optional<std::string> desktop_proxy(std::string_view url) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (!resolver) return std::nullopt;
    GError* raw = nullptr;
    const std::string owned(url);
    gchar** proxies = g_proxy_resolver_lookup(resolver, owned.c_str(), nullptr, &raw);
    GErrorPtr error(raw);
    if (!proxies) return std::nullopt;
    std::optional<std::string> out;
    for (gchar** p = proxies; *p && !out; ++p) {
        std::string proxy = *p;
        if (proxy == "direct://") break;
        // GIO names a SOCKS proxy of unknown version "socks://"; curl needs the version.
        if (proxy.starts_with("socks://")) proxy = "socks5h://" + proxy.substr(8);
        out = proxy;
    }
    g_strfreev(proxies);
    return out;
}

// Failures to reach or trust the server, certificate failures included, count as Offline; any code
// not listed becomes Other.
HttpFailureCode classify(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HttpFailureCode::Timeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_PROXY: return HttpFailureCode::Offline;
        case CURLE_TOO_MANY_REDIRECTS: return HttpFailureCode::Refused;
        default: return HttpFailureCode::Other;
    }
}

// One transfer's state, reached from curl's callbacks.
struct Transfer {
    const ClientSettings& settings;
    const HttpSink& sink;
    const std::atomic<bool>& cancelled;
    // http_send's list, shared across hops; its last entry is this hop's URL.
    const std::vector<std::string>& visited;
    std::string url;
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_down = 0, last_up = 0;
    bool read_timed_out = false;
    bool stopped_by_sink = false;
    int status = 0;
    std::string location;
    std::optional<std::string> follow;  // the redirect taken instead of this answer
    bool head_sent = false;

    // curl calls this once per header line, terminator included, for every head on the hop,
    // interim and proxy ones too; returning the full size keeps the transfer going.
    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        t->last_activity = Clock::now();
        if (line.starts_with("HTTP/")) {
            const size_t space = line.find(' ');
            // Example: "HTTP/1.1 301 Moved" and "HTTP/2 301" both give 301; a status line with no
            // space gives 0.
            t->status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
            // A new head starts, so a Location from an earlier head cannot carry into this one.
            t->location.clear();
        } else if (line.size() > 9 && (line[0] == 'L' || line[0] == 'l') &&
                   g_ascii_strncasecmp(line.data(), "location:", 9) == 0) {
            std::string_view v = line.substr(9);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
            t->location = v;
        } else if (line == "\r\n" || line == "\n") {
            // Covers 1xx answers and a status that failed to parse, which stays 0; neither reaches
            // the sink.
            if (t->status < 200) return size * count;  // an interim answer; the final one follows
            if (t->status >= 300 && t->status < 400 && !t->location.empty()) {
                if (auto target = resolve_location(t->url, t->location); target && same_origin_redirect(*target, t->visited)) {
                    t->follow = *target;
                    return size * count;
                }
            }
            t->head_sent = true;
            if (t->sink.head) t->sink.head(t->status);
        }
        return size * count;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        t->last_activity = Clock::now();
        // The followed redirect's own body is read and discarded, so the sink sees only the final
        // answer.
        if (t->follow) return size * count;  // the body of a redirect that is followed
        if (t->sink.data && !t->sink.data(std::string_view(data, size * count))) {
            t->stopped_by_sink = true;
            // Returning less than given makes curl abort with a write error. The flag lets
            // http_send report Stopped instead of that error.
            return 0;
        }
        return size * count;
    }

    // A nonzero return aborts the transfer. Any change in the byte counts, or a header or body
    // arriving, resets the idle clock. With read_timeout 300 000 ms, more than 300 s without
    // either ends the transfer as timed out.
    static int on_progress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* t = static_cast<Transfer*>(self);
        if (t->cancelled.load()) return 1;
        const auto now = Clock::now();
        if (down != t->last_down || up != t->last_up) {
            t->last_down = down;
            t->last_up = up;
            t->last_activity = now;
        } else if (now - t->last_activity > t->settings.read_timeout) {
            t->read_timed_out = true;
            return 1;
        }
        return 0;
    }
};

}  // namespace

std::optional<std::string> proxy_for(std::string_view url) {
    auto parts = parse_url(url);
    // Only https requests get a proxy; plain http always goes direct.
    if (!parts || parts->scheme != "https") return std::nullopt;
    if (parts->host.empty() || is_loopback_host(parts->host)) return std::nullopt;
    const std::string from_env = [] {
        std::string p = env("HTTPS_PROXY", "https_proxy");
        return p.empty() ? env("ALL_PROXY", "all_proxy") : p;
    }();
    if (!from_env.empty()) {
        // NO_PROXY applies only to the environment's proxy; desktop settings carry their own
        // exclusions.
        if (excluded_by_no_proxy(parts->host)) return std::nullopt;
        return from_env;
    }
    return desktop_proxy(url);
}

bool same_origin_redirect(std::string_view target, const std::vector<std::string>& visited) {
    // visited starts with one URL, so the first three redirects are followed, and a fourth is
    // refused with four URLs visited.
    if (visited.empty() || visited.size() > 3) return false;
    auto a = parse_url(visited.front());
    auto b = parse_url(target);
    if (!a || !b) return false;
    auto port = [](const UrlParts& p) { return p.port.empty() ? default_port(p.scheme) : p.port; };
    return a->scheme == b->scheme && a->host == b->host && port(*a) == port(*b);
}

std::optional<HttpFailure> http_send(const ClientSettings& settings, const HttpRequest& request, const HttpSink& sink,
                                     const std::atomic<bool>& cancelled) {
    std::vector<std::string> visited{request.url};
    // Any method other than "POST" is sent as GET.
    std::string method = request.method == "POST" ? "POST" : "GET";
    // Fixed once, so total_timeout covers every hop together.
    const auto started = Clock::now();
    for (;;) {
        // A new handle per hop means no option set for an earlier hop carries over.
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl) return HttpFailure{HttpFailureCode::Other, "could not start an HTTP transfer"};
        CURL* c = curl.get();
        Transfer t{settings, sink, cancelled, visited, visited.back()};
        char error_buffer[CURL_ERROR_SIZE] = {0};
        std::unique_ptr<curl_slist, SlistDeleter> headers;
        // The list must outlive curl_easy_perform; it is freed when this hop's scope ends.
        auto add_header = [&](const std::string& h) { headers.reset(curl_slist_append(headers.release(), h.c_str())); };
        add_header("Authorization: Bearer " + request.bearer);
        add_header(method == "POST" ? "Accept: text/event-stream, application/json" : "Accept: application/json");
        // An empty value removes the "Expect: 100-continue" curl adds to larger POST bodies, which
        // avoids a wait before the body is sent.
        add_header("Expect:");
        if (method == "POST" && request.body) add_header("Content-Type: application/json");

        // Example: total 900 000 ms with 1 200 ms spent on the first hop leaves 898 800 ms for the
        // second; nothing left means Timeout before sending.
        const auto remaining = settings.total_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        if (remaining.count() <= 0) return HttpFailure{HttpFailureCode::Timeout, "the request timed out"};
        curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        // Redirects go through on_header and this loop, so the origin rule and the header rebuild
        // apply to each hop.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        // Keeps curl from using signals for its timeouts, which would not work with several
        // transfers on different threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
        // An empty string offers every encoding curl supports, and curl decodes the body before
        // on_body sees it.
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        // A proxy's answer to CONNECT would otherwise reach on_header as a status line and head of
        // its own.
        curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!settings.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
        // An explicit empty proxy keeps curl from reading the environment on its own.
        const std::string proxy = proxy_for(t.url).value_or("");
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
        if (method == "POST") {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            // COPYPOSTFIELDS makes curl keep its own copy, so the temporary empty string for a
            // POST without a body need not outlive this block. The size is set first so that copy
            // takes exactly that many bytes.
            const std::string& body = request.body ? *request.body : std::string();
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
        } else {
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        // The transfer-info callback is called only with progress turned on.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

        // Blocks this thread; every callback above runs on it.
        const CURLcode rc = curl_easy_perform(c);
        // Each of these three cases makes a callback abort the transfer, so they are checked
        // before rc, which would otherwise report a generic abort or write error.
        if (cancelled.load()) return HttpFailure{HttpFailureCode::Cancelled, "cancelled"};
        if (t.stopped_by_sink) return HttpFailure{HttpFailureCode::Stopped, "stopped"};
        if (t.read_timed_out) return HttpFailure{HttpFailureCode::Timeout, "no data received for too long"};
        if (rc != CURLE_OK) {
            std::string message = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
            while (!message.empty() && message.back() == '\n') message.pop_back();
            return HttpFailure{classify(rc), message};
        }
        // An error status is not a failure here: the sink received it through head.
        if (!t.follow) return std::nullopt;
        visited.push_back(*t.follow);
        // As browsers do: 303, and 301/302 after a POST, continue as GET without the body.
        if (t.status == 303 || ((t.status == 301 || t.status == 302) && method == "POST")) method = "GET";
    }
}

}  // namespace trellune
