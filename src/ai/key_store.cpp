/*
 * Keeps provider keys as libsecret password items found by two string attributes, service (the
 * application identifier) and account (the key name), under one fixed schema. KeyringEntry::open
 * checks the account name against the provider table before an entry exists. get, set and remove
 * then each make one blocking libsecret call and turn any GError into plain text. stored_json and
 * parse_stored convert a key and its base URL to and from the JSON text kept as one item's secret.
 */
#include "key_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "src/ai/providers.hpp"
#include "src/common/glib_ptr.hpp"

namespace trellune {
namespace {

// Items are found by the two attributes; the schema name keeps them apart from other programs' items.
const SecretSchema* schema() {
    // Built once on first use and returned by address, so every call passes the same schema; the
    // attribute list ends with the null-named entry that libsecret expects.
    static const SecretSchema s = {
        "app.trellune.desktop",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Text returned by secret_password_lookup_sync is released with secret_password_free when the
// owning unique_ptr goes out of scope.
struct SecretFree {
    void operator()(gchar* p) const { secret_password_free(p); }
};

// Falls back to a fixed text when the call failed without a GError or the error has no message.
std::string error_text(const GErrorPtr& error) {
    return error && error->message ? error->message : "keyring failure";
}

}  // namespace

std::string stored_json(const Stored& s) {
    nlohmann::ordered_json j;
    j["key"] = s.key;
    j["baseUrl"] = s.base_url;
    return j.dump();
}

std::variant<Stored, std::string> parse_stored(std::string_view text) {
    // nlohmann keeps the last of two equal keys without a word, so the top-level keys are counted as
    // the parser meets them.
    std::multiset<std::string> keys;
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            // Only depth 1 keys are counted, so a nested object with its own "key" field is not a
            // duplicate; returning true keeps every value.
            if (depth == 1 && event == nlohmann::json::parse_event_t::key) keys.insert(parsed.get<std::string>());
            return true;
        });
    } catch (const nlohmann::json::parse_error&) {
        return std::string("stored key: not valid JSON");
    }
    if (!value.is_object()) return std::string("stored key: expected an object with key and baseUrl");
    // Each field is checked for duplicates, then presence, then type, with key before baseUrl. For
    // {"key":"a","key":"b","baseUrl":"u"} the answer is "duplicate field `key`".
    for (const char* field : {"key", "baseUrl"}) {
        if (keys.count(field) > 1) return std::string("stored key: duplicate field `") + field + "`";
        if (!value.contains(field)) return std::string("stored key: missing field `") + field + "`";
        if (!value[field].is_string()) return std::string("stored key: field `") + field + "` is not a string";
    }
    return Stored{value["key"].get<std::string>(), value["baseUrl"].get<std::string>()};
}

std::variant<KeyringEntry, std::string> KeyringEntry::open(const std::string& identifier, const std::string& name) {
    // The "anthropic-api-key" name passes outright; otherwise the loop stops at the first row
    // whose name plus "-api-key" matches, so a row named "x" allows "x-api-key".
    bool allowed = name == "anthropic-api-key";
    for (const ProviderRow& row : provider_table()) {
        if (allowed) break;
        allowed = name == row.name + "-api-key";
    }
    if (!allowed) return "secret not allowed: " + identifier + "/" + name;
    return KeyringEntry(identifier, name);
}

std::variant<std::optional<std::string>, std::string> KeyringEntry::get() const {
    GError* raw = nullptr;
    std::unique_ptr<gchar, SecretFree> secret(secret_password_lookup_sync(
        schema(), nullptr, &raw, "service", service_.c_str(), "account", account_.c_str(), nullptr));
    GErrorPtr error(raw);
    if (error) return error_text(error);
    // A null result with no error means no matching item, which is reported as an empty optional,
    // not as an error.
    if (!secret) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(secret.get())};
}

std::optional<std::string> KeyringEntry::set(const std::string& secret) const {
    GError* raw = nullptr;
    const std::string label = "Trellune: " + account_;
    const bool stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                   nullptr, &raw, "service", service_.c_str(), "account",
                                                   account_.c_str(), nullptr);
    GErrorPtr error(raw);
    // Only the boolean result decides failure; the text comes from the GError when one was set.
    if (!stored) return error_text(error);
    return std::nullopt;
}

std::optional<std::string> KeyringEntry::remove() const {
    GError* raw = nullptr;
    secret_password_clear_sync(schema(), nullptr, &raw, "service", service_.c_str(), "account", account_.c_str(),
                               nullptr);
    GErrorPtr error(raw);
    if (error) return error_text(error);
    return std::nullopt;
}

}  // namespace trellune
