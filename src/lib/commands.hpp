// The bodies of the commands that belong to the application itself (links, the log sink, the
// settings file name, the notices, the title bar, the open queue); the command table binds them
// with those of the features.
#pragma once

#include <string>

#include "src/common/reply.hpp"

namespace trellune {

struct AppState;

Reply cmd_dev_log(AppState&, const Call&, const std::string&);
Reply cmd_open_link(AppState&, const Call&, const std::string&);
Reply cmd_settings_path(AppState&, const Call&, const std::string&);
Reply cmd_reveal_notices(AppState&, const Call&, const std::string&);
Reply cmd_titlebar_double_click(AppState&, const Call&, const std::string&);
Reply cmd_take_pending_open(AppState&, const Call&, const std::string&);

}  // namespace trellune
