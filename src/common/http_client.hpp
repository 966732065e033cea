// The HTTP client: one libcurl transfer per call, with the product's user agent, connect/read/total
// time-outs, the system's certificate store, no proxy for this computer's own addresses, and
// redirects followed only within the origin the call was sent to, so the key in "Authorization"
// never reaches another host. The request proxy streams provider answers through it; the updater
// takes its choice of proxy.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellune {

struct ClientSettings {
    std::string user_agent;  // "{product}/{version}"
    std::chrono::milliseconds connect_timeout{15'000};
    std::chrono::milliseconds read_timeout{300'000};   // longest wait for the next piece of the answer
    std::chrono::milliseconds total_timeout{900'000};  // sending to the end of the body
    std::string ca_file;  // empty: the system's store; tests hand over their own authority
};

// The proxy URL for a request URL, or nullopt to go direct: https only, never for loopback hosts;
// the environment's HTTPS_PROXY/ALL_PROXY with NO_PROXY, else the desktop's proxy settings.
std::optional<std::string> proxy_for(std::string_view url);

// Whether a redirect to `target` is followed, given the URLs visited so far (the first is the one
// the call was sent to): same scheme, host and port as the first, and at most three visited.
bool same_origin_redirect(std::string_view target, const std::vector<std::string>& visited);

struct HttpRequest {
    std::string method;  // "POST" or anything else for GET
    std::string url;
    std::string bearer;  // the key; sent as "Authorization: Bearer …", never logged
    std::optional<std::string> body;
};

// What the answer is handed to, on the transfer's thread. `data` answers false to stop the transfer.
struct HttpSink {
    std::function<void(int status)> head;
    std::function<bool(std::string_view bytes)> data;
};

enum class HttpFailureCode { Timeout, Offline, Refused, Other, Cancelled, Stopped };

struct HttpFailure {
    HttpFailureCode code;
    std::string message;  // the client's own description; may name the URL, never the key
};

// Sends the request and streams its answer; nullopt when the body ended normally.
std::optional<HttpFailure> http_send(const ClientSettings& settings, const HttpRequest& request, const HttpSink& sink,
                                     const std::atomic<bool>& cancelled);

}  // namespace trellune
