// Answers to bridge calls, whichever way they came: an ipc:// request, a message from our extension
// in the web process, or a frame on a page link; and the one way a scheme request is finished.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "src/common/glib_ptr.hpp"
#include "src/common/reply.hpp"

namespace trellune {

class PageLink;

// Answers one bridge call, which came as an ipc:// request, as a message from our extension in the
// web process, or on its page link. Move-only; used exactly once, on the main thread unless the
// call came on a page link.
class Responder {
public:
    explicit Responder(WebKitURISchemeRequest* request);
    explicit Responder(WebKitUserMessage* message);
    Responder(std::shared_ptr<PageLink> link, uint64_t seq);
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept = default;
    void send(const Reply& reply);
    // A refusal before any command ran: its HTTP status (on the ipc:// path) and its text.
    void fail(int status, const std::string& text);

private:
    GObjectPtr<WebKitURISchemeRequest> request_;
    GObjectPtr<WebKitUserMessage> message_;
    std::shared_ptr<PageLink> link_;
    uint64_t seq_ = 0;
};

// Finishes a scheme request with a status, content type, extra headers and body. Main thread only.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace trellune
