// Automated tests only: the page's own Anthropic wire may be sent to a stand-in on 127.0.0.1 that
// speaks https with a certificate of the test's own authority, which the web view's network process
// does not know. The stand-in's certificate is fetched once, checked against that authority, and
// allowed for its host alone; nothing else the page reaches is trusted any differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace trellune {

// Allows the certificate that `host`:`port` presents when `ca_file` signed it for that host;
// answers why not otherwise.
std::optional<std::string> allow_test_server_certificate(WebKitWebContext* context, const std::string& host,
                                                         std::uint16_t port, const std::string& ca_file);

}  // namespace trellune
