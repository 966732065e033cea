// The shell operations the page may call besides the application's commands: file access within the
// scope, the open panel, the key-value store, window queries and actions, events and menus.
#pragma once

#include <string>

#include "src/common/reply.hpp"

namespace trellune {

class Shell;
class KvStore;
class Responder;

struct ShellOps {
    Shell& shell;
    KvStore& store;
    std::string label;  // the calling window

    // `op` is "group|name" and was already checked against the grant table.
    void run(const std::string& op, Call&& call, Responder&& responder);
};

}  // namespace trellune
