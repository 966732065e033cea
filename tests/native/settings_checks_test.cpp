// The start-up checks of the updater and support settings, as tables of settings and outcomes.
#include <gtest/gtest.h>

#include <map>

#include "config/app_config.hpp"
#include "src/updater/settings_checks.hpp"

namespace trellune {
namespace {

using nlohmann::json;

// Builds {"updater": {"endpoints": ..., "pubkey": ...}}. A null pubkey leaves the key out
// entirely, which is how the "key missing" case is made; any other value, such as 7 or a string of
// spaces, is stored as given.
json updater(json endpoints, json pubkey = "RWQkey") {
    json u = {{"endpoints", std::move(endpoints)}};
    if (!pubkey.is_null()) u["pubkey"] = std::move(pubkey);
    return json{{"updater", u}};
}

// The c_str pointers returned point into the lambda's own copy of the map, so they stay valid for
// as long as the lookup lives.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> const char* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

TEST(SettingsChecks, CompiledInSettingsTurnBothFeaturesOff) {
    const AppContext c = generated_context();
    EXPECT_FALSE(check_updater(c.plugins));
    EXPECT_FALSE(check_support(c.plugins, env_of({{"HOME", "/home/u"}})));
}

TEST(SettingsChecks, UpdaterEndpointRules) {
    const std::string good = "https://updates.example.org/updates/trellune/latest.json";
    struct Case {
        const char* what;
        json plugins;
        std::optional<std::string> endpoint;
    };
    // An endpoint survives only if exactly one string remains after non-strings and blanks,
    // Unicode spaces such as U+3000 included, are dropped; even two copies of the same good
    // address give nothing. The scheme must be lower-case https, the host non-empty with no port,
    // user information, "?" or "#", and the path exactly /updates/trellune/latest.json with
    // nothing after it. A non-ASCII host is kept unchanged.
    const Case cases[] = {
        {"one valid address", updater({good}), good},
        {"non-strings and blanks around it", updater({1, nullptr, "   ", good, "\u3000"}), good},
        {"spaces around it are trimmed", updater({" \t" + good + "\u00a0 "}), good},
        {"non-ASCII host", updater({"https://\u00fcpdates.example/updates/trellune/latest.json"}),
         "https://\u00fcpdates.example/updates/trellune/latest.json"},
        {"two valid addresses", updater({good, good}), std::nullopt},
        {"no address", updater(json::array()), std::nullopt},
        {"key of spaces", updater({good}, "  \u2003 "), std::nullopt},
        {"key missing", updater({good}, nullptr), std::nullopt},
        {"key not a string", updater({good}, 7), std::nullopt},
        {"endpoints not a list", json{{"updater", {{"endpoints", good}, {"pubkey", "k"}}}}, std::nullopt},
        {"updater not an object", json{{"updater", "x"}}, std::nullopt},
        {"no updater entry", json::object(), std::nullopt},
        {"port", updater({"https://u.example:443/updates/trellune/latest.json"}), std::nullopt},
        {"user information", updater({"https://me@u.example/updates/trellune/latest.json"}), std::nullopt},
        {"question mark in host", updater({"https://u.example?/updates/trellune/latest.json"}), std::nullopt},
        {"fragment in host", updater({"https://u.example#/updates/trellune/latest.json"}), std::nullopt},
        {"query after the path", updater({good + "?x=1"}), std::nullopt},
        {"trailing slash", updater({good + "/"}), std::nullopt},
        {"extra segment before", updater({"https://u.example/x/updates/trellune/latest.json"}), std::nullopt},
        {"capital scheme", updater({"HTTPS://u.example/updates/trellune/latest.json"}), std::nullopt},
        {"plain http", updater({"http://u.example/updates/trellune/latest.json"}), std::nullopt},
        {"empty host", updater({"https:///updates/trellune/latest.json"}), std::nullopt},
        {"no path", updater({"https://u.example"}), std::nullopt},
        {"other product", updater({"https://u.example/updates/other/latest.json"}), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = check_updater(c.plugins);
        // ASSERT here because the endpoint and key checks below dereference both optionals.
        ASSERT_EQ(got.has_value(), c.endpoint.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->endpoint, *c.endpoint) << c.what;
            // The accepted key is the configured one with its Unicode spaces trimmed.
            EXPECT_EQ(got->pubkey, trim_unicode_space(c.plugins["updater"]["pubkey"].get<std::string>())) << c.what;
        }
    }
}

TEST(SettingsChecks, SupportUrlRulesAndFolder) {
    const auto family = [](json url) { return json{{"family", {{"supportUrl", std::move(url)}}}}; };
    const auto home = env_of({{"HOME", "/home/u"}});
    struct Case {
        const char* what;
        json plugins;
        bool configured;
    };
    // The support URL follows looser host rules than the updater: a port and a bare host are
    // allowed. User information, an empty host, a host starting with a port, any whitespace (NEL
    // U+0085 included), control characters, DEL, plain http, a non-string, an empty string and a
    // non-object family entry are all refused.
    const Case cases[] = {
        {"plain address", family("https://example.org/support"), true},
        {"with a port", family("https://example.org:8443/support"), true},
        {"host only, trimmed", family("  https://example.org \n"), true},
        {"user information", family("https://me@example.org/"), false},
        {"empty host", family("https:///support"), false},
        {"host beginning with a port", family("https://:80/"), false},
        {"space inside", family("https://example.org/a b"), false},
        {"tab inside", family("https://example.org/a\tb"), false},
        {"next-line character inside", family("https://example.org/a\u0085b"), false},
        {"control character inside", family("https://example.org/a\x01b"), false},
        {"delete character inside", family("https://example.org/a\x7f"), false},
        {"plain http", family("http://example.org/"), false},
        {"not a string", family(3), false},
        {"empty (this build)", family(""), false},
        {"family not an object", json{{"family", json::array()}}, false},
    };
    for (const auto& c : cases) {
        const auto got = check_support(c.plugins, home);
        EXPECT_EQ(got.has_value(), c.configured) << c.what;
    }
    // The family folder is HOME/.local/share/app.quon.family; a trailing slash on HOME is not
    // doubled, XDG_DATA_HOME replaces the HOME-based folder only when it is absolute, and a
    // relative one such as "rel" falls back to HOME.
    const json ok = family("https://example.org/support");
    EXPECT_EQ(check_support(ok, home)->support_url, "https://example.org/support");
    EXPECT_EQ(check_support(ok, home)->family_dir, "/home/u/.local/share/app.quon.family");
    EXPECT_EQ(check_support(ok, env_of({{"HOME", "/home/u/"}}))->family_dir, "/home/u/.local/share/app.quon.family");
    EXPECT_EQ(check_support(ok, env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}}))->family_dir, "/d/app.quon.family");
    EXPECT_EQ(check_support(ok, env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}}))->family_dir,
              "/home/u/.local/share/app.quon.family");
    // A valid URL is still refused when HOME is unset or empty, since no folder can be derived.
    EXPECT_FALSE(check_support(ok, env_of({})));
    EXPECT_FALSE(check_support(ok, env_of({{"HOME", ""}})));
}

