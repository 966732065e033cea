/*
 * Keeps the support prompt's record in a JSON file in the family folder: the first day the app was
 * seen and whether the prompt was dismissed. Days count from the system clock's epoch, with
 * 1970-01-01 as day 0, and are converted to and from YYYY-MM-DD with exact calendar arithmetic.
 * Writes merge with what the file holds and replace it atomically through a uniquely named
 * temporary file.
 */
#include "support_state.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "src/common/file_read.hpp"

namespace trellune {
namespace fs = std::filesystem;
namespace {

// Keys sorted by byte order when written: a plain (map-backed) JSON object.
using StateJson = nlohmann::json;

// Rounds toward negative infinity: floor_div(-1, 400) is -1 where plain division gives 0, which
// keeps negative years in the right era.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The file as an object; anything else (missing, unreadable, not JSON, not an object) as nothing.
std::optional<StateJson> read_object(const fs::path& file) {
    StateJson parsed = StateJson::parse(read_file_or_empty(file), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

SupportRecord record_of(const StateJson& obj) {
    SupportRecord r;
    if (auto it = obj.find("firstSeen"); it != obj.end() && it->is_string()) r.first_seen = parse_day(it->get<std::string>());
    // Only a JSON true counts as dismissed; "yes" or 1 are read as false.
    if (auto it = obj.find("supportDismissed"); it != obj.end()) r.dismissed = it->is_boolean() && it->get<bool>();
    return r;
}

// Temporary names stay unique within the process even when two writes start in the same instant.
std::atomic<uint64_t> g_tmp_counter{0};

std::string tmp_name(uint64_t counter) {
    return "." + std::string(kSupportFile) + "." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp";
}

std::optional<IoError> write_state_file(const fs::path& target, const std::string& bytes) {
    const fs::path folder = target.parent_path();
    if (folder.empty()) return IoError{IoError::Kind::InvalidInput, 0, "no folder"};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return os_error(ec.value());
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return os_error(errno);
    const std::string name = target.filename().string();
    const std::string tmp = tmp_name(g_tmp_counter.fetch_add(1));
    // Created exclusively and never through a link, so a link planted at the predictable temporary
    // name fails the write instead of truncating what it points at.
    auto err = write_atomic_named(dir, name, tmp, bytes, Flush::FileOnly);
    ::close(dir);
    return err;
}

}  // namespace

// Gives the name the next write will take, as long as no other write claims that counter first;
// the counter is read here, not advanced.
std::string next_support_tmp_name() { return tmp_name(g_tmp_counter.load()); }

// For 1970-01-01, y becomes 1969, era 4, yoe 369, mp 10, doy 306 and doe 135080, so the result is
// 4 * 146097 + 135080 - 719468 = 0. The same steps give 59 for 1970-03-01.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = m > 2 ? m - 3 : m + 9;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverts days_from_civil: 59 gives 1970-03-01. Months counted from March are turned back into
// calendar months, and the year is raised by one for January and February.
CivilDate civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

std::string format_day(int64_t days) {
    const CivilDate c = civil_from_days(days);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.year), c.month, c.day);
    return buf;
}

std::optional<int64_t> parse_day(const std::string& t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
    }
    const int64_t y = std::stoll(t.substr(0, 4));
    const auto m = static_cast<unsigned>(std::stoul(t.substr(5, 2)));
    const auto d = static_cast<unsigned>(std::stoul(t.substr(8, 2)));
    const int64_t days = days_from_civil(y, m, d);
    const CivilDate back = civil_from_days(days);
    // The round trip catches out-of-range parts. "2023-02-30" maps to the day of 2023-03-02, which
    // converts back to a different date, so it is rejected; month 00 or 13 fails the same way.
    if (back.year != y || back.month != m || back.day != d) return std::nullopt;
    return days;
}

// Clock readings before the epoch count as day 0; 172800 seconds is day 2.
int64_t day_of_seconds(int64_t seconds) { return seconds < 0 ? 0 : seconds / 86400; }

int64_t today_day() {
    using namespace std::chrono;
    return day_of_seconds(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

SupportRecord read_support_state(const fs::path& family_dir) {
    auto obj = read_object(family_dir / kSupportFile);
    return obj ? record_of(*obj) : SupportRecord{};
}

SupportWriteResult write_support_state(const fs::path& family_dir, bool set_first_seen, int64_t day, bool dismiss) {
    const fs::path target = family_dir / kSupportFile;
    // Starts from the file's own object, so keys other than the two managed ones survive the
    // rewrite.
    StateJson obj = read_object(target).value_or(StateJson::object());
    const SupportRecord current = record_of(obj);

    SupportRecord next = current;
    // The first-seen day only moves earlier: a later day leaves it as it is, and an earlier day
    // replaces it.
    if (set_first_seen && (!current.first_seen || day < *current.first_seen)) next.first_seen = day;
    next.dismissed = current.dismissed || dismiss;
    // No change means no write; the current record comes back with no error.
    if (next == current) return {current, {}};

    if (next.first_seen) obj["firstSeen"] = format_day(*next.first_seen);
    if (next.dismissed) obj["supportDismissed"] = true;
    // Invalid UTF-8 in kept strings is replaced instead of throwing, and the file ends with a
    // newline.
    const std::string bytes = obj.dump(2, ' ', false, StateJson::error_handler_t::replace) + "\n";
    if (auto err = write_state_file(target, bytes)) return {std::nullopt, std::move(*err)};
    return {next, {}};
}

bool support_due(const SupportRecord& record, int64_t today) {
    // The prompt is due from 14 days after the first day: first seen on day 100, it is due on day
    // 114 but not on day 113.
    return record.first_seen && !record.dismissed && today - *record.first_seen >= 14;
}

void init_support_state(std::optional<SupportState>& slot, SupportSetup setup, int64_t now_seconds) {
    // Start-up runs this on the main thread before the page or any task exists, so no other writer
    // can interleave with this read-modify-write.
    if (setup.config) {
        // Only a missing first day is written, so a day already recorded is kept across later
        // starts.
        if (!read_support_state(setup.config->family_dir).first_seen) {
            auto result = write_support_state(setup.config->family_dir, true, day_of_seconds(now_seconds), false);
            // A write failure is only reported on stderr, and start-up goes on.
            if (!result.record) std::fprintf(stderr, "[trellune] support: %s\n", result.error.message.c_str());
        }
    }
    if (!slot) slot.emplace(std::move(setup.config), setup.opener);
}

}  // namespace trellune
