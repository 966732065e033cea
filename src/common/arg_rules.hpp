// The arguments a command takes from the page: each key with the JSON type it must have, checked in
// the order given before any body runs, with one wording of the refusal wherever it is checked.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/common/reply.hpp"

namespace trellune {

enum class ArgType { String, UInt, Object, Channel };

struct ArgRule {
    const char* key;
    ArgType type;
};

// The first missing or ill-typed argument as an error text naming the key and the command:
// "invalid args `{key}` for command `{command}`: missing required key" or "…: expected {type}".
std::optional<std::string> check_arguments(std::string_view command, std::span<const ArgRule> rules, const Json& args);

}  // namespace trellune
