// One provider call streamed to the page as events: "head" once the answer's head is in, "data" per
// network frame with the text complete so far, then "end" — or one "error" with its code instead.
// Nothing follows a cancel; no answer may make the page hold more than 32 MiB.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/ai/ai_state.hpp"
#include "src/common/http_client.hpp"

namespace trellune {

using AiEvent = nlohmann::ordered_json;
using AiEventSink = std::function<void(AiEvent)>;

inline constexpr std::uint64_t kMaxAnswerBytes = 33'554'432;

struct StreamCall {
    std::string method;
    std::string url;
    std::string key;
    std::optional<std::string> body;
};

// The client settings of a provider call in this build: the defaults, with the product's user agent.
ClientSettings ai_http_client(std::string_view product, std::string_view version);

AiEvent ai_error_event(std::string_view code, std::string_view message);

void ai_stream(const ClientSettings& settings, const StreamCall& call, const AiEventSink& emit,
               const RunningRequest& running);

// True when the text may stand in a header value: no control character (CR, LF, NUL, tab, DEL…).
bool is_header_safe(std::string_view text);

}  // namespace trellune
