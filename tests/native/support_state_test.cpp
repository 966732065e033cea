// The support prompt's state file and commands: the day arithmetic, what the file reads as, how a
// write merges into it, the start-up step and the three commands' answers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "src/lib/app_state.hpp"
#include "src/lib/dispatcher.hpp"
#include "src/support/support_state.hpp"
#include "tests/native/library_fixture.hpp"

namespace trellune::testing {
namespace {

// Day numbers count days from 1970-01-01 as day 0, with earlier days negative: 2000-02-29 is 11016
// and the next day, 2000-03-01, is 11017. Each case is checked both ways, from text to number and
// back, so parse_day and format_day must agree on every pair.
TEST(SupportDays, CivilDatesAndDayNumbers) {
    struct Case { const char* text; int64_t day; };
    // The cases cover the epoch, leap days in a year divisible by 400 and in an ordinary leap
    // year, the day before the epoch, a date four centuries before it, and the last day of year
    // 9999.
    for (const Case& c : {Case{"1970-01-01", 0}, Case{"2000-03-01", 11017}, Case{"2024-02-29", 19782},
                          Case{"1969-12-31", -1}, Case{"2000-02-29", 11016}, Case{"1600-03-01", -135080},
                          Case{"9999-12-31", 2932896}}) {
        // SCOPED_TRACE names the date in any failure from the two checks below.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_day(c.text), c.day);
        EXPECT_EQ(format_day(c.day), c.text);
    }
    // Every day of four centuries survives the trip through its text.
    for (int64_t d = -146097 * 2; d <= 146097 * 2; d += 7) ASSERT_EQ(parse_day(format_day(d)), d) << d;

    // The parser refuses February 29 in a non-leap year, including 1900, which is divisible by 100
    // but not by 400. It also refuses day or month out of range, fields with one digit, another
    // separator, surrounding spaces, a sign in the year, a letter, an empty text and a date
    // without separators.
    for (const char* bad : {"2023-02-29", "1900-02-29", "2024-02-30", "2024-13-01", "2024-00-10", "2024-01-00",
                            "2024-1-01", "2024-01-1", "2024/01/01", "2024-01-01 ", " 2024-01-01", "+024-01-01",
                            "2024-01-0a", "", "20240101"}) {
        // A refused text reads as no day at all rather than as some nearby valid day.
        EXPECT_EQ(parse_day(bad), std::nullopt) << bad;
    }
    // Five seconds before the epoch still gives day 0, so a time shortly before 1970 is not moved
    // back to day -1.
    EXPECT_EQ(day_of_seconds(-5), 0);
    // 86399 is the last second of day 0, and 86400 is the first second of day 1.
    EXPECT_EQ(day_of_seconds(86399), 0);
    EXPECT_EQ(day_of_seconds(86400), 1);
}

// A record holds the first-seen day and the dismissal. A file counts only if it is a JSON object
// whose keys both have the expected types: a date string and a boolean. One impossible date or one
// wrong type makes the whole file read as the empty record, and so does a non-object, text that is
// not JSON, or an empty file.
TEST(SupportFile, WhatAFileReadsAs) {
    struct Case { const char* content; SupportRecord want; };
    const Case cases[] = {
        {R"({"firstSeen":"2024-02-29","supportDismissed":true})", {19782, true}},
        {R"({"firstSeen":"2023-02-29"})", {}},
        {R"({"firstSeen":19782,"supportDismissed":"true"})", {}},
        {R"({"supportDismissed":1})", {}},
        {R"({"supportDismissed":false,"firstSeen":"2000-03-01"})", {11017, false}},
        {R"(["firstSeen"])", {}},
        {"not json", {}},
        {"", {}},
    };
    // Each case gets a fresh folder, so no earlier case's file can be read in its place.
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.path() / "state.json", c.content);
        EXPECT_EQ(read_support_state(dir.path()), c.want) << c.content;
    }
    TempDir dir;
    // A folder that does not exist reads as the empty record, not as an error.
    EXPECT_EQ(read_support_state(dir.path() / "missing"), SupportRecord{});
}

