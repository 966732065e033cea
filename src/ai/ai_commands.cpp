// The assistant bridge's commands: the key store (secret_get, secret_set, secret_delete,
// ai_key_save) and the request proxy (ai_request, ai_cancel). The key commands run on a worker,
// not the main thread, because a keyring call waits while its unlock prompt is open.
#include <memory>
#include <mutex>
#include <vector>

#include "src/ai/ai_commands.hpp"

#include "src/ai/ai_stream.hpp"
#include "src/ai/key_store.hpp"
#include "src/ai/providers.hpp"
#include "src/shell/page_link.hpp"
#include "src/shell/shell.hpp"
#include "src/shell/task_pool.hpp"

namespace trellune {
namespace {

constexpr const char* kAnthropicAccount = "anthropic-api-key";

// Events of one call on their way to the page. A call that came on a page link writes each event
// to the link at once, from the call's own thread. Otherwise events are collected off the main
// thread and handed over in one script per main-loop turn, so a fast stream costs one evaluation per
// batch, not per event. Either way no event goes once the call is cancelled.
class ChannelWriter : public std::enable_shared_from_this<ChannelWriter> {
public:
    ChannelWriter(Shell& shell, std::string label, long long channel, std::shared_ptr<RunningRequest> request,
                  std::shared_ptr<PageLink> link)
        : shell_(shell), label_(std::move(label)), channel_(channel), request_(std::move(request)), link_(std::move(link)) {}

    void push(const AiEvent& event) {
        if (link_) {
            link_->send_channel(channel_, "[" + event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "]",
                                &request_->cancelled);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            if (scheduled_) return;
            scheduled_ = true;
        }
        // Outside the lock: on the main thread itself the flush runs at once.
        post_to_main([self = shared_from_this()] { self->flush(); });
    }

private:
    void flush() {
        std::vector<std::string> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(pending_);
            scheduled_ = false;
        }
        if (!request_->cancelled.load()) shell_.send_channel_texts(label_, channel_, batch);
    }

    Shell& shell_;
    std::string label_;
    long long channel_;
    std::shared_ptr<RunningRequest> request_;
    std::shared_ptr<PageLink> link_;
    std::mutex mutex_;
    std::vector<std::string> pending_;
    bool scheduled_ = false;
};

std::optional<std::string> optional_text(const Json& req, const char* field, std::string& error) {
    if (!req.contains(field) || req[field].is_null()) return std::nullopt;
    if (!req[field].is_string()) {
        error = std::string("invalid args `req` for command `ai_request`: `") + field + "` must be a string or null";
        return std::nullopt;
    }
    return req[field].get<std::string>();
}

}  // namespace

Reply cmd_secret_get(const AppContext& context, const Call& call) {
    const std::string user = call.args["user"].get<std::string>();
    if (user != kAnthropicAccount) return Reply::error("secret not readable: " + user);
    auto got = KeyringEntry(context.identifier, user).get();
    if (auto* err = std::get_if<std::string>(&got)) return Reply::error(*err);
    const auto& value = std::get<std::optional<std::string>>(got);
    return value ? Reply::success(*value) : Reply::success(nullptr);
}

Reply cmd_secret_set(const AppContext& context, const Call& call) {
    const std::string user = call.args["user"].get<std::string>();
    if (user != kAnthropicAccount) return Reply::error("use ai_key_save for " + user);
    if (auto err = KeyringEntry(context.identifier, user).set(call.args["value"].get<std::string>())) {
        return Reply::error(*err);
    }
    return Reply::success();
}

Reply cmd_secret_delete(const AppContext& context, AiState& ai, const Call& call) {
    const std::string user = call.args["user"].get<std::string>();
    ai.forget_key_account(user);
    auto entry = KeyringEntry::open(context.identifier, user);
    if (auto* err = std::get_if<std::string>(&entry)) return Reply::error(*err);
    if (auto err = std::get<KeyringEntry>(entry).remove()) return Reply::error(*err);
    return Reply::success();
}

