// The application's command table and dispatcher: 37 commands matched by exact name; seven quick
// ones run inline on the main thread, the others as tasks on the worker pool (ai_request at once,
// where the call arrived, when its key needs no keyring call). The library commands, document
// writes and ai_request, when they come on a page link, are started on the link's thread and answer
// from their worker.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "src/common/arg_rules.hpp"
#include "src/common/reply.hpp"

namespace trellune {

struct AppState;

enum class RunMode { Inline, Task };

using CommandBody = Reply (*)(AppState& app, const Call& call, const std::string& window_label);

struct CommandEntry {
    const char* name;
    RunMode mode;
    std::span<const ArgRule> args;  // empty for the commands that decode their own body and headers
    CommandBody body;
    // For a task that need not wait when this answers true (its arguments already checked): it then
    // runs inline like a quick command, saving the trip to a worker and back.
    bool (*at_once)(AppState& app, const Call& call) = nullptr;
    // A task that emits no event and waits for nothing on the main thread: when the call came on a
    // page link, it is started on the link's thread and answers from its worker.
    bool off_main = false;
};

std::span<const CommandEntry> command_table();
const CommandEntry* find_command(std::string_view name);

// The first missing or ill-typed argument as an error text naming the key and the command.
std::optional<std::string> check_arguments(const CommandEntry& entry, const Json& args);

// Answers true when `call` names one of our commands; the answer then reaches `respond` on the main
// thread, or, with `off_main`, on whichever thread the command ends (the call came on a page link).
bool dispatch_invoke(AppState& app, Call&& call, std::function<void(const Reply&)> respond,
                     const std::string& window_label, bool off_main = false);

// Whether `call` may be dispatched off the main thread (its command is marked `off_main`).
bool runs_off_main(const Call& call);

}  // namespace trellune
