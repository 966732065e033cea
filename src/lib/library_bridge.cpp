// The library and export commands reach their modules with the application's folders and grants.
#include "src/export/save_grants.hpp"
#include "src/export/save_panel.hpp"
#include "src/lib/app_state.hpp"
#include "src/lib/commands.hpp"
#include "src/library/library_commands.hpp"

namespace trellune {

Reply cmd_library(AppState& app, const Call& call, const std::string&) {
    return library::run_command(app.shell.dirs().data, call);
}

Reply cmd_save_panel(AppState& app, const Call& call, const std::string& label) {
    return save_panel(app.shell, app.save_grants, call, label);
}

Reply cmd_write_document(AppState& app, const Call& call, const std::string&) {
    return write_document(app.save_grants, call);
}

}  // namespace trellune
