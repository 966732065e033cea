// The request proxy's pure rules: which base URLs each provider accepts, how the stored key record
// reads, which redirects are followed, when a proxy is used, and UTF-8 that arrives in pieces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/ai/key_store.hpp"
#include "src/ai/providers.hpp"
#include "src/ai/utf8_stream.hpp"
#include "src/common/http_client.hpp"
#include "src/common/url_parts.hpp"

namespace trellune {
namespace {

std::string resolve(const std::string& provider, const std::string& base) {
    auto r = resolve_provider(provider, base);
    if (auto* e = std::get_if<ProviderError>(&r)) return "error: " + e->text;
    return std::get<std::string>(r);
}

TEST(ProviderTable, FollowsTheDataFileInItsOrder) {
    std::ifstream in(std::string(TRELLUNE_SOURCE_DIR) + "/config/providers.json");
    const auto data = nlohmann::json::parse(in);
    std::vector<std::string> names;
    for (const auto& row : provider_table()) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"openai", "gemini", "deepseek", "qwen", "kimi", "zhipu", "doubao",
                                               "openrouter", "custom"}));
    ASSERT_EQ(data["providers"].size(), provider_table().size());
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& row = provider_table()[i];
        EXPECT_EQ(row.base_urls, data["providers"][i]["baseUrls"].get<std::vector<std::string>>());
        for (const auto& url : row.base_urls) {
            EXPECT_TRUE(url.starts_with("https://")) << url;
            EXPECT_FALSE(url.ends_with("/")) << url;
        }
    }
    EXPECT_EQ(provider_table()[3].base_urls.size(), 3u);  // qwen
    EXPECT_EQ(provider_table()[4].base_urls.size(), 2u);  // kimi
    EXPECT_EQ(provider_table()[5].base_urls.size(), 2u);  // zhipu
}

