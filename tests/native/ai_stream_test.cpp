// Provider calls streamed through the real HTTP client to the fake provider on 127.0.0.1: frames,
// invalid bytes, statuses, redirects, time-outs, the answer cap, cancelling and the proxy.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/ai/ai_stream.hpp"
#include "tests/native/ai_fixture.hpp"

namespace trellune {
namespace {

using namespace std::chrono_literals;

// The events of one call, collected from the stream's thread.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AiEvent> list;

    Events() = default;
    Events(Events&& other) : list(std::move(other.list)) {}

    AiEventSink sink() {
        return [this](AiEvent e) {
            std::lock_guard lock(mutex);
            list.push_back(std::move(e));
            changed.notify_all();
        };
    }
    std::vector<std::string> kinds() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e["kind"].get<std::string>());
        return out;
    }
    std::string text() {
        std::lock_guard lock(mutex);
        std::string out;
        for (const auto& e : list) {
            if (e["kind"] == "data") out += e["text"].get<std::string>();
        }
        return out;
    }
    AiEvent last() {
        std::lock_guard lock(mutex);
        return list.empty() ? AiEvent() : list.back();
    }
    bool wait_for(size_t count, std::chrono::seconds limit = 60s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return list.size() >= count; });
    }
};

ClientSettings test_settings(const FakeProvider& fake) {
    ClientSettings s = ai_http_client("Trellune", "0.8.0");
    s.ca_file = fake.ca_file;
    // Roomy, so that a busy machine never turns a slow answer into a failure; the tests of the
    // time limits pass their own short ones (the real limits are minutes; the rules are the same).
    s.read_timeout = 10s;
    s.total_timeout = 30s;
    s.connect_timeout = 5s;
    return s;
}

Events call(const FakeProvider& fake, const std::string& url, const std::string& method = "POST",
            std::optional<std::string> body = std::string(R"({"model":"m"})"), const std::string& key = "sk-test",
            std::chrono::milliseconds total = 30s, std::chrono::milliseconds read = 10s) {
    Events events;
    RunningRequest running;
    ClientSettings settings = test_settings(fake);
    settings.total_timeout = total;
    settings.read_timeout = read;
    ai_stream(settings, StreamCall{method, url, key, std::move(body)}, events.sink(), running);
    return events;
}

Json last_request(const FakeProvider& fake) {
    Events log = call(fake, fake.http("/__log"), "GET", std::nullopt);
    return Json::parse(log.text())["requests"].back();
}

TEST(AiStream, AnswersStatusesAndBytes) {
    FakeProvider fake;
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string path;
        int status;
        std::string text;  // empty: not checked
        std::vector<std::string> tail;
    };
    const std::vector<Case> cases = {
        {"/split/chat/completions", 200, "a\xC3\xA9\xE2\x82\xAC" "b", {"end"}},
        {"/invalid/chat/completions", 200, "a" + fffd + "b", {"end"}},
        {"/truncated/chat/completions", 200, "a" + fffd, {"end"}},
        {"/status/429/chat/completions", 429, R"({"error":{"message":"status 429"}})", {"end"}},
        {"/status/500/chat/completions", 500, R"({"error":{"message":"status 500"}})", {"end"}},
        {"/redirect-same/3/chat/completions", 200, "arrived POST 13", {"end"}},
        {"/redirect-same/4/chat/completions", 307, "moved", {"end"}},
        {"/redirect-to/host", 302, "elsewhere", {"end"}},
        {"/redirect-to/port", 302, "elsewhere", {"end"}},
        {"/redirect-to/http", 302, "elsewhere", {"end"}},
    };
    for (const auto& c : cases) {
        Events e = call(fake, fake.https(c.path));
        const auto kinds = e.kinds();
        ASSERT_GE(kinds.size(), 2u) << c.path << " " << e.last().dump();
        EXPECT_EQ(kinds.front(), "head") << c.path;
        EXPECT_EQ(e.list.front()["status"], c.status) << c.path;
        EXPECT_EQ(e.text(), c.text) << c.path;
        EXPECT_EQ(kinds.back(), c.tail.back()) << c.path << " " << e.last().dump();
        for (size_t i = 1; i + 1 < kinds.size(); ++i) EXPECT_EQ(kinds[i], "data") << c.path;
    }
    // A followed 303 continues as GET without the body.
    Events sse = call(fake, fake.https("/openai/chat/completions"));
    EXPECT_NE(sse.text().find("data: [DONE]"), std::string::npos);
    const Json seen = last_request(fake);
    EXPECT_EQ(seen["authorization"], "Bearer sk-test");
    EXPECT_EQ(seen["userAgent"], "Trellune/0.8.0");
    EXPECT_EQ(seen["accept"], "text/event-stream, application/json");
    EXPECT_EQ(seen["contentType"], "application/json");
    EXPECT_EQ(seen["body"], R"({"model":"m"})");
    Events models = call(fake, fake.https("/openai/models"), "GET", std::nullopt);
    EXPECT_EQ(Json::parse(models.text())["data"][0]["id"], "model-a");
    EXPECT_EQ(last_request(fake)["accept"], "application/json");
}

