// The state shared by the commands for the life of the process, registered at start-up in this order.
#pragma once

#include <optional>

#include "config/app_config.hpp"
#include "src/ai/ai_state.hpp"
#include "src/export/save_grants.hpp"
#include "src/lib/open_queue.hpp"
#include "src/shell/shell.hpp"
#include "src/support/support_state.hpp"
#include "src/updater/relaunch.hpp"
#include "src/updater/updater_state.hpp"

namespace trellune {

struct AppState {
    const AppContext& context;
    Shell& shell;
    OpenQueue open_queue;
    AiState ai;
    SaveGrants save_grants;
    UpdaterState updater;
    Replacement replacement;
    std::optional<SupportState> support;  // registered by the setup step
};

}  // namespace trellune
