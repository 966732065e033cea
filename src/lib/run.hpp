// Process start-up: builds the context on a large-stack thread, registers the shared state, the
// handlers and the dispatcher with the shell, opens the window and runs the event loop.
#pragma once

namespace trellune {

// Never returns normally to a caller that continues: the process exits with the loop's status.
[[noreturn]] void run(int argc, char** argv);

}  // namespace trellune
