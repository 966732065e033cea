// A test server from tests/support run by node as a child process: started with its arguments, it
// prints one JSON line when it listens, and it is ended (SIGTERM) when this object goes.
#pragma once

#include <gio/gio.h>

#include <csignal>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/common/glib_ptr.hpp"

namespace trellune {

class NodeServer {
public:
    NodeServer(const std::string& script_name, const std::vector<std::string>& args) {
        const std::string script = std::string(TRELLUNE_SOURCE_DIR) + "/tests/support/" + script_name;
        std::vector<const char*> argv{"node", script.c_str()};
        for (const auto& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        GError* raw = nullptr;
        process_.reset(g_subprocess_newv(
            argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
            &raw));
        GErrorPtr error(raw);
        if (!process_) throw std::runtime_error(error ? error->message : "could not start node");
        GObjectPtr<GDataInputStream> out(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
        GCharPtr line(g_data_input_stream_read_line_utf8(out.get(), nullptr, nullptr, nullptr));
        if (!line) throw std::runtime_error(script_name + " did not start");
        info = nlohmann::json::parse(line.get());
    }
    ~NodeServer() {
        g_subprocess_send_signal(process_.get(), SIGTERM);
        g_subprocess_wait(process_.get(), nullptr, nullptr);
    }
    NodeServer(const NodeServer&) = delete;
    NodeServer& operator=(const NodeServer&) = delete;

    nlohmann::json info;  // the line it printed

private:
    GObjectPtr<GSubprocess> process_;
};

}  // namespace trellune
