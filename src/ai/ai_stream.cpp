/*
 * Streams one provider call to an event sink, adding only UTF-8 decoding and a size cap.
 * `ai_stream` gives `http_send` a sink whose head callback emits the status and whose data
 * callback counts bytes and emits decoded text. Once the transfer returns, exactly one closing
 * outcome follows: nothing if cancelled, an error if the answer was too large or the transfer
 * failed, otherwise any remaining decoded text and then "end".
 */
#include "ai_stream.hpp"

#include "src/ai/utf8_stream.hpp"

namespace trellune {

ClientSettings ai_http_client(std::string_view product, std::string_view version) {
    ClientSettings s;
    // The user agent reads "<product>/<version>", e.g. "Trellune/1.2.3"; every other setting keeps
    // its default.
    s.user_agent = std::string(product) + "/" + std::string(version);
    return s;
}

AiEvent ai_error_event(std::string_view code, std::string_view message) {
    AiEvent e;
    e["kind"] = "error";
    e["error"] = code;
    e["message"] = message;
    return e;
}

bool is_header_safe(std::string_view text) {
    for (unsigned char c : text) {
        // Rejects bytes 0x00–0x1F and 0x7F; bytes from 0x80 up pass, so UTF-8 text is allowed.
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

void ai_stream(const ClientSettings& settings, const StreamCall& call, const AiEventSink& emit,
               const RunningRequest& running) {
    if (!is_header_safe(call.key)) {
        emit(ai_error_event("other", "The key is not a valid header value."));
        return;
    }
    Utf8Stream decoder;
    std::uint64_t total = 0;
    bool too_large = false;
    HttpSink sink;
    sink.head = [&](int status) {
        AiEvent e;
        e["kind"] = "head";
        e["status"] = status;
        emit(std::move(e));
    };
    sink.data = [&](std::string_view bytes) {
        total += bytes.size();
        // `total` counts every byte received. Exactly 32 MiB passes; the frame that crosses it
        // returns false to stop the transfer, and its bytes are not decoded.
        if (total > kMaxAnswerBytes) {
            too_large = true;
            return false;
        }
        std::string text = decoder.feed(bytes);
        // A frame whose decoded text is empty sends no event.
        if (!text.empty()) {
            AiEvent e;
            e["kind"] = "data";
            e["text"] = std::move(text);
            emit(std::move(e));
        }
        return true;
    };
    const HttpRequest request{call.method, call.url, call.key, call.body};
    const auto failure = http_send(settings, request, sink, running.cancelled);
    // Checked first, so a cancelled call emits nothing more, even if it also ran too large or
    // failed.
    if (running.cancelled.load()) return;
    if (too_large) {
        emit(ai_error_event("other", "The response is too large."));
        return;
    }
    if (failure) {
        const char* code = "other";
        // Any other failure code is reported as "other".
        switch (failure->code) {
            case HttpFailureCode::Timeout: code = "timeout"; break;
            case HttpFailureCode::Offline: code = "offline"; break;
            case HttpFailureCode::Refused: code = "refused"; break;
            default: break;
        }
        emit(ai_error_event(code, failure->message));
        return;
    }
    // Text the decoder still holds goes out before "end", so the page gets the whole answer.
    if (std::string rest = decoder.finish(); !rest.empty()) {
        AiEvent e;
        e["kind"] = "data";
        e["text"] = std::move(rest);
        emit(std::move(e));
    }
    AiEvent end;
    end["kind"] = "end";
    emit(std::move(end));
}

}  // namespace trellune