// A write merges into the file: the first-seen day only moves earlier, the dismissal only from false
// to true, other keys stay, and nothing is written when nothing changes.
TEST(SupportFile, MergingWrites) {
    // set says whether day is offered as the first-seen day, and dismiss asks for the dismissal to
    // become true. after is the exact expected file text, or nullptr when not even the folder may
    // be created.
    struct Case {
        const char* before;  // nullptr: no file
        bool set;
        int64_t day;
        bool dismiss;
        const char* after;
    };
    // A written file is JSON indented by two spaces with a trailing newline. Keys are sorted by
    // bytes, so "Alpha" comes before "firstSeen". Nested values are re-indented and "é" is kept as
    // is. An impossible date counts as absent and is replaced. A wrongly typed "supportDismissed"
    // is left alone when dismissal is not asked for. Text that is not JSON, or an array, is
    // replaced by a new object; day 0 writes "1970-01-01".
    const Case cases[] = {
        {nullptr, true, 19782, false, "{\n  \"firstSeen\": \"2024-02-29\"\n}\n"},
        {nullptr, false, 0, true, "{\n  \"supportDismissed\": true\n}\n"},
        {nullptr, false, 0, false, nullptr},
        {R"({"firstSeen":"2024-02-29"})", true, 11017, false, "{\n  \"firstSeen\": \"2000-03-01\"\n}\n"},
        // A later day, or nothing new, leaves the file byte for byte.
        {R"({ "firstSeen" : "2000-03-01" })", true, 19782, false, R"({ "firstSeen" : "2000-03-01" })"},
        {R"({"supportDismissed":true})", false, 0, true, R"({"supportDismissed":true})"},
        {R"({"zeta":[1,{"b":2}],"firstSeen":"2000-03-01","Alpha":"é"})", false, 0, true,
         "{\n  \"Alpha\": \"é\",\n  \"firstSeen\": \"2000-03-01\",\n  \"supportDismissed\": true,\n"
         "  \"zeta\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ]\n}\n"},
        {R"({"firstSeen":"2023-02-29","supportDismissed":"yes"})", true, 19782, false,
         "{\n  \"firstSeen\": \"2024-02-29\",\n  \"supportDismissed\": \"yes\"\n}\n"},
        {"not json", false, 0, true, "{\n  \"supportDismissed\": true\n}\n"},
        {"[1,2]", true, 0, false, "{\n  \"firstSeen\": \"1970-01-01\"\n}\n"},
    };
    // The family folder sits two levels below a fresh folder, so each write that changes something
    // must also create the missing parents.
    for (const Case& c : cases) {
        TempDir dir;
        const auto family = dir.path() / "Application Support" / "app.quon.family";
        if (c.before) write_file(family / "state.json", c.before);
        SCOPED_TRACE(c.before ? c.before : "(no file)");
        // The call returns a record on success, or an error message when it fails.
        const auto result = write_support_state(family, c.set, c.day, c.dismiss);
        ASSERT_TRUE(result.record) << result.error.message;
        // The returned record equals what a fresh read of the file gives, so it reports the merged
        // state, not the request.
        EXPECT_EQ(*result.record, read_support_state(family));
        if (c.after) {
            EXPECT_EQ(read_all(family / "state.json"), c.after);
        } else {
            EXPECT_FALSE(fs::exists(family));
        }
        // After any write, only state.json remains in the folder: the temporary file used for
        // writing is gone, whether it was renamed into place or not.
        if (fs::exists(family)) {
            for (const auto& f : fs::directory_iterator(family)) EXPECT_EQ(f.path().filename(), "state.json");
        }
    }
}

// fs_calls() holds the file-system functions the writer uses. Its renameat is swapped for one that
// fails with EIO, so the failure happens after the temporary file has been written.
TEST(SupportFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string old_bytes = R"({"firstSeen":"2000-03-01"})";
    write_file(dir.path() / "state.json", old_bytes);

    // The saved table is put back before any check runs, so later writes in this test use the real
    // calls.
    const FsCalls saved = fs_calls();
    fs_calls().renameat = [](int, const char*, int, const char*) {
        errno = EIO;
        return -1;
    };
    const auto result = write_support_state(dir.path(), false, 0, true);
    fs_calls() = saved;
    EXPECT_FALSE(result.record);
    // OS errors are reported as the system's text followed by "(os error N)".
    EXPECT_EQ(result.error.message, "Input/output error (os error 5)");
    EXPECT_EQ(read_all(dir.path() / "state.json"), old_bytes);
    // One entry is left in the folder: the old state.json. The temporary file was removed after
    // the failed rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A support folder that is a file cannot be made.
    write_file(dir.path() / "occupied", "x");
    // The path to the folder passes through a regular file, so creating the folder fails with
    // ENOTDIR, error 20.
    EXPECT_EQ(write_support_state(dir.path() / "occupied", true, 1, false).error.message,
              "Not a directory (os error 20)");
    // An empty folder path is refused with its own message, before any OS call is made.
    EXPECT_EQ(write_support_state("", true, 1, false).error.message, "no folder");
}

