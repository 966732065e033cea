// What the updater's tests share: packages made with libarchive, keys and signatures made with the
// minisign tool, a temporary installed tree, and the update server (tests/support/update-server.mjs)
// running as a child process on 127.0.0.1.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/native/library_fixture.hpp"
#include "tests/native/node_server.hpp"

namespace trellune::test {
namespace fs = std::filesystem;

struct PackEntry {
    enum Kind { File, Dir, Symlink, Hardlink } kind = File;
    std::string name;
    std::string content;  // a file's bytes, or a link's target
};

inline std::string make_tar_gz(const std::vector<PackEntry>& entries) {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
    std::vector<char> buffer(16u << 20);
    size_t used = 0;
    archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used);
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        switch (e.kind) {
            case PackEntry::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_perm(entry.get(), 0755);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
                break;
            case PackEntry::Dir:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                archive_entry_set_perm(entry.get(), 0755);
                break;
            case PackEntry::Symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), e.content.c_str());
                break;
            case PackEntry::Hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), e.content.c_str());
                break;
        }
        archive_write_header(a.get(), entry.get());
        if (e.kind == PackEntry::File) archive_write_data(a.get(), e.content.data(), e.content.size());
    }
    archive_write_close(a.get());
    return std::string(buffer.data(), used);
}

using testing::read_all;
using testing::write_file;

inline void run_tool(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A minisign key pair without a password.
struct SigningKey {
    fs::path secret;
    std::string public_key;  // the .pub file's text
    SigningKey(const fs::path& dir, const std::string& name) : secret(dir / (name + ".key")) {
        const fs::path pub = dir / (name + ".pub");
        run_tool("minisign -G -W -f -p '" + pub.string() + "' -s '" + secret.string() + "' >/dev/null 2>&1");
        public_key = read_all(pub);
    }
    // The .minisig text for `file`; `legacy` signs the raw bytes instead of their hash.
    std::string sign(const fs::path& file, bool legacy = false) const {
        const fs::path sig = file.string() + ".minisig";
        run_tool(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + secret.string() + "' -m '" +
                 file.string() + "' -x '" + sig.string() + "' >/dev/null 2>&1");
        return read_all(sig);
    }
};

// Every file and link below `root` with its content or target: a tree's fingerprint.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) out[rel] = read_all(it->path());
        else out[rel] = "/";
    }
    return out;
}

// The update server serving `folder`; ends when this object goes.
class UpdateServer {
public:
    explicit UpdateServer(const fs::path& folder)
        : server_("update-server.mjs", {folder.string()}),
          port(server_.info["port"].get<int>()),
          ca_file(server_.info["ca"].get<std::string>()) {}
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
    void get(const std::string& path) const {
        run_tool("curl -sf --cacert '" + ca_file + "' '" + url(path) + "' >/dev/null");
    }

private:
    NodeServer server_;

public:
    int port = 0;
    std::string ca_file;
};

}  // namespace trellune::test