TEST(SettingsChecks, TestSettingsOnlyUnderAutomation) {
    const std::string file = ::testing::TempDir() + "/trellune-test-settings.json";
    FILE* f = std::fopen(file.c_str(), "w");
    // The file replaces the updater entry with a loopback endpoint and supplies both CA paths and
    // the Anthropic base URL.
    std::fputs(R"({"updater":{"endpoints":["https://127.0.0.1/updates/trellune/latest.json"],"pubkey":"k"},"updaterCa":"/ca.pem",)"
               R"("assistantCa":"/assistant-ca.pem","anthropicBaseUrl":"https://127.0.0.1:8443/anthropic/"})", f);
    std::fclose(f);
    const auto env = env_of({{"TRELLUNE_TEST_SETTINGS", file}});
    const json plugins = generated_context().plugins;
    // The second argument says whether the run is under automation: when false, the file is
    // ignored even though the variable names it, and when true with no variable there is nothing
    // to read.
    EXPECT_FALSE(test_settings(plugins, false, env));
    EXPECT_FALSE(test_settings(plugins, true, env_of({})));
    const auto given = test_settings(plugins, true, env);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->updater_ca, "/ca.pem");
    EXPECT_EQ(given->assistant_ca, "/assistant-ca.pem");
    ASSERT_TRUE(given->anthropic_base);
    // The trailing slash of the configured base URL is dropped.
    EXPECT_EQ(given->anthropic_base->url, "https://127.0.0.1:8443/anthropic");
    // The returned plugins take the updater entry from the file and keep everything else, such as
    // family, from the compiled context.
    EXPECT_EQ(check_updater(given->plugins)->endpoint, "https://127.0.0.1/updates/trellune/latest.json");
    EXPECT_EQ(given->plugins["family"], plugins["family"]);
    std::remove(file.c_str());
}

