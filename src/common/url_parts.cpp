/*
 * Wraps libcurl's URL API. parse_url sets a whole URL on a fresh handle and reads each part back,
 * lower-casing scheme and host, and resolve_location sets the Location over the base so curl
 * resolves it relative to that base. Each call owns its handle through UrlHandle, and part copies
 * curl's allocated strings and frees them.
 */
#include "url_parts.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace trellune {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of the URL, or nullopt when the URL has none.
std::optional<std::string> part(CURLU* u, CURLUPart which) {
    char* text = nullptr;
    // A part the URL lacks, such as a port never written, fails here and becomes nullopt, which
    // callers map to their defaults.
    if (curl_url_get(u, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

std::string lower(std::string s) {
    // ASCII only and independent of the locale: 'A' (65) plus 32 gives 'a' (97).
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return s;
}

}  // namespace

// Plain text match, so other 127.x addresses are not counted.
bool is_loopback_host(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

std::optional<UrlParts> parse_url(std::string_view text) {
    UrlHandle u(curl_url());
    const std::string owned(text);
    if (owned.find('\0') != std::string::npos) return std::nullopt;
    // CURLU_NON_SUPPORT_SCHEME lets schemes this curl build cannot fetch still be parsed.
    if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    UrlParts p;
    p.scheme = lower(part(u.get(), CURLUPART_SCHEME).value_or(""));
    p.user = part(u.get(), CURLUPART_USER).value_or("");
    p.has_password = part(u.get(), CURLUPART_PASSWORD).has_value();
    p.host = lower(part(u.get(), CURLUPART_HOST).value_or(""));
    p.port = part(u.get(), CURLUPART_PORT).value_or("");
    p.path = part(u.get(), CURLUPART_PATH).value_or("/");
    p.has_query = part(u.get(), CURLUPART_QUERY).has_value();
    p.has_fragment = part(u.get(), CURLUPART_FRAGMENT).has_value();
    if (p.scheme.empty()) return std::nullopt;
    return p;
}

std::string default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return "";
}

std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
    UrlHandle u(curl_url());
    if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    return part(u.get(), CURLUPART_URL);
}

}  // namespace trellune
