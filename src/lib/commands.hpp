// The bodies of the application's commands, each in the module of its subsystem.
#pragma once

#include <string>

#include "src/common/reply.hpp"

namespace trellune {

struct AppState;

// Shell commands.
Reply cmd_dev_log(AppState&, const Call&, const std::string&);
Reply cmd_open_link(AppState&, const Call&, const std::string&);
Reply cmd_settings_path(AppState&, const Call&, const std::string&);
Reply cmd_reveal_notices(AppState&, const Call&, const std::string&);
Reply cmd_titlebar_double_click(AppState&, const Call&, const std::string&);
Reply cmd_take_pending_open(AppState&, const Call&, const std::string&);

// The library, the save panel and document writes.
Reply cmd_library(AppState&, const Call&, const std::string&);
Reply cmd_save_panel(AppState&, const Call&, const std::string&);
Reply cmd_write_document(AppState&, const Call&, const std::string&);

// The assistant bridge: key store and request proxy.
Reply cmd_secret_get(AppState&, const Call&, const std::string&);
Reply cmd_secret_set(AppState&, const Call&, const std::string&);
Reply cmd_secret_delete(AppState&, const Call&, const std::string&);
Reply cmd_ai_key_save(AppState&, const Call&, const std::string&);
Reply cmd_ai_request(AppState&, const Call&, const std::string&);
// Whether ai_request can start at once: its key is the page's own or already read, so nothing
// waits on the keyring.
bool ai_request_has_key(AppState&, const Call&);
Reply cmd_ai_cancel(AppState&, const Call&, const std::string&);

// Updates and relaunch.
Reply cmd_update_status(AppState&, const Call&, const std::string&);
Reply cmd_update_check(AppState&, const Call&, const std::string&);
Reply cmd_update_install(AppState&, const Call&, const std::string&);
Reply cmd_app_relaunch(AppState&, const Call&, const std::string&);

// The support prompt.
Reply cmd_support_status(AppState&, const Call&, const std::string&);
Reply cmd_support_dismiss(AppState&, const Call&, const std::string&);
Reply cmd_support_open(AppState&, const Call&, const std::string&);

// Commands whose subsystem is not in this build yet answer "not_implemented: {command}".
Reply cmd_not_implemented(AppState&, const Call&, const std::string&);

}  // namespace trellune
