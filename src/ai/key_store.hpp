// Provider keys in the desktop keyring (the Secret Service, through libsecret), never in a file. The
// page may read back only the Anthropic key, which it sends itself; the keys of the providers behind
// the request proxy are stored as a `Stored` record that only the native side reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trellune {

// A provider key with the base URL it was verified against.
struct Stored {
    std::string key;
    std::string base_url;
    bool operator==(const Stored&) const = default;
};

// {"key":…,"baseUrl":…}, compact, in that order.
std::string stored_json(const Stored& s);
// Both fields required, each once; anything else is an error text naming the fault (never the key).
std::variant<Stored, std::string> parse_stored(std::string_view text);

// The keyring item of one allowed name under the application identifier. Every call blocks while the
// keyring asks the user to unlock it, so callers run on a worker thread.
class KeyringEntry {
public:
    // Refuses a name outside "anthropic-api-key" and "{provider}-api-key": "secret not allowed: {id}/{name}".
    static std::variant<KeyringEntry, std::string> open(const std::string& identifier, const std::string& name);
    // The entry for a name already known to be allowed.
    KeyringEntry(std::string identifier, std::string name) : service_(std::move(identifier)), account_(std::move(name)) {}

    // The stored text, nullopt for no item, or the keyring's error text.
    std::variant<std::optional<std::string>, std::string> get() const;
    // nullopt on success, else the keyring's error text.
    std::optional<std::string> set(const std::string& secret) const;
    // A missing item counts as success.
    std::optional<std::string> remove() const;

private:
    std::string service_;
    std::string account_;
};

}  // namespace trellune