// A stand-in for the page's Anthropic wire may only be on 127.0.0.1; the origin is what the page's
// policy gets, the URL what the client is given.
TEST(SettingsChecks, TestStandInsOnlyOnThisComputersLoopbackAddress) {
    struct Case {
        const char* text;
        const char* url;  // nullptr: refused
        const char* origin;
        bool tls;
        int port;
    };
    const Case cases[] = {
        {"https://127.0.0.1:8443/anthropic", "https://127.0.0.1:8443/anthropic", "https://127.0.0.1:8443", true, 8443},
        {"http://127.0.0.1:9000/", "http://127.0.0.1:9000", "http://127.0.0.1:9000", false, 9000},
        {"HTTPS://127.0.0.1", "https://127.0.0.1", "https://127.0.0.1", true, 443},
        {"https://localhost:8443", nullptr, nullptr, false, 0},
        {"https://127.0.0.1.example.com/", nullptr, nullptr, false, 0},
        {"https://user@127.0.0.1:8443/", nullptr, nullptr, false, 0},
        {"https://127.0.0.1:8443/?x=1", nullptr, nullptr, false, 0},
        {"https://127.0.0.1:8443/#x", nullptr, nullptr, false, 0},
        {"https://api.anthropic.com", nullptr, nullptr, false, 0},
        {"ftp://127.0.0.1/", nullptr, nullptr, false, 0},
        {"127.0.0.1:8443", nullptr, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        const auto base = local_base_url(c.text);
        // A null url marks a refusal; the other fields of such a row are not checked.
        if (!c.url) {
            EXPECT_FALSE(base) << c.text;
            continue;
        }
        ASSERT_TRUE(base) << c.text;
        EXPECT_EQ(base->url, c.url) << c.text;
        EXPECT_EQ(base->origin, c.origin) << c.text;
        EXPECT_EQ(base->tls, c.tls) << c.text;
        EXPECT_EQ(base->port, c.port) << c.text;
    }
}

// The stand-in's origin joins "connect-src" and nothing else; without one the policy is the context's.
TEST(SettingsChecks, AStandInWidensOnlyThePagesConnections) {
    const AppContext c = generated_context();
    EXPECT_EQ(content_security_policy(), c.csp);
    const std::string widened = content_security_policy("https://127.0.0.1:8443");
    EXPECT_EQ(widened, c.csp + " https://127.0.0.1:8443");
    // connect-src is the last directive, which is why appending the origin to the end widens only
    // that directive.
    EXPECT_EQ(c.csp.substr(c.csp.rfind("; ") + 2), "connect-src ipc: ipc://localhost https://api.anthropic.com");
}

}  // namespace
}  // namespace trellune
