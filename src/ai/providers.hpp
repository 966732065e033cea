// The providers the request proxy may reach and the one rule every provider call and key save passes
// through: a named provider accepts only its own listed base URLs, byte for byte; "custom" accepts one
// canonical http(s) URL, plain http only to this computer. The table is compiled in from
// config/providers.json, which the page reads too, so both sides offer the same endpoints.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trellune {

struct ProviderRow {
    std::string name;
    std::vector<std::string> base_urls;  // https, no trailing "/"; empty for "custom"
};

// The compiled-in table, in its fixed order.
const std::vector<ProviderRow>& provider_table();

struct ProviderError {
    std::string text;
};

// The base URL to use for the provider, or the error text the calling command rejects with.
std::variant<std::string, ProviderError> resolve_provider(std::string_view provider, std::string_view base);

// The text without any trailing "/" characters.
std::string_view trim_trailing_slash(std::string_view text);

}  // namespace trellune
