// The system's save panel, shown on the main thread for a task that waits for the user's choice.
#pragma once

#include <string>

#include "src/common/reply.hpp"

namespace trellune {

class Shell;
class SaveGrants;

// save_panel {name, filter, ext}: the chosen path (granted for one write) or null when cancelled.
Reply save_panel(Shell& shell, SaveGrants& grants, const Call& call, const std::string& window_label);

}  // namespace trellune