TEST(AiStream, TheAnswerCapIs32MiB) {
    FakeProvider fake;
    // The whole time limits: 64 MiB through a busy machine can take a while, and the fake provider
    // may pause for more than a second between its writes.
    Events exact = call(fake, fake.http("/size/33554432/x"), "GET", std::nullopt, "k", 600s, 60s);
    EXPECT_EQ(exact.kinds().back(), "end");
    EXPECT_EQ(exact.text().size(), 33'554'432u);
    Events over = call(fake, fake.http("/size/33554433/x"), "GET", std::nullopt, "k", 600s, 60s);
    EXPECT_EQ(over.last(), ai_error_event("other", "The response is too large."));
    for (const auto& k : over.kinds()) EXPECT_NE(k, "end");
}

TEST(AiStream, FailuresAreClassified) {
    FakeProvider fake;
    const std::string body = R"({"model":"m"})";
    Events stall = call(fake, fake.http("/stall/x"), "POST", body, "sk-test", 3s, 1s);
    EXPECT_EQ(stall.kinds(), (std::vector<std::string>{"head", "error"}));
    EXPECT_EQ(stall.last()["error"], "timeout");
    Events trickle = call(fake, fake.http("/trickle/x"), "POST", body, "sk-test", 3s, 1s);
    EXPECT_EQ(trickle.last()["error"], "timeout") << trickle.last().dump();
    // A port nobody listens on: the proxy's own port closed for plain requests is not that, so use
    // a port freshly released.
    Events refused = call(fake, "http://127.0.0.1:1/v1/chat/completions");
    EXPECT_EQ(refused.last()["error"], "offline") << refused.last().dump();
    // A key that would smuggle a header in never reaches the server.
    const size_t before = Json::parse(call(fake, fake.http("/__log"), "GET", std::nullopt).text())["requests"].size();
    Events smuggled = call(fake, fake.http("/echo/x"), "POST", "{}", "sk\r\nX-Injected: 1");
    EXPECT_EQ(smuggled.kinds(), (std::vector<std::string>{"error"}));
    EXPECT_EQ(smuggled.last()["error"], "other");
    EXPECT_EQ(smuggled.last()["message"].get<std::string>().find("sk"), std::string::npos);
    const size_t after = Json::parse(call(fake, fake.http("/__log"), "GET", std::nullopt).text())["requests"].size();
    EXPECT_EQ(after, before);
}

TEST(AiStream, NothingFollowsACancel) {
    FakeProvider fake;
    AiState state;
    Events events, replaced;
    auto trickle = [&](Events& into) {
        return [&fake, &into](const RunningRequest& running) {
            ClientSettings s = test_settings(fake);
            s.total_timeout = 60s;
            ai_stream(s, StreamCall{"GET", fake.http("/trickle/x"), "k", std::nullopt}, into.sink(), running);
        };
    };
    // A second call under the same id does not make the first one uncancellable.
    state.start(7, trickle(replaced));
    state.start(7, trickle(events));
    ASSERT_TRUE(events.wait_for(2));  // head and a first piece
    ASSERT_TRUE(replaced.wait_for(2));
    state.cancel(7);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!state.idle() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(state.idle());
    EXPECT_EQ(state.running(), 0u);
    const size_t count = events.kinds().size();
    for (const auto& k : events.kinds()) EXPECT_TRUE(k == "head" || k == "data") << k;
    for (const auto& k : replaced.kinds()) EXPECT_TRUE(k == "head" || k == "data") << k;
    state.cancel(7);  // a finished call: fine
    state.cancel(12345);
    EXPECT_EQ(events.kinds().size(), count);
}

