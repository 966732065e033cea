// The bodies of the assistant bridge's commands, each given the state it touches; the command table
// binds them to their names and arguments, which are checked before any body runs.
#pragma once

#include <string>

#include "config/app_config.hpp"
#include "src/ai/ai_state.hpp"
#include "src/common/reply.hpp"

namespace trellune {

class Shell;

Reply cmd_secret_get(const AppContext& context, const Call& call);
Reply cmd_secret_set(const AppContext& context, const Call& call);
Reply cmd_secret_delete(const AppContext& context, AiState& ai, const Call& call);
Reply cmd_ai_key_save(const AppContext& context, AiState& ai, const Call& call);
Reply cmd_ai_request(const AppContext& context, AiState& ai, Shell& shell, const Call& call, const std::string& label);
// Whether ai_request can start at once: its key is the page's own or already read, so nothing
// waits on the keyring.
bool ai_request_has_key(AiState& ai, const Call& call);
Reply cmd_ai_cancel(AiState& ai, const Call& call);

}  // namespace trellune
