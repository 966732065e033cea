// The support prompt's memory across launches: the day the application first ran with support
// configured and whether the user dismissed the prompt, kept in "state.json" in the support folder.
// Reading never fails (anything odd reads as "nothing recorded"); writing merges into what the file
// holds, so keys this build does not know survive, and only ever moves facts forward: the first-seen
// day earlier, the dismissal from false to true.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "src/common/atomic_write.hpp"
#include "src/updater/settings_checks.hpp"

namespace trellune {

// Opens a URL in the user's browser; nothing on success, else the error text.
using UrlOpener = std::optional<std::string> (*)(const std::string& url);

// Shared by the support commands for the life of the process.
struct SupportState {
    SupportState(std::optional<SupportConfig> c, UrlOpener o) : config(std::move(c)), opener(o) {}
    const std::optional<SupportConfig> config;
    const UrlOpener opener;
    std::mutex lock;  // serialises every read-modify-write of "state.json"
};

// What start-up hands to the setup step.
struct SupportSetup {
    std::optional<SupportConfig> config;
    UrlOpener opener = nullptr;
};

// What "state.json" says.
struct SupportRecord {
    std::optional<int64_t> first_seen;  // day number
    bool dismissed = false;
    bool operator==(const SupportRecord&) const = default;
};

inline constexpr const char* kSupportFile = "state.json";

// Days since 1970-01-01 in the proleptic Gregorian calendar, and back.
struct CivilDate {
    int64_t year;
    unsigned month, day;
};
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
CivilDate civil_from_days(int64_t days);
std::string format_day(int64_t days);                        // YYYY-MM-DD
std::optional<int64_t> parse_day(const std::string& text);   // only a real date written YYYY-MM-DD

// Whole days since 1970 by the system clock (0 before 1970).
int64_t today_day();
int64_t day_of_seconds(int64_t seconds);

SupportRecord read_support_state(const std::filesystem::path& family_dir);

// Under the caller's lock. Sets the first-seen day when asked (an earlier day wins over a recorded
// one) and records a dismissal when asked; writes only when something changed.
struct SupportWriteResult {
    std::optional<SupportRecord> record;
    IoError error;
};
SupportWriteResult write_support_state(const std::filesystem::path& family_dir, bool set_first_seen, int64_t day,
                                       bool dismiss);

// The temporary name the next write will use: ".state.json.{pid}.{counter}.tmp".
std::string next_support_tmp_name();

// Due: configured, a first-seen day, no dismissal, and at least 14 days since the first-seen day.
bool support_due(const SupportRecord& record, int64_t today);

// Records today's day as the first-seen day when the file has none (reporting a failed write on
// standard error), then registers the state in `slot` unless one is registered already.
void init_support_state(std::optional<SupportState>& slot, SupportSetup setup, int64_t now_seconds);

}  // namespace trellune
