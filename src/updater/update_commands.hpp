// The bodies of `update_status`, `update_check` and `update_install`, each given the state it
// touches; the command table binds them to their names.
#pragma once

#include "config/app_config.hpp"
#include "src/common/reply.hpp"
#include "src/updater/updater_state.hpp"

namespace trellune {

class Shell;

Reply cmd_update_status(const UpdaterState& updater);
Reply cmd_update_check(const AppContext& context, UpdaterState& updater);
// The download's progress goes to the window "main" of `shell` as "update-progress" events.
Reply cmd_update_install(const AppContext& context, UpdaterState& updater, Shell& shell);

}  // namespace trellune
