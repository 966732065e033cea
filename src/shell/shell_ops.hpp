// The shell operations the page may call besides the application's commands: file access within the
// scope, the open panel, the clipboard, the key-value store, window queries and actions, events and
// menus. Each has one row, keyed by the full name that the grants of the configuration list.
#pragma once

#include <span>
#include <string>

#include "src/common/reply.hpp"

namespace trellune {

class Shell;
class KvStore;
class Responder;

struct ShellOp {
    // Main: answered at once on the main thread. Worker: answered from the worker pool (disk work).
    // Later: answers by itself once GTK calls back (a panel, the clipboard).
    enum class Runs { Main, Worker, Later };
    const char* name;
    Runs runs;
    Reply (*answer)(Shell& shell, const std::string& label, const Json& args) = nullptr;  // Main, Worker
    void (*respond)(Shell& shell, const std::string& label, const Json& args, Responder&& responder) = nullptr;  // Later
};

// Every operation but the store's, which are the store's own table (KvStore::find).
std::span<const ShellOp> shell_op_table();

struct ShellOps {
    Shell& shell;
    KvStore& store;
    std::string label;  // the calling window

    // `op` is "group|name" and was already checked against the grant table.
    void run(const std::string& op, Call&& call, Responder&& responder);
};

}  // namespace trellune
