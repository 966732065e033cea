/*
 * Loads the provider table from the compiled-in JSON once and decides which base URL a call to a
 * provider may use. A named row accepts only an exact byte match against one of its listed URLs.
 * The "custom" row sends the URL to resolve_custom, which parses it, limits its scheme, host and
 * parts, and rebuilds a canonical form that must equal the input. Refusals come back as
 * ProviderError texts.
 */
#include "providers.hpp"

#include <curl/curl.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "src/common/url_parts.hpp"

namespace trellune {

extern const char* const kProvidersJson;  // generated from config/providers.json

const std::vector<ProviderRow>& provider_table() {
    // The table is parsed on the first call only. If "providers", "name" or "baseUrls" is missing,
    // at() throws from that call. Rows keep the order of the JSON array.
    static const std::vector<ProviderRow> table = [] {
        std::vector<ProviderRow> rows;
        const auto data = nlohmann::json::parse(kProvidersJson);
        for (const auto& p : data.at("providers")) {
            rows.push_back({p.at("name").get<std::string>(), p.at("baseUrls").get<std::vector<std::string>>()});
        }
        return rows;
    }();
    return table;
}

std::string_view trim_trailing_slash(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

namespace {

std::string_view trim_unicode_space(std::string_view s) {
    // ASCII white space plus the UTF-8 forms of the other Unicode spaces (NBSP, the U+2000 block, ideographic…).
    auto space_at_start = [](std::string_view t) -> size_t {
        if (t.empty()) return 0;
        unsigned char c = static_cast<unsigned char>(t[0]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        static const char* const kMulti[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                              "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
        for (const char* m : kMulti) {
            if (t.starts_with(m)) return std::string_view(m).size();
        }
        if (t.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(t[1]) == 0x80 &&
            static_cast<unsigned char>(t[2]) >= 0x80 && static_cast<unsigned char>(t[2]) <= 0x8A) {
            return 3;  // U+2000–U+200A
        }
        return 0;
    };
    // Tries the last one, two and three bytes and accepts a length only when a space of exactly
    // that length starts there, so the final byte of a longer sequence is never taken alone.
    auto space_at_end = [&](std::string_view t) -> size_t {
        for (size_t n = 1; n <= 3 && n <= t.size(); ++n) {
            if (space_at_start(t.substr(t.size() - n)) == n) return n;
        }
        return 0;
    };
    while (size_t n = space_at_start(s)) s.remove_prefix(n);
    while (size_t n = space_at_end(s)) s.remove_suffix(n);
    return s;
}

std::variant<std::string, ProviderError> resolve_custom(std::string_view base) {
    const ProviderError invalid{"invalid URL"};
    // Spaces are trimmed only for parsing. The comparison below uses the untrimmed base, so
    // surrounding spaces lead to a refusal.
    auto parts = parse_url(trim_unicode_space(base));
    if (!parts) return invalid;
    if (!parts->user.empty() || parts->has_password || parts->has_query || parts->has_fragment || parts->host.empty()) {
        return invalid;
    }
    if (parts->scheme == "http") {
        if (!is_loopback_host(parts->host)) return ProviderError{"http:// is allowed only for this computer"};
    } else if (parts->scheme != "https") {
        return invalid;
    }
    std::string rebuilt = parts->scheme + "://" + parts->host;
    if (!parts->port.empty() && parts->port != default_port(parts->scheme)) rebuilt += ":" + parts->port;
    rebuilt += trim_trailing_slash(parts->path);
    // The input must already be canonical. A trailing slash, an explicit default port or
    // surrounding spaces rebuild to different text, and such input is refused, not rewritten.
    if (rebuilt != base) return ProviderError{"base URL not allowed: " + std::string(base)};
    return rebuilt;
}

}  // namespace

std::variant<std::string, ProviderError> resolve_provider(std::string_view provider, std::string_view base) {
    for (const ProviderRow& row : provider_table()) {
        if (row.name != provider) continue;
        // Only the first row with a matching name is used.
        if (row.name == "custom") return resolve_custom(base);
        for (const std::string& allowed : row.base_urls) {
            if (allowed == base) return allowed;
        }
        return ProviderError{"base URL not allowed for " + std::string(provider) + ": " + std::string(base)};
    }
    return ProviderError{"not a provider of this wire: " + std::string(provider)};
}

}  // namespace trellune
