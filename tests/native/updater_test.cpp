// The updater against a real HTTPS server on 127.0.0.1, real minisign signatures and real archives:
// what a check finds, what an install does to an installed tree, and every package it must refuse
// with the tree untouched. Then the commands' own rules and the progress events' thinning.
#include <atomic>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "src/updater/minisign.hpp"
#include "src/updater/relaunch.hpp"
#include "src/updater/update_client.hpp"
#include "src/updater/update_progress.hpp"
#include "tests/native/ai_fixture.hpp"
#include "tests/native/updater_fixture.hpp"

namespace trellune {
namespace {
using namespace trellune::test;

// The content of a valid package: the executable at bin/trellune, shared data with a relative
// link, a desktop entry, and the web extension under lib/trellune. marker makes each package's
// bytes distinct, so a test can tell which package was installed.
std::vector<PackEntry> good_tree(const std::string& marker) {
    return {{PackEntry::Dir, "bin"},
            {PackEntry::File, "bin/trellune", "#!/bin/sh\necho " + marker + "\n"},
            {PackEntry::Dir, "share/trellune"},
            {PackEntry::File, "share/trellune/notes.txt", marker},
            {PackEntry::Symlink, "share/trellune/latest.txt", "notes.txt"},
            {PackEntry::File, "share/applications/app.trellune.desktop.desktop", "[Desktop Entry]\n"},
            {PackEntry::Dir, "lib/trellune/web-extensions"},
            {PackEntry::File, "lib/trellune/web-extensions/libtrellune_page_extension.so", marker}};
}

// Each test gets its own folder, named after the process number and the test name. The folder
// holds the served files, the installed tree and two minisign key pairs, and the update server
// serves the served folder.
class UpdaterTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so dir_ and served_ come first. The comma
    // expression creates the served folder before its path is stored, so it exists before the keys
    // are made in dir_ and before the server starts on it.
    UpdaterTest()
        : dir_(fs::temp_directory_path() / ("trellune-updater-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          served_((fs::create_directories(dir_ / "served"), dir_ / "served")),
          key_(dir_, "release"),
          other_key_(dir_, "other"),
          server_(served_) {
        // The installed tree holds an old executable, old notes and keep.txt. The package names no
        // keep.txt, so every install must leave it in place.
        prefix_ = dir_ / "installed";
        write_file(prefix_ / "bin" / "trellune", "old executable");
        write_file(prefix_ / "share" / "trellune" / "notes.txt", "old notes");
        write_file(prefix_ / "share" / "keep.txt", "not ours");
    }
    ~UpdaterTest() override { fs::remove_all(dir_); }

    // Serves `package` as NAME, signed by `key`, with a manifest naming it at `mode`/NAME.
    UpdateDescription publish(const std::string& name, const std::string& package, const SigningKey& key,
                              const std::string& mode = "packages", bool legacy = false) {
        // Writing the package and then signing the served file means the signature covers exactly
        // the bytes the server sends.
        write_file(served_ / name, package);
        // The first path segment, mode, chooses how the server delivers the package, as the tests
        // show: whole ("packages"), chunked, truncated, stalled, or held until "/release" is
        // fetched.
        UpdateDescription d{"9.0.0", "", server_.url("/" + mode + "/" + name), key.sign(served_ / name, legacy)};
        // Each publish replaces latest.json, so the package published last is the one the manifest
        // names. Its only platform entry is platform_key().
        const nlohmann::json manifest = {{"version", d.version},
                                         {"notes", "better"},
                                         {"platforms", {{platform_key(), {{"url", d.url}, {"signature", d.signature}}}}}};
        write_file(served_ / "latest.json", manifest.dump());
        return d;
    }

    // The updater trusts only key_'s public key, so anything signed by other_key_ must be refused.
    // It verifies TLS against the test server's CA file and installs into prefix_ with
    // bin/trellune as its executable.
    Updater updater(std::string version = "0.8.0") {
        UpdaterSettings s;
        s.config = {server_.url("/updates/trellune/latest.json"), key_.public_key};
        s.current_version = std::move(version);
        s.user_agent = "Trellune/test";
        s.ca_file = server_.ca_file;
        s.tree = InstalledTree{prefix_, prefix_ / "bin" / "trellune"};
        return Updater(s);
    }

    // Returns the download's error if there is one, otherwise the install's result; the progress
    // callback is ignored.
    std::optional<std::string> download_and_install(const UpdateDescription& d) {
        std::string package;
        const Updater u = updater();
        if (auto err = u.download(d, [](uint64_t, std::optional<uint64_t>) {}, package)) return err;
        return u.install(d, package);
    }

    fs::path dir_, served_, prefix_;
    SigningKey key_, other_key_;
    UpdateServer server_;
};

// check sets found only when the manifest's version is newer than the running one. An equal or
// older version clears found and is still no error.
TEST_F(UpdaterTest, CheckFindsOnlyANewerVersion) {
    publish("p.tar.gz", make_tar_gz(good_tree("new")), key_);
    std::optional<UpdateDescription> found;
    ASSERT_EQ(updater("0.8.0").check(found), std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "9.0.0");
    EXPECT_EQ(found->url, server_.url("/packages/p.tar.gz"));
    EXPECT_EQ(updater("9.0.0").check(found), std::nullopt);
    EXPECT_FALSE(found);
    EXPECT_EQ(updater("10.0.0").check(found), std::nullopt);
    EXPECT_FALSE(found);

    // A version that is not a version number, a manifest without this platform, and a missing
    // manifest each give their own error; the 404 error names the manifest URL.
    write_file(served_ / "latest.json", R"({"version":"soon","platforms":{}})");
    EXPECT_EQ(updater().check(found), "the update manifest has an invalid version: soon");
    write_file(served_ / "latest.json", R"({"version":"9.0.0","platforms":{"other-os":{}}})");
    EXPECT_EQ(updater().check(found), "the update manifest has no package for " + platform_key());
    fs::remove(served_ / "latest.json");
    EXPECT_EQ(updater().check(found),
              "the update server answered with status 404: " + server_.url("/updates/trellune/latest.json"));
}

// After the install the new executable, notes, relative link and desktop entry are in place, and
// keep.txt is untouched.
TEST_F(UpdaterTest, InstallReplacesTheInstalledTree) {
    const auto d = publish("p.tar.gz", make_tar_gz(good_tree("new")), key_);
    ASSERT_EQ(download_and_install(d), std::nullopt);
    EXPECT_EQ(read_all(prefix_ / "bin" / "trellune"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(read_all(prefix_ / "share" / "trellune" / "notes.txt"), "new");
    EXPECT_EQ(fs::read_symlink(prefix_ / "share" / "trellune" / "latest.txt"), "notes.txt");
    EXPECT_TRUE(fs::exists(prefix_ / "share" / "applications" / "app.trellune.desktop.desktop"));
    EXPECT_EQ(read_all(prefix_ / "share" / "keep.txt"), "not ours");
    // Nothing of the staging folder is left beside the tree.
    for (const auto& e : fs::directory_iterator(prefix_)) EXPECT_NE(e.path().filename().string()[0], '.');
}

// The web process's extension speaks its executable's protocol: it comes with the package, into an
// installed tree that had none as into one that had one; a package without it keeps the installed one.
TEST_F(UpdaterTest, TheExtensionMovesWithTheExecutable) {
    // The extension's fixed path in the installed tree.
    const fs::path extension = prefix_ / "lib" / "trellune" / "web-extensions" / "libtrellune_page_extension.so";
    // The first install brings the extension into a tree that had none.
    ASSERT_EQ(download_and_install(publish("p.tar.gz", make_tar_gz(good_tree("new")), key_)), std::nullopt);
    EXPECT_EQ(read_all(extension), "new");
    ASSERT_EQ(download_and_install(publish("q.tar.gz", make_tar_gz(good_tree("newer")), key_)), std::nullopt);
    EXPECT_EQ(read_all(extension), "newer");
    auto without = good_tree("last");
    // Drops every lib/ entry, so this package carries no extension.
    std::erase_if(without, [](const PackEntry& e) { return e.name.starts_with("lib/"); });
    ASSERT_EQ(download_and_install(publish("r.tar.gz", make_tar_gz(without), key_)), std::nullopt);
    EXPECT_EQ(read_all(prefix_ / "bin" / "trellune"), "#!/bin/sh\necho last\n");
    // The extension left by the previous package stays: an install without it does not remove it.
    EXPECT_EQ(read_all(extension), "newer");
    // No entry whose name starts with a dot is left anywhere in the tree.
    for (const auto& e : fs::recursive_directory_iterator(prefix_)) EXPECT_NE(e.path().filename().string()[0], '.');
}

// In "packages" mode the server announces the length, and in "chunked" mode it does not. Every
// callback must pass the same total, the announced length or none, and the byte counts must add up
// to the package size.
TEST_F(UpdaterTest, DownloadReportsTheAnnouncedLengthOrNone) {
    const std::string package(700'000, 'x');
    for (const std::string mode : {"packages", "chunked"}) {
        const auto d = publish("p.bin", package, key_, mode);
        uint64_t received = 0;
        std::set<std::optional<uint64_t>> totals;
        std::string got;
        ASSERT_EQ(updater().download(d, [&](uint64_t n, std::optional<uint64_t> total) {
            received += n;
            totals.insert(total);
        }, got), std::nullopt) << mode;
        EXPECT_EQ(got, package) << mode;
        EXPECT_EQ(received, package.size()) << mode;
        const std::optional<uint64_t> announced = mode == "packages" ? std::optional<uint64_t>(package.size()) : std::nullopt;
        EXPECT_EQ(totals, (std::set<std::optional<uint64_t>>{announced})) << mode;
    }
}

// Each refused package must leave the installed tree exactly as snapshotted, and must create no
// "evil" file beside the tree or inside it.
TEST_F(UpdaterTest, RefusedPackagesLeaveTheTreeUntouched) {
    const std::string good = make_tar_gz(good_tree("new"));
    // Appends extra entries to the good tree and packs the result.
    auto with = [&](std::vector<PackEntry> extra) {
        auto entries = good_tree("new");
        entries.insert(entries.end(), extra.begin(), extra.end());
        return make_tar_gz(entries);
    };
    struct Case {
        const char* what;
        std::function<UpdateDescription()> publish;
        std::string error;  // the start of the error text
    };
    const Case cases[] = {
        {"a signature over other bytes",
         [&] {
             // The signature belongs to package q, made with the right key; attached to p, it
             // fails the byte check rather than the key check.
             auto d = publish("p.tar.gz", good, key_);
             d.signature = publish("q.tar.gz", with({{PackEntry::File, "share/trellune/x", "x"}}), key_).signature;
             return d;
         },
         "the update package does not match its signature"},
        {"a package signed with another key", [&] { return publish("p.tar.gz", good, other_key_); },
         "the update package was signed with another key"},
        {"a signature of the legacy kind", [&] { return publish("p.tar.gz", good, key_, "packages", true); },
         "the update's signature is not of the prehashed kind"},
        {"a truncated download", [&] { return publish("p.tar.gz", good, key_, "truncated"); }, "transfer closed"},
        {"an entry climbing out",
         [&] { return publish("p.tar.gz", with({{PackEntry::File, "share/../../evil", "x"}}), key_); },
         "the update package holds a path that leaves its folder: \"share/../../evil\""},
        {"an absolute path", [&] { return publish("p.tar.gz", with({{PackEntry::File, (dir_ / "evil").string(), "x"}}), key_); },
         "the update package holds a path that leaves its folder"},
        {"a link to an absolute path",
         [&] { return publish("p.tar.gz", with({{PackEntry::Symlink, "share/trellune/l", "/etc/passwd"}}), key_); },
         "the update package holds a link that points outside it: \"share/trellune/l\""},
        {"a link climbing out",
         [&] { return publish("p.tar.gz", with({{PackEntry::Symlink, "share/trellune/l", "../../../evil"}}), key_); },
         "the update package holds a link that points outside it"},
        {"a hard link to outside",
         [&] { return publish("p.tar.gz", with({{PackEntry::Hardlink, "share/trellune/h", "../evil"}}), key_); },
         "the update package holds a link that points outside it"},
        {"a file written through a link",
         [&] {
             // The link share/up points to "..", which stays inside the package, so the link rules
             // pass it. Writing a file through that link is what makes unpacking fail.
             return publish("p.tar.gz",
                            with({{PackEntry::Symlink, "share/up", ".."}, {PackEntry::File, "share/up/share/evil", "x"}}),
                            key_);
         },
         "the update package could not be unpacked"},
        {"a file outside bin and share",
         [&] { return publish("p.tar.gz", with({{PackEntry::File, "lib/evil.so", "x"}}), key_); },
         "the update package holds a file outside bin/trellune, lib/trellune and share: \"lib/evil.so\""},
        {"no executable", [&] { return publish("p.tar.gz", make_tar_gz({{PackEntry::File, "share/trellune/a", "a"}}), key_); },
         "the update package holds no application"},
        {"not an archive", [&] { return publish("p.tar.gz", "just text", key_); }, "the update package is"},
    };
    // One snapshot serves all cases: each refusal must leave the tree exactly as it was.
    const auto before = snapshot(prefix_);
    for (const auto& c : cases) {
        // Each case publishes again and so replaces the manifest and p.tar.gz.
        const auto err = download_and_install(c.publish());
        ASSERT_TRUE(err) << c.what;
        EXPECT_TRUE(err->starts_with(c.error)) << c.what << ": " << *err;
        EXPECT_EQ(snapshot(prefix_), before) << c.what;
        EXPECT_FALSE(fs::exists(dir_ / "evil")) << c.what;
        EXPECT_FALSE(fs::exists(prefix_ / "evil")) << c.what;
    }
}

// A swap that fails after some files of the package went in puts every one of them back: the
// desktop entry, the data, the extension and any folder the install made.
TEST_F(UpdaterTest, AFailedSwapPutsEveryFileBack) {
    // Old versions of the desktop entry and the extension are present, so a failed swap must
    // restore them, not just remove the new ones.
    write_file(prefix_ / "share" / "applications" / "app.trellune.desktop.desktop", "old entry");
    write_file(prefix_ / "lib" / "trellune" / "web-extensions" / "libtrellune_page_extension.so", "old extension");
    auto tree = good_tree("new");
    // The icon and last.txt lie in folders the tree lacks, so the install must create those
    // folders and, on failure, remove them.
    tree.push_back({PackEntry::File, "share/icons/hicolor/64x64/apps/app.trellune.desktop.png", "new icon"});
    tree.push_back({PackEntry::File, "share/zz/last.txt", "new"});
    const auto d = publish("p.tar.gz", make_tar_gz(tree), key_);
    struct Case {
        const char* what;
        fs::path blocked;  // a folder (holding a file) where the package puts a file
    };
    // In each case a folder, holding a file, stands where the package puts a file, so replacing it
    // fails with EISDIR, error 21.
    const Case cases[] = {
        {"the executable cannot be replaced", prefix_ / "bin" / "trellune"},
        {"a shared file cannot be replaced", prefix_ / "share" / "zz" / "last.txt"},
        {"the icon cannot be replaced", prefix_ / "share" / "icons" / "hicolor" / "64x64" / "apps" / "app.trellune.desktop.png"},
    };
    for (const auto& c : cases) {
        // The path may hold a file or a folder from an earlier case, so it is cleared first.
        fs::remove_all(c.blocked);
        write_file(c.blocked / "inside", "a folder in the way");
        const auto before = snapshot(prefix_);
        const auto err = download_and_install(d);
        ASSERT_TRUE(err) << c.what;
        // The error quotes the blocked path as a JSON string.
        EXPECT_EQ(*err, "could not replace " + nlohmann::json(c.blocked.string()).dump() + ": Is a directory (os error 21)")
            << c.what;
        // The snapshot is taken after the block is made, so equality means every file moved in was
        // put back and every folder made was removed.
        EXPECT_EQ(snapshot(prefix_), before) << c.what;
        // This also removes bin/trellune after the first case, which is why the executable is
        // written again below.
        fs::remove_all(c.blocked);
    }
    write_file(prefix_ / "bin" / "trellune", "old executable");
    ASSERT_EQ(download_and_install(d), std::nullopt);
    EXPECT_EQ(read_all(prefix_ / "share" / "applications" / "app.trellune.desktop.desktop"), "[Desktop Entry]\n");
}

// A download that stops sending is given up once nothing came for the time-out, with a message that
// says so, however long the server would hold the connection open.
TEST_F(UpdaterTest, AStalledDownloadIsGivenUp) {
    // In "stall" mode the server sends 1024 bytes of the 64 KiB package and then nothing more, as
    // the byte count below shows.
    const auto d = publish("p.tar.gz", std::string(64 * 1024, 'x'), key_, "stall");
    UpdaterSettings s;
    s.config = {server_.url("/updates/trellune/latest.json"), key_.public_key};
    s.current_version = "0.8.0";
    s.ca_file = server_.ca_file;
    // The time-out of 1500 ms appears in the message as "1.5 s".
    s.timeout = std::chrono::milliseconds(1500);
    uint64_t received = 0;
    std::string package;
    const auto err = Updater(s).download(d, [&](uint64_t n, std::optional<uint64_t>) { received += n; }, package);
    EXPECT_EQ(err, "the update server sent nothing for 1.5 s: " + d.url);
    EXPECT_EQ(received, 1024u);
}

// add(n, total) adds n bytes and returns an event only when one is due. With a known total that is
// the first chunk and then each whole percent: with 1000 chunks of 1 byte out of 1000, each
// percent is 10 bytes, giving 101 events.
TEST(UpdateProgress, EventsThinnedByPercentOrQuarterMebibyte) {
    ProgressBuckets known;
    std::vector<UpdateProgress> events;
    for (int i = 0; i < 1000; ++i) {
        if (auto p = known.add(1, 1000)) events.push_back(*p);
    }
    ASSERT_EQ(events.size(), 101u);  // the first chunk, then each whole percent up to 100
    EXPECT_EQ(events.front().done, 1u);
    EXPECT_EQ(events.back().done, 1000u);
    EXPECT_EQ(events.back().total, 1000u);

    ProgressBuckets unknown;
    std::vector<uint64_t> done;
    for (int i = 0; i < 12; ++i) {
        // Without a total, an event comes with the first chunk and then each time a quarter MiB
        // boundary (262,144 bytes) is crossed. With 100,000-byte chunks that happens at 300,000,
        // 600,000, 800,000 and 1,100,000; the twelfth chunk ends at 1,200,000, below 1,310,720.
        if (auto p = unknown.add(100'000, std::nullopt)) {
            EXPECT_FALSE(p->total);
            done.push_back(p->done);
        }
    }
    EXPECT_EQ(done, (std::vector<uint64_t>{100'000, 300'000, 600'000, 800'000, 1'100'000}));

    ProgressBuckets huge;  // a product past 64 bits is taken as the largest value
    const uint64_t total = 1ull << 62;
    // 2^62 times 100 is beyond 64 bits, and the event still comes, with done equal to the total.
    EXPECT_EQ(huge.add(total, total)->done, total);
}

// Without an updater configuration, the status says so and both check and install are refused as
// not implemented.
TEST(UpdateCommands, NotConfiguredInThisBuild) {
    AiFixture f;
    EXPECT_EQ(f.run("update_status", {}).value, (Json{{"configured", false}}));
    for (const char* name : {"update_check", "update_install"}) {
        const Reply r = f.run(name, {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, "not_implemented: the updater is not configured (docs/updater.md)");
    }
}

// An install is refused until a check has found an update. The check keeps the found update
// pending. In "hold" mode the download waits for "/release", which keeps the first install running
// while a second install is tried.
TEST_F(UpdaterTest, CommandsKeepThePendingUpdateAndOneInstallAtATime) {
    AiFixture f;
    AppState& app = f.app();
    app.updater.config = UpdaterConfig{server_.url("/updates/trellune/latest.json"), key_.public_key};
    app.updater.ca_file = server_.ca_file;
    EXPECT_EQ(f.run("update_status", {}).value, (Json{{"configured", true}}));
    EXPECT_EQ(f.run("update_install", {}).value, "no update to install: check first");

    publish("p.tar.gz", make_tar_gz(good_tree("new")), key_, "hold");
    EXPECT_EQ(f.run("update_check", {}).value, (Json{{"available", true}, {"version", "9.0.0"}}));
    Reply first;
    // Set when the install thread returns, so the wait below also ends if the install finishes
    // before it is ever seen running.
    std::atomic<bool> ended{false};
    std::thread install([&] {
        first = f.run("update_install", {});
        ended = true;
    });
    // The lock is let go before yielding: held across the yield, it starved the install on a busy
    // machine, which then never got to mark itself as installing.
    for (;;) {
        {
            // installing is read under installing_mutex, the mutex the install uses to mark itself
            // running.
            std::lock_guard lock(app.updater.installing_mutex);
            if (app.updater.installing) break;
        }
        if (ended) break;
        std::this_thread::yield();
    }
    // Joins before failing, so the thread is not left running when the test ends.
    if (ended) {
        install.join();
        FAIL() << "the install ended before it was seen running: " << first.value.dump();
    }
    // While one install runs, a second is refused at once.
    EXPECT_EQ(f.run("update_install", {}).value, "an update is already being installed");
    // Fetching "/release" lets the held download finish, so the first install can end.
    server_.get("/release");
    install.join();
    // The test executable is no installed tree: the install fails after the download, and may be repeated.
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.value, "the application is not installed: updates replace an installed tree (make install)");
    // A repeated install gives the same error, so a failed install keeps the pending update.
    EXPECT_EQ(f.run("update_install", {}).value, first.value);

    // The manifest now offers no newer version. The check reports none, and the install is refused
    // again, so a check that finds nothing clears the pending update.
    write_file(served_ / "latest.json",
               nlohmann::json{{"version", "0.8.0"}, {"platforms", {{platform_key(), {{"url", "https://x/p"}, {"signature", "s"}}}}}}.dump());
    EXPECT_EQ(f.run("update_check", {}).value, (Json{{"available", false}, {"version", nullptr}}));
    EXPECT_EQ(f.run("update_install", {}).value, "no update to install: check first");
}

// Only an absolute executable path at bin/trellune under a prefix that holds share/trellune is
// accepted. No path, a build folder, a bin without share/trellune, and a relative path are refused
// with the same text.
TEST(Relaunch, OnlyFromAnInstalledTreeAndOnlyOnceTheNewInstanceTookOver) {
    AiFixture f;
    testing::TempDir dir;
    const fs::path installed = dir.path() / "prefix" / "bin" / "trellune";
    fs::create_directories(dir.path() / "prefix" / "share" / "trellune");
    // Stands in for the new instance; the bus hand-over is what the test plays below.
    write_file(installed, "#!/bin/sh\nexit 0\n");
    // Makes the script executable so it can be started.
    fs::permissions(installed, fs::perms::owner_all);
    write_file(dir.path() / "build" / "trellune", "");
    write_file(dir.path() / "nodata" / "bin" / "trellune", "");

    const std::optional<fs::path> refused[] = {std::nullopt, dir.path() / "build" / "trellune",
                                               dir.path() / "nodata" / "bin" / "trellune", "prefix/bin/trellune"};
    for (const auto& exe : refused) {
        const Reply r = relaunch_from(f.app().replacement, exe);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, "not running from an app bundle") << exe.value_or("(none)");
    }

    // Nobody takes the name over: the wait ends after 10 s with the time-out text.
    const auto start = std::chrono::steady_clock::now();
    // With nobody calling notify, the relaunch ends with the time-out text after at least 10
    // seconds.
    EXPECT_EQ(relaunch_from(f.app().replacement, installed).value, "LaunchServices did not answer");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // notify returns false when no relaunch is waiting for it.
    EXPECT_FALSE(f.app().replacement.notify());  // a late hand-over reaches nobody

    Reply r;
    // notify is retried until the waiting relaunch receives it. The relaunch then succeeds with a
    // null value.
    std::thread relaunch([&] { r = relaunch_from(f.app().replacement, installed); });
    while (!f.app().replacement.notify()) std::this_thread::yield();
    relaunch.join();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, nullptr);
}

}  // namespace
}  // namespace trellune
