#include "dispatcher.hpp"

#include <array>
#include <memory>

#include "src/lib/app_state.hpp"
#include "src/lib/commands.hpp"

namespace trellune {
namespace {

using enum ArgType;
using enum RunMode;

constexpr ArgRule kMsg[] = {{"msg", String}};
constexpr ArgRule kUrl[] = {{"url", String}};
constexpr ArgRule kUserValue[] = {{"user", String}, {"value", String}};
constexpr ArgRule kUser[] = {{"user", String}};
constexpr ArgRule kKeySave[] = {{"provider", String}, {"key", String}, {"baseUrl", String}};
constexpr ArgRule kCancel[] = {{"id", UInt}};
constexpr ArgRule kAiRequest[] = {{"req", Object}, {"onEvent", Channel}};
constexpr ArgRule kText[] = {{"text", String}};
constexpr ArgRule kIdDir[] = {{"id", String}, {"dir", String}};
constexpr ArgRule kDiscard[] = {{"id", String}, {"dir", String}, {"expected", String}};
constexpr ArgRule kMove[] = {{"id", String}, {"from", String}, {"to", String}};
constexpr ArgRule kId[] = {{"id", String}};
constexpr ArgRule kDirName[] = {{"dir", String}, {"name", String}};
constexpr ArgRule kPathName[] = {{"path", String}, {"name", String}};
constexpr ArgRule kPathTo[] = {{"path", String}, {"to", String}};
constexpr ArgRule kPath[] = {{"path", String}};
constexpr ArgRule kTokenPath[] = {{"token", String}, {"path", String}};
constexpr ArgRule kToken[] = {{"token", String}};
constexpr ArgRule kSavePanel[] = {{"name", String}, {"filter", String}, {"ext", String}};

const CommandBody NI = cmd_not_implemented;

const std::array<CommandEntry, 37> kCommands = {{
    {"dev_log", Inline, kMsg, cmd_dev_log},
    {"open_link", Inline, kUrl, cmd_open_link},
    {"settings_path", Inline, {}, cmd_settings_path},
    {"reveal_notices", Inline, {}, cmd_reveal_notices},
    {"titlebar_double_click", Inline, {}, cmd_titlebar_double_click},
    {"take_pending_open", Inline, {}, cmd_take_pending_open},
    // Keyring calls wait while an unlock prompt is open, so the key commands run as tasks.
    {"secret_set", Task, kUserValue, cmd_secret_set},
    {"secret_get", Task, kUser, cmd_secret_get},
    {"secret_delete", Task, kUser, cmd_secret_delete},
    {"ai_key_save", Task, kKeySave, cmd_ai_key_save},
    {"ai_cancel", Inline, kCancel, cmd_ai_cancel},
    {"ai_request", Task, kAiRequest, cmd_ai_request, ai_request_has_key, true},
    {"library_open", Task, {}, cmd_library, nullptr, true},
    {"library_write_index", Task, kText, cmd_library, nullptr, true},
    {"library_read", Task, kIdDir, cmd_library, nullptr, true},
    {"library_write", Task, {}, cmd_library, nullptr, true},
    {"library_trash", Task, kIdDir, cmd_library, nullptr, true},
    {"library_restore", Task, kIdDir, cmd_library, nullptr, true},
    {"library_discard", Task, kDiscard, cmd_library, nullptr, true},
    {"library_move", Task, kMove, cmd_library, nullptr, true},
    {"library_purge", Task, kId, cmd_library, nullptr, true},
    {"library_empty_trash", Task, {}, cmd_library, nullptr, true},
    {"library_folder_create", Task, kDirName, cmd_library, nullptr, true},
    {"library_folder_rename", Task, kPathName, cmd_library, nullptr, true},
    {"library_folder_move", Task, kPathTo, cmd_library, nullptr, true},
    {"library_folder_trash", Task, kPath, cmd_library, nullptr, true},
    {"library_folder_restore", Task, kTokenPath, cmd_library, nullptr, true},
    {"library_folder_purge", Task, kToken, cmd_library, nullptr, true},
    {"save_panel", Task, kSavePanel, cmd_save_panel},
    {"write_document", Task, {}, cmd_write_document, nullptr, true},
    {"update_status", Task, {}, cmd_update_status},
    {"update_check", Task, {}, cmd_update_check},
    {"update_install", Task, {}, cmd_update_install},
    {"app_relaunch", Task, {}, cmd_app_relaunch},
    {"support_status", Task, {}, cmd_support_status},
    {"support_dismiss", Task, {}, cmd_support_dismiss},
    {"support_open", Task, {}, cmd_support_open},
}};

const char* type_name(ArgType t) {
    switch (t) {
        case String: return "a string";
        case UInt: return "a non-negative integer";
        case Object: return "an object";
        case Channel: return "a channel";
    }
    return "a value";
}

bool is_uint(const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<long long>() >= 0); }

bool has_type(const Json& v, ArgType t) {
    switch (t) {
        case String: return v.is_string();
        case UInt: return is_uint(v);
        case Object: return v.is_object();
        case Channel: return v.is_object() && v.contains("__channel") && is_uint(v["__channel"]);
    }
    return false;
}

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
    if (name.size() < 7 || name.size() > 22) return nullptr;
    for (const auto& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

std::optional<std::string> check_arguments(const CommandEntry& entry, const Json& args) {
    for (const ArgRule& a : entry.args) {
        if (!args.is_object() || !args.contains(a.key)) {
            return std::string("command ") + entry.name + " missing required key " + a.key;
        }
        if (!has_type(args[a.key], a.type)) {
            return std::string("invalid args `") + a.key + "` for command `" + entry.name + "`: expected " +
                   type_name(a.type);
        }
    }
    return std::nullopt;
}

bool runs_off_main(const Call& call) {
    const CommandEntry* entry = find_command(call.name);
    return entry && entry->off_main;
}

bool dispatch_invoke(AppState& app, Call&& call, std::function<void(const Reply&)> respond,
                     const std::string& window_label, bool off_main) {
    const CommandEntry* entry = find_command(call.name);
    if (!entry) return false;
    const bool at_once = entry->at_once && !check_arguments(*entry, call.args) && entry->at_once(app, call);
    if (entry->mode == Inline || at_once) {
        if (auto err = check_arguments(*entry, call.args)) {
            respond(Reply::error(*err));
            return true;
        }
        respond(entry->body(app, call, window_label));
        return true;
    }
    app.shell.pool().submit([&app, entry, call = std::move(call), respond = std::move(respond), window_label, off_main]() {
        Reply reply = [&] {
            if (auto err = check_arguments(*entry, call.args)) return Reply::error(*err);
            return entry->body(app, call, window_label);
        }();
        if (off_main) respond(reply);
        else post_to_main([respond, reply = std::move(reply)]() { respond(reply); });
    });
    return true;
}

}  // namespace trellune
