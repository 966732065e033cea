// The parts of an absolute URL as libcurl's URL parser reads them, with the host in lower case, and
// the resolution of a redirect's Location against the URL it answered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trellune {

struct UrlParts {
    std::string scheme;  // lower case
    std::string user;
    bool has_password = false;
    std::string host;  // lower case; an IPv6 address in brackets
    std::string port;  // as written; empty when the URL names none
    std::string path;  // "/" at least
    bool has_query = false;
    bool has_fragment = false;
};

std::optional<UrlParts> parse_url(std::string_view text);

// The scheme's known default port ("80", "443", "21"), or empty.
std::string default_port(std::string_view scheme);

// True exactly for "localhost", "127.0.0.1" and "[::1]" (the URL's host text, brackets included).
bool is_loopback_host(std::string_view host);

// The absolute URL that `location` names when it comes in an answer from `base`.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location);

}  // namespace trellune
