/*
 * Checks the component settings that switch the updater and the support prompt on, and builds the
 * test-only override of them. Values read from the JSON are first trimmed by trim_unicode_space,
 * which walks the UTF-8 with code_point and is_space. check_updater and check_support each accept
 * one exact shape and return nothing for anything else. test_settings copies a file's entries over
 * the given settings and keeps its anthropicBaseUrl only when local_base_url accepts it.
 */
#include "settings_checks.hpp"

#include <charconv>
#include <vector>

#include "src/common/file_read.hpp"
#include "src/common/url_parts.hpp"

namespace trellune {
namespace {

// One code point of UTF-8 text at `pos` and its length in bytes; a broken sequence is one unknown
// character of one byte, which is neither white space nor a control character.
std::pair<char32_t, size_t> code_point(std::string_view s, size_t pos) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(pos);
    if (c < 0x80) return {c, 1};
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || pos + len > s.size()) return {0xFFFD, 1};
    // 0x7F >> len keeps the lead byte's payload bits. For "é" (C3 A9), cp starts at 0xC3 & 0x1F =
    // 0x03 and the loop makes (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = c & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((b(pos + i) & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b(pos + i) & 0x3F);
    }
    return {cp, len};
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string trimmed_string(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? trim_unicode_space(it->get<std::string>()) : std::string();
}

const nlohmann::json* object_entry(const nlohmann::json& plugins, const char* name) {
    if (!plugins.is_object()) return nullptr;
    const auto it = plugins.find(name);
    return it != plugins.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
    // A white-space code point is stored with length 0, so the two scans below skip it by length
    // alone. An unknown byte keeps length 1 and is never trimmed.
    std::vector<std::pair<size_t, size_t>> points;  // (start, length) of each code point
    for (size_t pos = 0; pos < text.size();) {
        const auto [cp, len] = code_point(text, pos);
        points.emplace_back(pos, is_space(cp) ? 0 : len);
        pos += len;
    }
    size_t first = 0, last = points.size();
    while (first < last && points[first].second == 0) ++first;
    while (last > first && points[last - 1].second == 0) --last;
    if (first == last) return {};
    const size_t begin = points[first].first;
    // Example: a no-break space, "ab", then a space give points (0,0), (2,1), (3,1), (4,0). first
    // is 1 and last is 3, so the result is bytes 2 to 4, "ab". Text that is all white space
    // already returned empty above.
    const size_t end = points[last - 1].first + points[last - 1].second;
    return std::string(text.substr(begin, end - begin));
}

std::optional<UpdaterConfig> check_updater(const nlohmann::json& plugins) {
    const nlohmann::json* updater = object_entry(plugins, "updater");
    if (!updater) return std::nullopt;
    const std::string pubkey = trimmed_string(*updater, "pubkey");
    const auto endpoints = updater->find("endpoints");
    if (endpoints == updater->end() || !endpoints->is_array()) return std::nullopt;
    std::vector<std::string> usable;
    // Non-string and blank entries are dropped, and exactly one usable address must remain, so two
    // addresses leave the updater off rather than picking one.
    for (const auto& e : *endpoints) {
        if (!e.is_string()) continue;
        std::string t = trim_unicode_space(e.get<std::string>());
        if (!t.empty()) usable.push_back(std::move(t));
    }
    if (usable.size() != 1 || pubkey.empty()) return std::nullopt;
    const std::string& endpoint = usable.front();
    constexpr std::string_view scheme = "https://";
    if (!endpoint.starts_with(scheme)) return std::nullopt;
    const std::string_view rest = std::string_view(endpoint).substr(scheme.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    if (rest.substr(0, slash).find_first_of("#:?@") != std::string_view::npos) return std::nullopt;
    if (rest.substr(slash + 1) != "updates/trellune/latest.json") return std::nullopt;
    return UpdaterConfig{endpoint, pubkey};
}

std::optional<SupportConfig> check_support(const nlohmann::json& plugins, const EnvLookup& env) {
    const nlohmann::json* family = object_entry(plugins, "family");
    if (!family) return std::nullopt;
    const std::string url = trimmed_string(*family, "supportUrl");
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return std::nullopt;
    const std::string_view rest = std::string_view(url).substr(scheme.size());
    // The host runs to the first "#", "/" or "?". An "@" in it or a leading ":" rejects the URL.
    const std::string_view host = rest.substr(0, rest.find_first_of("#/?"));
    if (host.empty() || host.find('@') != std::string_view::npos || host.front() == ':') return std::nullopt;
    for (size_t pos = 0; pos < url.size();) {
        const auto [cp, len] = code_point(url, pos);
        if (is_space(cp) || is_control(cp)) return std::nullopt;
        pos += len;
    }
    const char* home = env("HOME");
    if (!home || !*home) return std::nullopt;
    // The data folder by the XDG rules: an absolute XDG_DATA_HOME, else the home folder's .local/share.
    const char* data = env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored: with XDG_DATA_HOME=data and HOME=/home/u, the folder is
    // /home/u/.local/share/app.quon.family.
    const std::filesystem::path base =
        data && *data == '/' ? std::filesystem::path(data) : std::filesystem::path(home) / ".local" / "share";
    return SupportConfig{url, (base / "app.quon.family").lexically_normal()};
}

std::optional<LocalBase> local_base_url(std::string_view text) {
    const auto parts = parse_url(text);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host != "127.0.0.1" ||
        !parts->user.empty() || parts->has_password || parts->has_query || parts->has_fragment) {
        return std::nullopt;
    }
    const std::string port_text = parts->port.empty() ? default_port(parts->scheme) : parts->port;
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The whole text must be a number from 1 to 65535, so a returned base always has a usable
    // port. When no port is written, the scheme's default text from default_port is checked
    // instead.
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || port == 0 || port > 65535) return std::nullopt;
    LocalBase base;
    // The origin names the port only as written. Trailing slashes are dropped from the path, so a
    // path "/v1/" gives the url origin + "/v1".
    base.origin = parts->scheme + "://127.0.0.1" + (parts->port.empty() ? "" : ":" + parts->port);
    std::string path = parts->path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    base.url = base.origin + path;
    base.tls = parts->scheme == "https";
    base.port = static_cast<std::uint16_t>(port);
    return base;
}

std::optional<TestSettings> test_settings(const nlohmann::json& plugins, bool automation, const EnvLookup& env) {
    if (!automation) return std::nullopt;
    const char* file = env("TRELLUNE_TEST_SETTINGS");
    if (!file || !*file) return std::nullopt;
    // Text that is not JSON parses to a discarded value, which the object test below rejects.
    const nlohmann::json given = nlohmann::json::parse(read_file_or_empty(file), nullptr, false);
    if (!given.is_object()) return std::nullopt;
    TestSettings out{plugins, {}};
    for (const char* name : {"updater", "family"}) {
        // A present entry replaces the given one whole, whatever its type; other keys in the file
        // are not copied.
        if (given.contains(name)) out.plugins[name] = given[name];
    }
    if (given.contains("updaterCa") && given["updaterCa"].is_string()) out.updater_ca = given["updaterCa"];
    if (given.contains("assistantCa") && given["assistantCa"].is_string()) out.assistant_ca = given["assistantCa"];
    if (given.contains("anthropicBaseUrl") && given["anthropicBaseUrl"].is_string()) {
        out.anthropic_base = local_base_url(given["anthropicBaseUrl"].get<std::string>());
    }
    return out;
}

}  // namespace trellune
