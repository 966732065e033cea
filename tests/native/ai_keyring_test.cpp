// The key commands against the real keyring daemon on the test run's private session bus.
#include <gtest/gtest.h>

#include <string>

#include "src/ai/key_store.hpp"
#include "src/lib/app_state.hpp"
#include "tests/native/ai_fixture.hpp"

namespace trellune {
namespace {

TEST(Keyring, AnthropicKeyRoundTripAndDelete) {
    AiFixture f;
    EXPECT_EQ(f.run("secret_delete", {{"user", "anthropic-api-key"}}).value, nullptr);  // no item: fine
    EXPECT_EQ(f.run("secret_get", {{"user", "anthropic-api-key"}}).value, nullptr);
    EXPECT_TRUE(f.run("secret_set", {{"user", "anthropic-api-key"}, {"value", " sk-ant-1 "}}).ok);
    EXPECT_EQ(f.run("secret_get", {{"user", "anthropic-api-key"}}).value, " sk-ant-1 ");
    EXPECT_TRUE(f.run("secret_set", {{"user", "anthropic-api-key"}, {"value", "sk-ant-2"}}).ok);
    EXPECT_EQ(f.run("secret_get", {{"user", "anthropic-api-key"}}).value, "sk-ant-2");
    EXPECT_TRUE(f.run("secret_delete", {{"user", "anthropic-api-key"}}).ok);
    EXPECT_EQ(f.run("secret_get", {{"user", "anthropic-api-key"}}).value, nullptr);
}

TEST(Keyring, ErrorTexts) {
    AiFixture f;
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {"secret_get", {{"user", "openai-api-key"}}, "secret not readable: openai-api-key"},
        {"secret_set", {{"user", "openai-api-key"}, {"value", "x"}}, "use ai_key_save for openai-api-key"},
        {"secret_set", {{"user", "nobody-api-key"}, {"value", "x"}}, "use ai_key_save for nobody-api-key"},
        {"secret_delete", {{"user", "nobody-api-key"}}, "secret not allowed: app.trellune.desktop/nobody-api-key"},
        {"ai_key_save", {{"provider", "openai"}, {"key", "   "}, {"baseUrl", provider_base("openai")}}, "empty key"},
        {"ai_key_save", {{"provider", "custom"}, {"key", "k"}, {"baseUrl", "https://llm.example.com/v1/"}},
         "base URL not allowed: https://llm.example.com/v1/"},
        {"ai_key_save", {{"provider", "anthropic"}, {"key", "k"}, {"baseUrl", "https://x"}},
         "not a provider of this wire: anthropic"},
    };
    for (const auto& c : cases) {
        const Reply r = f.run(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.args;
        EXPECT_EQ(r.value, c.error);
    }
    EXPECT_TRUE(f.run("secret_delete", {{"user", "custom-api-key"}}).ok);
    // The refused custom save stored nothing.
    EXPECT_EQ(KeyringEntry("app.trellune.desktop", "custom-api-key").get(),
              (std::variant<std::optional<std::string>, std::string>(std::optional<std::string>{})));
}

TEST(Keyring, ProviderKeyStoredAsRecordAndForgottenOnDelete) {
    AiFixture f;
    ASSERT_TRUE(f.run("ai_key_save", {{"provider", "openai"}, {"key", "sk-1 "}, {"baseUrl", provider_base("openai")}}).ok);
    auto stored = KeyringEntry("app.trellune.desktop", "openai-api-key").get();
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(stored));
    EXPECT_EQ(*std::get<std::optional<std::string>>(stored),
              R"({"key":"sk-1 ","baseUrl":")" + provider_base("openai") + R"("})");
    EXPECT_EQ(f.app().ai.cached_key("openai"), (Stored{"sk-1 ", provider_base("openai")}));
    EXPECT_TRUE(f.run("secret_delete", {{"user", "openai-api-key"}}).ok);
    EXPECT_EQ(f.app().ai.cached_key("openai"), std::nullopt);
    EXPECT_EQ(std::get<std::optional<std::string>>(KeyringEntry("app.trellune.desktop", "openai-api-key").get()),
              std::nullopt);
}

}  // namespace
}  // namespace trellune
