/*
 * Checks a command's JSON arguments against an ordered list of key and type rules. It stops at the
 * first key that is missing or has the wrong type, and builds the refusal from the key, the
 * command and a readable type name.
 */
#include "arg_rules.hpp"

namespace trellune {
namespace {

using enum ArgType;

const char* type_name(ArgType t) {
    switch (t) {
        case String: return "a string";
        case UInt: return "a non-negative integer";
        case Object: return "an object";
        case Channel: return "a channel";
    }
    return "a value";
}

// Unsigned values and non-negative signed integers both count; negative numbers and floating
// values such as 1.0 do not.
bool is_uint(const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<long long>() >= 0); }

bool has_type(const Json& v, ArgType t) {
    switch (t) {
        case String: return v.is_string();
        case UInt: return is_uint(v);
        case Object: return v.is_object();
        case Channel: return v.is_object() && v.contains("__channel") && is_uint(v["__channel"]);
    }
    return false;
}

}  // namespace

std::optional<std::string> check_arguments(std::string_view command, std::span<const ArgRule> rules, const Json& args) {
    for (const ArgRule& a : rules) {
        const auto refusal = [&](std::string_view why) {
            return "invalid args `" + std::string(a.key) + "` for command `" + std::string(command) + "`: " + std::string(why);
        };
        // Arguments that are not an object fail on the first rule as a missing key; an empty rule
        // list accepts anything.
        if (!args.is_object() || !args.contains(a.key)) return refusal("missing required key");
        if (!has_type(args[a.key], a.type)) return refusal(std::string("expected ") + type_name(a.type));
    }
    return std::nullopt;
}

}  // namespace trellune