// A call's thread waits for the next call once its own ended; a call that finds no thread waiting
// gets one of its own, so two streams never queue behind each other.
TEST(AiStream, CallsReuseAWaitingThreadAndNeverQueue) {
    FakeProvider fake;
    AiState state;
    auto stream = [&](Events& into, const std::string& path) {
        return [&fake, &into, path](const RunningRequest& running) {
            ClientSettings s = test_settings(fake);
            s.total_timeout = 60s;
            ai_stream(s, StreamCall{"GET", fake.http(path), "k", std::nullopt}, into.sink(), running);
        };
    };
    Events ended, one, two;
    state.start(1, stream(ended, "/openai/models"));
    ASSERT_TRUE(ended.wait_for(3));  // head, data, end
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!state.idle() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(state.idle());
    state.start(2, stream(one, "/trickle/x"));
    state.start(3, stream(two, "/trickle/y"));
    EXPECT_TRUE(one.wait_for(2));
    EXPECT_TRUE(two.wait_for(2));
    state.cancel(2);
    state.cancel(3);
    while (!state.idle() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(state.idle());
    EXPECT_EQ(state.running(), 0u);
}

TEST(AiStream, HttpsGoesThroughTheProxyUnlessExcluded) {
    FakeProvider fake;
    const std::string host = "fake-provider.test:" + std::to_string(fake.https_port);
    setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(fake.proxy_port)).c_str(), 1);
    unsetenv("NO_PROXY");
    Events via = call(fake, "https://" + host + "/echo/x");
    ASSERT_EQ(via.kinds().back(), "end") << via.last().dump();
    EXPECT_EQ(Json::parse(via.text())["host"], host);
    auto proxy_log = [&] { return Json::parse(call(fake, "http://127.0.0.1:" + std::to_string(fake.proxy_port) + "/__log", "GET", std::nullopt).text()); };
    EXPECT_EQ(proxy_log(), Json::array({host}));
    // Loopback never goes through it, nor an excluded host (whose name then resolves nowhere).
    Events loop = call(fake, fake.https("/echo/x"));
    EXPECT_EQ(loop.kinds().back(), "end");
    setenv("NO_PROXY", "fake-provider.test", 1);
    Events excluded = call(fake, "https://" + host + "/echo/x");
    EXPECT_EQ(excluded.kinds(), (std::vector<std::string>{"error"}));
    EXPECT_EQ(proxy_log(), Json::array({host}));
    unsetenv("HTTPS_PROXY");
    unsetenv("NO_PROXY");
}

TEST(AiRequest, RefusalsComeBeforeAnythingIsSent) {
    AiFixture f;
    const Json channel = {{"__channel", 1}};
    auto request = [&](Json req) { return f.run("ai_request", {{"req", req}, {"onEvent", channel}}); };
    const Json base = {{"id", 1}, {"provider", "custom"}, {"method", "POST"}, {"path", "/chat/completions"}};
    struct Case {
        Json patch;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{{"key", "k"}}, "a key needs its base URL"},
        {{{"baseUrl", "http://127.0.0.1:9/v1"}}, "a key needs its base URL"},
        {{{"key", "k"}, {"baseUrl", "http://127.0.0.1:9/v1"}, {"method", "GET"}}, "request not allowed: GET /chat/completions"},
        {{{"key", "k"}, {"baseUrl", "http://127.0.0.1:9/v1"}, {"path", "/models"}}, "request not allowed: POST /models"},
        {{{"key", "k"}, {"baseUrl", "http://127.0.0.1:9/v1"}, {"method", "post"}}, "request not allowed: post /chat/completions"},
        {{{"key", "k"}, {"baseUrl", "http://10.0.0.1:9/v1"}}, "http:// is allowed only for this computer"},
        {{{"key", "k"}, {"baseUrl", "http://127.0.0.1:9/v1"}, {"id", -1}},
         "invalid args `req` for command `ai_request`: `id` must be a non-negative integer"},
        {{{"key", "k"}, {"baseUrl", "http://127.0.0.1:9/v1"}, {"id", 1.5}},
         "invalid args `req` for command `ai_request`: `id` must be a non-negative integer"},
        {{{"key", 5}, {"baseUrl", "http://127.0.0.1:9/v1"}},
         "invalid args `req` for command `ai_request`: `key` must be a string or null"},
    };
    for (const auto& c : cases) {
        Json req = base;
        req.update(c.patch);
        const Reply r = request(req);
        EXPECT_FALSE(r.ok) << req;
        EXPECT_EQ(r.value, c.error) << req;
    }
    // No stored key for the provider: the page hears "nokey" and the call answers null, even for a
    // call that is not allowed.
    f.run("secret_delete", {{"user", "deepseek-api-key"}});
    Json nokey = base;
    nokey["provider"] = "deepseek";
    nokey["path"] = "/nothing";
    const Reply r = request(nokey);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, nullptr);
}

}  // namespace
}  // namespace trellune
