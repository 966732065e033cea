/*
 * Fetches the update manifest and package over HTTPS and installs a package only after its
 * signature checks. https_get drives one libcurl transfer through Receiver, whose callbacks stop
 * it on an error status, an oversized body or a stall, and hand each accepted chunk to a sink.
 * Updater::check collects the manifest through that sink, reads it with parse_manifest and keeps
 * it only when compare_versions finds it newer. download fills a package buffer the same way, and
 * install verifies the buffer with minisign before unpacking it over the installed tree.
 */
#include "update_client.hpp"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <charconv>
#include <chrono>
#include <sstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "src/common/http_client.hpp"
#include "src/updater/minisign.hpp"
#include "src/updater/package_install.hpp"

namespace trellune {
namespace {

// The limits are 1 MiB for the manifest and 512 MiB for a package; https_get receives one of them
// as its limit.
constexpr uint64_t kManifestLimit = 1u << 20;
constexpr uint64_t kPackageLimit = 512ull << 20;

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Per-transfer state shared by libcurl's two callbacks through their user pointer. After the
// transfer, https_get reads its flags to choose which error to report.
struct Receiver {
    CURL* curl;
    const std::function<void(std::string_view, std::optional<uint64_t>)>& sink;
    uint64_t limit;
    std::chrono::milliseconds stall_limit;
    uint64_t received = 0;
    long status = 0;
    bool too_large = false;
    bool stalled = false;
    // When the last byte came (or the transfer began): curl's own low-speed check averages the
    // speed over its last few seconds, so a stalled download ran on for 5 to 7 s past its limit.
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
    curl_off_t last_count = 0;

    // curl calls this about once a second while nothing arrives, and more often while bytes do.
    static int on_progress(void* self, curl_off_t, curl_off_t now_down, curl_off_t, curl_off_t) {
        auto* r = static_cast<Receiver*>(self);
        const auto now = std::chrono::steady_clock::now();
        // Any change in the byte count restarts the stall clock, so only a full stall_limit with
        // no new byte stops the transfer.
        if (now_down != r->last_count) {
            r->last_count = now_down;
            r->last_byte = now;
            return 0;
        }
        if (now - r->last_byte < r->stall_limit) return 0;
        r->stalled = true;
        // A nonzero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
        return 1;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<Receiver*>(self);
        const size_t n = size * count;
        // The status is read once, at the first chunk. A body with status 300 or more is refused
        // by returning 0, which makes libcurl abort with a write error.
        if (r->status == 0) curl_easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &r->status);
        if (r->status >= 300) return 0;
        curl_off_t length = -1;
        curl_easy_getinfo(r->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        r->received += n;
        // An announced length over the limit fails at the first chunk instead of after the whole
        // body arrives. With the 1 MiB manifest limit, a Content-Length of 2 MiB stops before any
        // byte reaches the sink.
        if (r->received > r->limit || (length > 0 && static_cast<uint64_t>(length) > r->limit)) {
            r->too_large = true;
            return 0;
        }
        r->sink(std::string_view(data, n), length >= 0 ? std::optional<uint64_t>(length) : std::nullopt);
        return n;
    }
};

// One GET over HTTPS, redirects to HTTPS addresses only. The manifest must arrive whole within the
// time-out; the package, which may be large, only may not stall for that long.
std::optional<std::string> https_get(const UpdaterSettings& settings, const std::string& url, bool whole_within_timeout,
                                     uint64_t limit,
                                     const std::function<void(std::string_view, std::optional<uint64_t>)>& sink) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return "could not start an HTTP transfer";
    CURL* c = curl.get();
    char error_buffer[CURL_ERROR_SIZE] = {0};
    Receiver r{c, sink, limit, settings.timeout};
    const long timeout = static_cast<long>(settings.timeout.count());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // HTTPS only, for the first request and for each of up to five redirects.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    // The manifest gets one deadline for the whole transfer. The package is instead bounded by
    // on_progress, and setting NOPROGRESS to 0 is what makes libcurl call it.
    if (whole_within_timeout) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
    } else {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Receiver::on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &r);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    if (!settings.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
    const std::string proxy = proxy_for(url).value_or("");
    // When proxy_for gives no proxy, the empty string turns libcurl's proxy use off explicitly, so
    // proxy environment variables are not consulted.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Receiver::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
    const CURLcode rc = curl_easy_perform(c);
    // A transfer that ended without a body never ran on_body, so the status is read here.
    if (r.status == 0) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    // The flags are tested before rc, because an aborting callback leaves only a generic curl
    // error.
    if (r.too_large) return "the update server sent more than " + std::to_string(limit) + " bytes: " + url;
    if (r.stalled) {
        const auto seconds = std::chrono::duration<double>(settings.timeout).count();
        std::ostringstream text;
        text << "the update server sent nothing for " << seconds << " s: " << url;
        return text.str();
    }
    if (r.status >= 300) return "the update server answered with status " + std::to_string(r.status) + ": " + url;
    if (rc != CURLE_OK) {
        // Uses libcurl's detailed message when it wrote one, stripped of its trailing newlines.
        std::string message = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return message;
    }
    return std::nullopt;
}

// Accepts an optional "v" and exactly three non-negative decimal parts with nothing after them.
// "v1.2.3" gives {1, 2, 3}, while "1.2", "1.2.3-rc" and "1.-2.3" give nothing.
std::optional<std::array<long, 3>> parse_version(std::string_view v) {
    if (v.starts_with('v')) v.remove_prefix(1);
    std::array<long, 3> parts{};
    const char* p = v.data();
    const char* end = v.data() + v.size();
    for (size_t i = 0; i < 3; ++i) {
        auto [next, ec] = std::from_chars(p, end, parts[i]);
        if (ec != std::errc{} || next == p || parts[i] < 0) return std::nullopt;
        p = next;
        if (i < 2) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
    }
    if (p != end) return std::nullopt;
    return parts;
}

}  // namespace

