// What the application does with exit requests, documents handed over by the system, and drops.
#pragma once

#include <string>
#include <vector>

namespace trellune {

struct AppState;

// A window close or quit from the user: answers true to let the window close now. While our page is
// up it is asked to save and close itself ("qv:quit") instead.
bool on_close_request(AppState& app, const std::string& label);

// Documents the system asked us to open (file URIs or paths): allowed for reading, then announced to
// the page with "open-file" when it is ready, else queued for `take_pending_open`.
void on_open_documents(AppState& app, const std::vector<std::string>& uris);

// Regular files dropped on the web view join the file scope; folders do not.
void allow_dropped_files(AppState& app, const std::vector<std::string>& paths);

}  // namespace trellune
