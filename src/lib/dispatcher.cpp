/*
 * Builds the command table once: the application's own rows, then the library module's rows, then
 * the export, updater and support rows. Lookups by exact name go through a map built over that
 * table. dispatch_invoke checks a call's arguments against its row's rules and runs the body
 * either on the calling thread or on the shell's worker pool. It sends the reply to respond on the
 * main thread or, for off_main calls, from the worker.
 */
#include "dispatcher.hpp"

#include <unordered_map>
#include <vector>

#include "src/ai/ai_commands.hpp"
#include "src/export/save_panel.hpp"
#include "src/lib/app_state.hpp"
#include "src/lib/commands.hpp"
#include "src/library/library_commands.hpp"
#include "src/support/support_commands.hpp"
#include "src/updater/update_commands.hpp"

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
constexpr ArgRule kSavePanel[] = {{"name", String}, {"filter", String}, {"ext", String}};

// Every library row binds this one body, which hands the whole call and the shell's data folder to
// library::run_command.
Reply cmd_library(AppState& app, const Call& call, const std::string&) {
    return library::run_command(app.shell.dirs().data, call);
}

// The commands before and after the library's, whose rows come from its own table.
const CommandEntry kBefore[] = {
    {"dev_log", Inline, kMsg, cmd_dev_log},
    {"open_link", Inline, kUrl, cmd_open_link},
    {"settings_path", Inline, {}, cmd_settings_path},
    {"reveal_notices", Inline, {}, cmd_reveal_notices},
    {"titlebar_double_click", Inline, {}, cmd_titlebar_double_click},
    {"take_pending_open", Inline, {}, cmd_take_pending_open},
    // Keyring calls wait while an unlock prompt is open, so the key commands run as tasks.
    {"secret_set", Task, kUserValue, [](AppState& app, const Call& c, const std::string&) { return cmd_secret_set(app.context, c); }},
    {"secret_get", Task, kUser, [](AppState& app, const Call& c, const std::string&) { return cmd_secret_get(app.context, c); }},
    {"secret_delete", Task, kUser,
     [](AppState& app, const Call& c, const std::string&) { return cmd_secret_delete(app.context, app.ai, c); }},
    {"ai_key_save", Task, kKeySave,
     [](AppState& app, const Call& c, const std::string&) { return cmd_ai_key_save(app.context, app.ai, c); }},
    {"ai_cancel", Inline, kCancel, [](AppState& app, const Call& c, const std::string&) { return cmd_ai_cancel(app.ai, c); }},
    {"ai_request", Task, kAiRequest,
     [](AppState& app, const Call& c, const std::string& label) {
         return cmd_ai_request(app.context, app.ai, app.shell, c, label);
     },
     [](AppState& app, const Call& c) { return ai_request_has_key(app.ai, c); }, true},
};

// save_panel runs as a task because its worker blocks until the user answers the panel;
// write_document has no rules because it reads its own header and body.
const CommandEntry kAfter[] = {
    {"save_panel", Task, kSavePanel,
     [](AppState& app, const Call& c, const std::string& label) { return save_panel(app.shell, app.save_grants, c, label); }},
    {"write_document", Task, {}, [](AppState& app, const Call& c, const std::string&) { return write_document(app.save_grants, c); },
     nullptr, true},
    {"update_status", Task, {}, [](AppState& app, const Call&, const std::string&) { return cmd_update_status(app.updater); }},
    {"update_check", Task, {},
     [](AppState& app, const Call&, const std::string&) { return cmd_update_check(app.context, app.updater); }},
    {"update_install", Task, {},
     [](AppState& app, const Call&, const std::string&) { return cmd_update_install(app.context, app.updater, app.shell); }},
    {"app_relaunch", Task, {}, [](AppState& app, const Call&, const std::string&) { return cmd_app_relaunch(app.replacement); }},
    {"support_status", Task, {}, [](AppState& app, const Call&, const std::string&) { return cmd_support_status(app.support); }},
    {"support_dismiss", Task, {}, [](AppState& app, const Call&, const std::string&) { return cmd_support_dismiss(app.support); }},
    {"support_open", Task, {}, [](AppState& app, const Call&, const std::string&) { return cmd_support_open(app.support); }},
};

const std::vector<CommandEntry>& table() {
    // A function-local static, so the rows are built once on first use and never change
    // afterwards; that keeps the pointers and names held by by_name valid for the life of the
    // process.
    static const std::vector<CommandEntry> rows = [] {
        std::vector<CommandEntry> all(std::begin(kBefore), std::end(kBefore));
        // The library's commands answer from the worker they ran on when the call came on a page link.
        for (const library::LibraryCommand& c : library::commands()) all.push_back({c.name, Task, c.args, cmd_library, nullptr, true});
        all.insert(all.end(), std::begin(kAfter), std::end(kAfter));
        return all;
    }();
    return rows;
}

const std::unordered_map<std::string_view, const CommandEntry*>& by_name() {
    static const auto names = [] {
        std::unordered_map<std::string_view, const CommandEntry*> map;
        // emplace never overwrites, so if two rows shared a name, the one earlier in the table
        // would be the one found.
        for (const CommandEntry& c : table()) map.emplace(c.name, &c);
        return map;
    }();
    return names;
}

}  // namespace

std::span<const CommandEntry> command_table() { return table(); }

const CommandEntry* find_command(std::string_view name) {
    const auto it = by_name().find(name);
    return it == by_name().end() ? nullptr : it->second;
}

std::optional<std::string> check_arguments(const CommandEntry& entry, const Json& args) {
    return check_arguments(entry.name, entry.args, args);
}

bool runs_off_main(const Call& call) {
    const CommandEntry* entry = find_command(call.name);
    return entry && entry->off_main;
}

bool dispatch_invoke(AppState& app, Call&& call, std::function<void(const Reply&)> respond,
                     const std::string& window_label, bool off_main) {
    const CommandEntry* entry = find_command(call.name);
    if (!entry) return false;
    // The at_once hook is asked only when the row has one and the arguments pass, so it may rely
    // on them. For example, ai_request whose key needs no keyring call runs here instead of on a
    // worker.
    const bool at_once = entry->at_once && !check_arguments(*entry, call.args) && entry->at_once(app, call);
    // Inline rows and at_once tasks run on the calling thread and answer before dispatch_invoke
    // returns; an argument error is answered without running the body.
    if (entry->mode == Inline || at_once) {
        if (auto err = check_arguments(*entry, call.args)) {
            respond(Reply::error(*err));
            return true;
        }
        respond(entry->body(app, call, window_label));
        return true;
    }
    // call is moved and window_label copied into the task, since both belong to the caller. app is
    // held by reference, which relies on Runtime shutting the shell's pool down before AppState is
    // destroyed.
    app.shell.pool().submit([&app, entry, call = std::move(call), respond = std::move(respond), window_label, off_main]() {
        Reply reply = [&] {
            // A task's arguments are checked on the worker, so a malformed call still answers
            // through respond with the error text.
            if (auto err = check_arguments(*entry, call.args)) return Reply::error(*err);
            return entry->body(app, call, window_label);
        }();
        // With off_main the worker answers directly; otherwise the reply is moved into a closure
        // posted to the main thread.
        if (off_main) respond(reply);
        else post_to_main([respond, reply = std::move(reply)]() { respond(reply); });
    });
    // True for every known name, including calls answered with an argument error.
    return true;
}

}  // namespace trellune