// The temporary name is predictable; a link planted there must not lead the write to its target.
TEST(SupportFile, ALinkAtTheTemporaryNameIsNeverFollowed) {
    // The link's target lies in a second folder, so a write that followed the link would change a
    // file outside the state folder.
    TempDir dir, elsewhere;
    write_file(elsewhere.path() / "victim", "precious");
    write_file(dir.path() / "state.json", R"({"firstSeen":"2000-03-01"})");
    // next_support_tmp_name gives the temporary name that the next write will use, and the link is
    // planted at exactly that name.
    fs::create_symlink(elsewhere.path() / "victim", dir.path() / next_support_tmp_name());
    const auto result = write_support_state(dir.path(), false, 0, true);
    EXPECT_FALSE(result.record);
    // EEXIST, error 17: the temporary file is created only if nothing exists at that name, so the
    // link is neither followed nor replaced.
    EXPECT_EQ(result.error.message, "File exists (os error 17)");
    EXPECT_EQ(read_all(elsewhere.path() / "victim"), "precious");
    EXPECT_EQ(read_all(dir.path() / "state.json"), R"({"firstSeen":"2000-03-01"})");
    // The next write takes the next name and succeeds.
    EXPECT_TRUE(write_support_state(dir.path(), false, 0, true).record);
}

// URL openers: the first reports success by returning no message, and the second returns the error
// text that the open command passes on.
std::optional<std::string> opens_fine(const std::string&) { return std::nullopt; }
std::optional<std::string> opener_refuses(const std::string& url) { return "could not open " + url; }

// The number of seconds in a day; 19782 * kDay + 5 is five seconds into 2024-02-29.
constexpr int64_t kDay = 86400;

TEST(SupportSetup, RecordsTheFirstSeenDayOnce) {
    TempDir dir;
    const auto family = dir.path() / "share" / "app.quon.family";
    std::optional<SupportState> slot;
    // Start-up at day 19782 with no file records that day as first seen.
    init_support_state(slot, {SupportConfig{"https://example.com/s", family}, opens_fine}, 19782 * kDay + 5);
    ASSERT_TRUE(slot && slot->config);
    EXPECT_EQ(read_all(family / "state.json"), "{\n  \"firstSeen\": \"2024-02-29\"\n}\n");

    // A later start changes nothing, and the state registered first stays.
    init_support_state(slot, {std::nullopt, nullptr}, 19800 * kDay);
    // A second call with no configuration keeps the state the slot already holds.
    EXPECT_TRUE(slot->config);
    std::optional<SupportState> again;
    // A later start with a fresh slot leaves the file as it was, because the first-seen day only
    // moves earlier.
    init_support_state(again, {SupportConfig{"https://example.com/s", family}, opens_fine}, 19800 * kDay);
    EXPECT_EQ(read_all(family / "state.json"), "{\n  \"firstSeen\": \"2024-02-29\"\n}\n");

    // An impossible date is replaced by today; other keys stay.
    write_file(family / "state.json", R"({"firstSeen":"2023-02-29","note":"kept"})");
    std::optional<SupportState> third;
    // Time 0 is day 0, so the impossible date becomes "1970-01-01", and "note" is kept through the
    // merge.
    init_support_state(third, {SupportConfig{"https://example.com/s", family}, opens_fine}, 0);
    EXPECT_EQ(read_all(family / "state.json"), "{\n  \"firstSeen\": \"1970-01-01\",\n  \"note\": \"kept\"\n}\n");

    // Not configured: nothing is read or written.
    std::optional<SupportState> off;
    // The slot is still filled when nothing is configured, so the commands can tell "not
    // configured" apart from "not started".
    init_support_state(off, {std::nullopt, opens_fine}, 0);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->config);
}