Reply cmd_ai_key_save(const AppContext& context, AiState& ai, const Call& call) {
    const std::string provider = call.args["provider"].get<std::string>();
    const std::string key = call.args["key"].get<std::string>();
    auto resolved = resolve_provider(provider, call.args["baseUrl"].get<std::string>());
    if (auto* err = std::get_if<ProviderError>(&resolved)) return Reply::error(err->text);
    if (key.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return Reply::error("empty key");
    const Stored stored{key, std::get<std::string>(resolved)};
    if (auto err = KeyringEntry(context.identifier, provider + "-api-key").set(stored_json(stored))) {
        return Reply::error(*err);
    }
    ai.cache_key(provider, stored);
    return Reply::success();
}

Reply cmd_ai_cancel(AiState& ai, const Call& call) {
    ai.cancel(call.args["id"].get<std::uint64_t>());
    return Reply::success();
}

bool ai_request_has_key(AiState& ai, const Call& call) {
    const Json& req = call.args["req"];
    const auto key = req.find("key");
    if (key != req.end() && !key->is_null()) return true;
    const auto provider = req.find("provider");
    return provider != req.end() && provider->is_string() && ai.cached_key(provider->get<std::string>());
}

Reply cmd_ai_request(const AppContext& context, AiState& ai, Shell& shell, const Call& call, const std::string& label) {
    const Json& req = call.args["req"];
    const long long channel = call.args["onEvent"]["__channel"].get<long long>();
    for (const char* field : {"provider", "method", "path"}) {
        if (!req.contains(field) || !req[field].is_string()) {
            return Reply::error(std::string("invalid args `req` for command `ai_request`: `") + field +
                                "` must be a string");
        }
    }
    if (!req.contains("id") || !req["id"].is_number_unsigned()) {
        const bool negative_ok = req.contains("id") && req["id"].is_number_integer() && req["id"].get<long long>() >= 0;
        if (!negative_ok) {
            return Reply::error("invalid args `req` for command `ai_request`: `id` must be a non-negative integer");
        }
    }
    std::string field_error;
    const auto body = optional_text(req, "body", field_error);
    const auto given_key = optional_text(req, "key", field_error);
    const auto given_base = optional_text(req, "baseUrl", field_error);
    if (!field_error.empty()) return Reply::error(field_error);
    const std::uint64_t id = req["id"].get<std::uint64_t>();
    const std::string provider = req["provider"].get<std::string>();
    const std::string method = req["method"].get<std::string>();
    const std::string path = req["path"].get<std::string>();

    auto request = std::make_shared<RunningRequest>();
    auto writer = std::make_shared<ChannelWriter>(shell, label, channel, request, call.link);
    AiEventSink emit = [writer](AiEvent e) { writer->push(e); };

    // 1. The key: the page's own (to verify it before saving), else the stored one.
    if (given_key.has_value() != given_base.has_value()) return Reply::error("a key needs its base URL");
    Stored stored;
    if (given_key) {
        stored = Stored{*given_key, *given_base};
    } else if (auto cached = ai.cached_key(provider)) {
        stored = *cached;
    } else {
        auto entry = KeyringEntry::open(context.identifier, provider + "-api-key");
        if (std::holds_alternative<std::string>(entry)) {
            // Not a provider with a key name: no key can exist for it.
            emit(ai_error_event("nokey", "No key saved for this provider."));
            return Reply::success();
        }
        auto got = std::get<KeyringEntry>(entry).get();
        if (auto* err = std::get_if<std::string>(&got)) return Reply::error(*err);
        const auto& text = std::get<std::optional<std::string>>(got);
        if (!text) {
            emit(ai_error_event("nokey", "No key saved for this provider."));
            return Reply::success();
        }
        auto parsed = parse_stored(*text);
        if (auto* err = std::get_if<std::string>(&parsed)) return Reply::error(*err);
        stored = std::get<Stored>(parsed);
        ai.cache_key(provider, stored);
    }
    // 2. Only the three calls the assistant makes.
    const bool allowed = (method == "GET" && (path == "/models" || path == "/key")) ||
                         (method == "POST" && path == "/chat/completions");
    if (!allowed) return Reply::error("request not allowed: " + method + " " + path);
    // 3. The provider's own endpoint.
    auto resolved = resolve_provider(provider, stored.base_url);
    if (auto* err = std::get_if<ProviderError>(&resolved)) return Reply::error(err->text);
    // A line break in the key could add headers of the caller's choosing: refused before any is built.
    if (!is_header_safe(stored.key) || !is_header_safe(stored.base_url)) {
        emit(ai_error_event("other", "The key or base URL holds a control character."));
        return Reply::success();
    }
    StreamCall stream{method, std::get<std::string>(resolved) + path, stored.key, body};
    ClientSettings settings = ai_http_client(context.product_name, context.version_text);
    settings.ca_file = ai.ca_file;
    ai.start(id, [settings, stream = std::move(stream), emit](const RunningRequest& running) {
        ai_stream(settings, stream, emit, running);
    }, request);
    return Reply::success();
}

}  // namespace trellune
