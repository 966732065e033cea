// What the assistant bridge's tests share: an application state to run commands on, and the fake
// provider (tests/support/fake-provider.mjs) running as a child process on 127.0.0.1.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/ai/providers.hpp"
#include "src/common/glib_ptr.hpp"
#include "src/lib/app_state.hpp"
#include "src/lib/dispatcher.hpp"
#include "tests/native/node_server.hpp"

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
    // Runs the named command's row as the dispatcher does, arguments checked first, on this thread.
    Reply run(std::string_view name, const Json& args) {
        const CommandEntry* row = find_command(name);
        if (!row) return Reply::error("no such command: " + std::string(name));
        Call call;
        call.name = std::string(name);
        call.args = args;
        if (auto err = check_arguments(*row, args)) return Reply::error(*err);
        return row->body(*app_, call, "main");
    }

private:
    std::filesystem::path tmp_;
    AppContext context_ = generated_context();
    std::unique_ptr<Shell> shell_;
    std::optional<AppState> app_;
};

// The fake provider; ends when this object goes.
class FakeProvider {
public:
    FakeProvider()
        : server_("fake-provider.mjs", {}),
          http_port(server_.info["http"].get<int>()),
          https_port(server_.info["https"].get<int>()),
          proxy_port(server_.info["proxy"].get<int>()),
          ca_file(server_.info["ca"].get<std::string>()) {}
    std::string http(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(http_port) + path; }
    std::string https(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(https_port) + path;
    }

private:
    NodeServer server_;

public:
    int http_port = 0, https_port = 0, proxy_port = 0;
    std::string ca_file;
};

}  // namespace trellune
