// The support prompt's three commands: whether the prompt is due, recording its dismissal, and
// opening the support page. The two that can fail answer a {"code", "message"} object rather than a
// plain text, so the page can tell "not in this build" from a failure.
#include "support_commands.hpp"

namespace trellune {
namespace {

Reply command_error(const char* code, std::string message) {
    Json e = Json::object();
    e["code"] = code;
    e["message"] = std::move(message);
    return Reply::error_object(std::move(e));
}

Reply not_configured() { return command_error("not_implemented", "Support Quon is not configured (plugins.family)"); }

const SupportConfig* configured(const std::optional<SupportState>& support) {
    return support && support->config ? &*support->config : nullptr;
}

Json status_json(bool configured, bool due) {
    Json s = Json::object();
    s["configured"] = configured;
    s["due"] = due;
    return s;
}

}  // namespace

Reply cmd_support_status(const std::optional<SupportState>& support) {
    const SupportConfig* config = configured(support);
    if (!config) return Reply::success(status_json(false, false));
    return Reply::success(status_json(true, support_due(read_support_state(config->family_dir), today_day())));
}

Reply cmd_support_dismiss(std::optional<SupportState>& support) {
    const SupportConfig* config = configured(support);
    if (!config) return not_configured();
    SupportWriteResult result;
    {
        std::lock_guard guard(support->lock);
        result = write_support_state(config->family_dir, false, 0, true);
    }
    if (!result.record) return command_error("io", result.error.message);
    // Read afresh, as a status would: the answer reflects the file, whoever wrote it last.
    return Reply::success(status_json(true, support_due(read_support_state(config->family_dir), today_day())));
}

Reply cmd_support_open(const std::optional<SupportState>& support) {
    const SupportConfig* config = configured(support);
    if (!config) return not_configured();
    if (!support->opener) return command_error("io", "no way to open links");
    if (auto err = support->opener(config->support_url)) return command_error("io", *err);
    return Reply::success();
}

}  // namespace trellune