TEST(ResolveProvider, Table) {
    const std::string openai = provider_table()[0].base_urls[0];
    struct Case {
        std::string provider, base, expected;
    };
    const std::vector<Case> cases = {
        {"openai", openai, openai},
        {"openai", openai + "/", "error: base URL not allowed for openai: " + openai + "/"},
        {"openai", " " + openai, "error: base URL not allowed for openai:  " + openai},
        {"qwen", provider_table()[3].base_urls[0], provider_table()[3].base_urls[0]},
        {"qwen", provider_table()[3].base_urls[1], provider_table()[3].base_urls[1]},
        {"qwen", provider_table()[3].base_urls[2], provider_table()[3].base_urls[2]},
        {"qwen", openai, "error: base URL not allowed for qwen: " + openai},
        {"anthropic", "https://example.com", "error: not a provider of this wire: anthropic"},
        {"OpenAI", openai, "error: not a provider of this wire: OpenAI"},
        {"custom", "https://llm.example.com/v1", "https://llm.example.com/v1"},
        {"custom", "https://llm.example.com/v1/", "error: base URL not allowed: https://llm.example.com/v1/"},
        {"custom", "https://llm.example.com", "https://llm.example.com"},
        {"custom", "https://llm.example.com:8443/v1", "https://llm.example.com:8443/v1"},
        {"custom", "https://llm.example.com:443/v1", "error: base URL not allowed: https://llm.example.com:443/v1"},
        {"custom", "https://LLM.example.com/v1", "error: base URL not allowed: https://LLM.example.com/v1"},
        {"custom", " https://llm.example.com/v1", "error: base URL not allowed:  https://llm.example.com/v1"},
        {"custom", "https://llm.example.com/v1\xC2\xA0", "error: base URL not allowed: https://llm.example.com/v1\xC2\xA0"},
        {"custom", "http://localhost:11434/v1", "http://localhost:11434/v1"},
        {"custom", "http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1"},
        {"custom", "http://[::1]:8080/v1", "http://[::1]:8080/v1"},
        {"custom", "http://192.168.1.2:8080/v1", "error: http:// is allowed only for this computer"},
        {"custom", "http://llm.example.com/v1", "error: http:// is allowed only for this computer"},
        {"custom", "https://user@llm.example.com/v1", "error: invalid URL"},
        {"custom", "https://user:pw@llm.example.com/v1", "error: invalid URL"},
        {"custom", "https://llm.example.com/v1?x=1", "error: invalid URL"},
        {"custom", "https://llm.example.com/v1#top", "error: invalid URL"},
        {"custom", "ftp://llm.example.com/v1", "error: invalid URL"},
        {"custom", "file:///etc/passwd", "error: invalid URL"},
        {"custom", "not a url", "error: invalid URL"},
        {"custom", "", "error: invalid URL"},
        {"custom", "https://llm.example.com/v1\r\nX-Evil: 1", "error: invalid URL"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(c.provider, c.base), c.expected) << c.provider << " " << c.base;
}

TEST(ResolveProvider, LoopbackAndSlashes) {
    for (const char* host : {"localhost", "127.0.0.1", "[::1]"}) EXPECT_TRUE(is_loopback_host(host));
    for (const char* host : {"LOCALHOST", "127.0.0.2", "::1", "localhost.", "0.0.0.0"}) EXPECT_FALSE(is_loopback_host(host));
    EXPECT_EQ(trim_trailing_slash("a///"), "a");
    EXPECT_EQ(trim_trailing_slash("/"), "");
}

TEST(StoredKey, ReadsOnlyWholeRecords) {
    EXPECT_EQ(stored_json({"sk-1 ", "https://x"}), R"({"key":"sk-1 ","baseUrl":"https://x"})");
    auto ok = parse_stored(R"({"baseUrl":"https://x","key":"k"})");
    ASSERT_TRUE(std::holds_alternative<Stored>(ok));
    EXPECT_EQ(std::get<Stored>(ok), (Stored{"k", "https://x"}));
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({"key":"k"})", "stored key: missing field `baseUrl`"},
        {R"({"baseUrl":"b"})", "stored key: missing field `key`"},
        {R"({"key":"k","baseUrl":"b","key":"k2"})", "stored key: duplicate field `key`"},
        {R"({"key":"k","baseUrl":"b","baseUrl":"c"})", "stored key: duplicate field `baseUrl`"},
        {R"(["k","b"])", "stored key: expected an object with key and baseUrl"},
        {R"({"key":1,"baseUrl":"b"})", "stored key: field `key` is not a string"},
        {"sk-plain-text", "stored key: not valid JSON"},
    };
    for (const auto& [text, error] : bad) {
        auto r = parse_stored(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << text;
        EXPECT_EQ(std::get<std::string>(r), error);
    }
}

TEST(Redirects, SameOriginAndAtMostThreeVisited) {
    const std::vector<std::string> one{"https://api.example.com/v1/chat/completions"};
    EXPECT_TRUE(same_origin_redirect("https://api.example.com/v2/x", one));
    EXPECT_TRUE(same_origin_redirect("https://api.example.com:443/x", one));
    EXPECT_FALSE(same_origin_redirect("https://other.example.com/x", one));
    EXPECT_FALSE(same_origin_redirect("http://api.example.com/x", one));
    EXPECT_FALSE(same_origin_redirect("https://api.example.com:8443/x", one));
    const std::vector<std::string> three{one[0], one[0] + "2", one[0] + "3"};
    EXPECT_TRUE(same_origin_redirect("https://api.example.com/4", three));
    auto four = three;
    four.push_back(one[0] + "4");
    EXPECT_FALSE(same_origin_redirect("https://api.example.com/5", four));
}

struct EnvGuard {
    std::vector<std::string> names{"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"};
    EnvGuard() {
        for (const auto& n : names) unsetenv(n.c_str());
    }
    ~EnvGuard() {
        for (const auto& n : names) unsetenv(n.c_str());
    }
};

TEST(ProxyFor, LoopbackAndPlainHttpAlwaysDirect) {
    EnvGuard env;
    setenv("HTTPS_PROXY", "http://proxy.example:3128", 1);
    setenv("ALL_PROXY", "socks5://proxy.example:1080", 1);
    setenv("NO_PROXY", "internal.example, .corp.example", 1);
    EXPECT_EQ(proxy_for("http://localhost:11434/v1/models"), std::nullopt);
    EXPECT_EQ(proxy_for("https://127.0.0.1:8443/v1/models"), std::nullopt);
    EXPECT_EQ(proxy_for("https://[::1]/v1/models"), std::nullopt);
    EXPECT_EQ(proxy_for("http://192.168.1.2/v1"), std::nullopt);
    EXPECT_EQ(proxy_for("https://api.example.com/v1"), "http://proxy.example:3128");
    EXPECT_EQ(proxy_for("https://internal.example/v1"), std::nullopt);
    EXPECT_EQ(proxy_for("https://a.corp.example/v1"), std::nullopt);
    EXPECT_EQ(proxy_for("https://notcorp.example/v1"), "http://proxy.example:3128");
    unsetenv("HTTPS_PROXY");
    EXPECT_EQ(proxy_for("https://api.example.com/v1"), "socks5://proxy.example:1080");
}

std::vector<std::string> feed_all(const std::vector<std::string>& frames) {
    Utf8Stream s;
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(s.feed(f));
    out.push_back(s.finish());
    return out;
}

TEST(Utf8Stream, PiecesAndInvalidBytes) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::vector<std::string> frames, expected;
    };
    const std::vector<Case> cases = {
        {{"a\xC3", "\xA9z"}, {"a", "\xC3\xA9z", ""}},
        {{"\xE2", "\x82", "\xAC"}, {"", "", "\xE2\x82\xAC", ""}},
        {{"\xF0\x9F", "\x98\x80!"}, {"", "\xF0\x9F\x98\x80!", ""}},
        {{"a\xFF" "b"}, {"a" + fffd + "b", ""}},
        {{"a\xE2\x82"}, {"a", fffd}},
        {{"\xC0\xAF"}, {fffd + fffd, ""}},
        {{"\xED\xA0\x80"}, {fffd + fffd + fffd, ""}},  // a surrogate is not UTF-8
        {{"\xE2\x82" "A"}, {fffd + "A", ""}},
        {{"\xF4\x90\x80\x80"}, {fffd + fffd + fffd + fffd, ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(feed_all(c.frames), c.expected);
}

}  // namespace
}  // namespace trellune
