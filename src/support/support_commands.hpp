// The bodies of the support prompt's three commands, given the support state (absent until the
// setup step registers it); the command table binds them to their names.
#pragma once

#include <optional>

#include "src/common/reply.hpp"
#include "src/support/support_state.hpp"

namespace trellune {

Reply cmd_support_status(const std::optional<SupportState>& support);
Reply cmd_support_dismiss(std::optional<SupportState>& support);
Reply cmd_support_open(const std::optional<SupportState>& support);

}  // namespace trellune