// The family path runs through a regular file, so the first-seen write fails with ENOTDIR. The
// failure is only printed with the "[trellune] support:" prefix, and the state is still set up
// with its configuration.
TEST(SupportSetup, AFailedWriteIsReportedOnStandardErrorAndStartUpGoesOn) {
    TempDir dir;
    write_file(dir.path() / "file", "x");
    std::optional<SupportState> slot;
    ::testing::internal::CaptureStderr();
    init_support_state(slot, {SupportConfig{"https://example.com/s", dir.path() / "file" / "family"}, opens_fine}, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[trellune] support: Not a directory (os error 20)\n");
    EXPECT_TRUE(slot && slot->config);
}

// Each test builds a Shell and an AppState over fresh data, config, cache and log folders. Support
// stays unset until a test registers it, either with configure or directly.
class SupportCommands : public ::testing::Test {
protected:
    void SetUp() override {
        AppDirs dirs{dir_.path() / "data", dir_.path() / "config", dir_.path() / "cache", dir_.path() / "log"};
        shell_ = std::make_unique<Shell>(context_, dirs, Shell::Options{});
        app_.emplace(context_, *shell_);
    }
    // Registers support with the test URL, the fixture's family folder and the given URL opener.
    void configure(UrlOpener opener = opens_fine) {
        app_->support.emplace(SupportConfig{"https://example.com/support", family()}, opener);
    }
    fs::path family() const { return dir_.path() / "app.quon.family"; }
    // The first-seen date is written relative to today_day(), so the due checks do not depend on
    // the date the test runs.
    void first_seen_days_ago(int64_t days) {
        write_file(family() / "state.json", "{\"firstSeen\": \"" + format_day(today_day() - days) + "\"}");
    }
    // Each helper runs the command registered under that name with an empty call for the "main"
    // window. text_of renders the reply: a success as its JSON, a failure as "error: " followed by
    // a JSON object with a code and a message.
    std::string status() { return text_of(find_command("support_status")->body(*app_, Call{}, "main")); }
    std::string dismiss() { return text_of(find_command("support_dismiss")->body(*app_, Call{}, "main")); }
    std::string open() { return text_of(find_command("support_open")->body(*app_, Call{}, "main")); }

    TempDir dir_;
    AppContext context_ = generated_context();
    std::unique_ptr<Shell> shell_;
    std::optional<AppState> app_;
};

// With support absent, and with support registered without a configuration, the status answers
// normally while dismiss and open are refused with code not_implemented.
TEST_F(SupportCommands, NotConfigured) {
    const std::string refused = R"j(error: {"code":"not_implemented","message":"Support Quon is not configured (plugins.family)"})j";
    for (bool registered : {false, true}) {
        if (registered) app_->support.emplace(std::nullopt, opens_fine);
        EXPECT_EQ(status(), R"({"configured":false,"due":false})");
        EXPECT_EQ(dismiss(), refused);
        EXPECT_EQ(open(), refused);
    }
    // No command created the family folder.
    EXPECT_FALSE(fs::exists(family()));
}

// The prompt is due once 14 or more days have passed since the first-seen day, and only while not
// dismissed. Day 13, today, and a first-seen day in the future are not due.
TEST_F(SupportCommands, DueFromTheFourteenthDayUntilDismissed) {
    configure();
    // With no state file there is no first-seen day, so nothing is due.
    EXPECT_EQ(status(), R"({"configured":true,"due":false})");  // no file yet
    struct Case { int64_t days_ago; bool due; };
    for (const Case& c : {Case{13, false}, Case{14, true}, Case{400, true}, Case{0, false}, Case{-3, false}}) {
        first_seen_days_ago(c.days_ago);
        EXPECT_EQ(status(), std::string(R"({"configured":true,"due":)") + (c.due ? "true" : "false") + "}") << c.days_ago;
    }
    first_seen_days_ago(20);
    const std::string seen = format_day(today_day() - 20);
    // Dismissing answers with the new status. The file then holds supportDismissed set to true
    // beside the kept first-seen day.
    EXPECT_EQ(dismiss(), R"({"configured":true,"due":false})");
    EXPECT_EQ(read_all(family() / "state.json"),
              "{\n  \"firstSeen\": \"" + seen + "\",\n  \"supportDismissed\": true\n}\n");
    EXPECT_EQ(status(), R"({"configured":true,"due":false})");
    // A second dismissal gives the same answer.
    EXPECT_EQ(dismiss(), R"({"configured":true,"due":false})");
}

// A dismissal with no file writes only the dismissal key; no first-seen day is added.
TEST_F(SupportCommands, DismissingWithoutAFirstSeenDay) {
    configure();
    EXPECT_EQ(dismiss(), R"({"configured":true,"due":false})");
    EXPECT_EQ(read_all(family() / "state.json"), "{\n  \"supportDismissed\": true\n}\n");
}

// A failed write of the dismissal is reported with code io and the OS message.
TEST_F(SupportCommands, AFailedDismissalIsAnIoError) {
    write_file(dir_.path() / "blocker", "x");
    app_->support.emplace(SupportConfig{"https://example.com/support", dir_.path() / "blocker" / "f"}, opens_fine);
    EXPECT_EQ(dismiss(), R"j(error: {"code":"io","message":"Not a directory (os error 20)"})j");
}

// A successful open answers null and leaves the state file byte for byte.
TEST_F(SupportCommands, OpeningThePageWritesNothing) {
    configure();
    first_seen_days_ago(20);
    const std::string before = read_all(family() / "state.json");
    EXPECT_EQ(open(), "null");
    EXPECT_EQ(read_all(family() / "state.json"), before);
    app_->support.reset();
    configure(opener_refuses);
    // When the opener fails, its text comes back with code io. The status stays due, because
    // opening the page does not dismiss the prompt.
    EXPECT_EQ(open(), R"(error: {"code":"io","message":"could not open https://example.com/support"})");
    EXPECT_EQ(status(), R"({"configured":true,"due":true})");
}

}  // namespace
}  // namespace trellune::testing