std::string platform_key() {
    utsname u{};
    uname(&u);
    return std::string("linux-") + u.machine;
}

std::optional<int> compare_versions(const std::string& a, const std::string& b) {
    const auto x = parse_version(a), y = parse_version(b);
    if (!x || !y) return std::nullopt;
    // std::array compares part by part, so "1.10.0" is newer than "1.9.9" even though it sorts
    // lower as text.
    return *x < *y ? -1 : *x > *y ? 1 : 0;
}

std::optional<std::string> parse_manifest(const std::string& text, const std::string& platform, UpdateDescription& out) {
    const auto m = nlohmann::json::parse(text, nullptr, false);
    if (!m.is_object()) return "the update manifest is not a JSON object";
    if (!m.contains("version") || !m["version"].is_string()) return "the update manifest has no version";
    out.version = m["version"].get<std::string>();
    if (!parse_version(out.version)) return "the update manifest has an invalid version: " + out.version;
    out.notes = m.contains("notes") && m["notes"].is_string() ? m["notes"].get<std::string>() : "";
    // A missing "platforms" becomes null, which fails the object test below.
    const auto& platforms = m.contains("platforms") ? m["platforms"] : nlohmann::json();
    if (!platforms.is_object() || !platforms.contains(platform) || !platforms[platform].is_object()) {
        return "the update manifest has no package for " + platform;
    }
    const auto& p = platforms[platform];
    if (!p.contains("url") || !p["url"].is_string() || !p.contains("signature") || !p["signature"].is_string()) {
        return "the update manifest's package for " + platform + " needs a url and a signature";
    }
    out.url = p["url"].get<std::string>();
    out.signature = p["signature"].get<std::string>();
    // The package address must itself be https, whatever the manifest's own address was.
    if (!out.url.starts_with("https://")) return "the update package's address is not https: " + out.url;
    return std::nullopt;
}

std::optional<std::string> Updater::validate() const {
    if (!minisign_key_valid(settings_.config.pubkey)) return "the updater's public key is not a minisign public key";
    return std::nullopt;
}

std::optional<std::string> Updater::check(std::optional<UpdateDescription>& found) const {
    std::string text;
    auto sink = [&](std::string_view bytes, std::optional<uint64_t>) { text.append(bytes); };
    if (auto err = https_get(settings_, settings_.config.endpoint, true, kManifestLimit, sink)) return err;
    UpdateDescription update;
    if (auto err = parse_manifest(text, platform_key(), update)) return err;
    const auto order = compare_versions(update.version, settings_.current_version);
    // found changes only after the manifest was fetched and parsed, so a failed check leaves the
    // caller's value as it was. A manifest that is not newer, or a current version that does not
    // parse, leaves found empty; "1.3.0" against "1.2.9" fills it.
    found.reset();
    if (order && *order > 0) found = std::move(update);
    return std::nullopt;
}

std::optional<std::string> Updater::download(const UpdateDescription& update, const ChunkReport& report,
                                             std::string& package) const {
    package.clear();
    // package was emptied first, so the buffer holds only this transfer's bytes.
    auto sink = [&](std::string_view bytes, std::optional<uint64_t> total) {
        package.append(bytes);
        report(bytes.size(), total);
    };
    return https_get(settings_, update.url, false, kPackageLimit, sink);
}

std::optional<std::string> Updater::install(const UpdateDescription& update, const std::string& package) const {
    if (!settings_.tree) return "the application is not installed: updates replace an installed tree (make install)";
    // The signature covers the whole package and is checked before install_package sees any of it.
    if (auto err = minisign_verify(package, update.signature, settings_.config.pubkey)) return err;
    return install_package(package, *settings_.tree);
}

}  // namespace trellune
