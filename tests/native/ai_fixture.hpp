// What the assistant bridge's tests share: an application state to run commands on, and the fake
// provider (tests/support/fake-provider.mjs) running as a child process on 127.0.0.1.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/ai/providers.hpp"
#include "src/lib/app_state.hpp"
#include "src/lib/dispatcher.hpp"
#include "src/shell/glib_ptr.hpp"

namespace trellune {

inline std::string provider_base(const std::string& name) {
    for (const auto& row : provider_table()) {
        if (row.name == name) return row.base_urls.at(0);
    }
    return "";
}

class AiFixture {
public:
    AiFixture() {
        namespace fs = std::filesystem;
        std::string t = (fs::temp_directory_path() / "trellune-ai-XXXXXX").string();
        tmp_ = mkdtemp(t.data());
        AppDirs dirs{tmp_ / "data", tmp_ / "config", tmp_ / "cache", tmp_ / "log"};
        shell_ = std::make_unique<Shell>(context_, dirs, Shell::Options{});
        app_.emplace(context_, *shell_);
    }
    ~AiFixture() {
        app_.reset();
        shell_.reset();
        std::filesystem::remove_all(tmp_);
    }
    AppState& app() { return *app_; }
    Reply run(CommandBody body, const Json& args) {
        Call call;
        call.args = args;
        return body(*app_, call, "main");
    }

private:
    std::filesystem::path tmp_;
    AppContext context_ = generated_context();
    std::unique_ptr<Shell> shell_;
    std::optional<AppState> app_;
};

// The fake provider; ends when this object goes (its standard input closes).
class FakeProvider {
public:
    FakeProvider() {
        const std::string script = std::string(TRELLUNE_SOURCE_DIR) + "/tests/support/fake-provider.mjs";
        GError* raw = nullptr;
        process_.reset(g_subprocess_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &raw, "node",
            script.c_str(), nullptr));
        GErrorPtr error(raw);
        if (!process_) throw std::runtime_error(error ? error->message : "could not start node");
        GObjectPtr<GDataInputStream> out(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
        GCharPtr line(g_data_input_stream_read_line_utf8(out.get(), nullptr, nullptr, nullptr));
        if (!line) throw std::runtime_error("the fake provider did not start");
        const auto info = nlohmann::json::parse(line.get());
        http_port = info["http"].get<int>();
        https_port = info["https"].get<int>();
        proxy_port = info["proxy"].get<int>();
        ca_file = info["ca"].get<std::string>();
    }
    ~FakeProvider() {
        g_subprocess_force_exit(process_.get());
        g_subprocess_wait(process_.get(), nullptr, nullptr);
    }
    std::string http(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(http_port) + path; }
    std::string https(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(https_port) + path;
    }

    int http_port = 0, https_port = 0, proxy_port = 0;
    std::string ca_file;

private:
    GObjectPtr<GSubprocess> process_;
};

}  // namespace trellune
