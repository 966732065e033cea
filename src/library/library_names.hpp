// The library's naming rules, as pure text functions: map identifiers, folder names and folder paths,
// the quoted form used in messages, and the percent-decoding of header values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "src/common/atomic_write.hpp"

namespace trellune::library {

// A value or the error that stopped a step.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(IoError error) : v_(std::move(error)) {}
    explicit operator bool() const { return v_.index() == 0; }
    T& operator*() { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const IoError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, IoError> v_;
};

inline constexpr std::string_view kMapSuffix = ".trellune";

// The longest folder or entry name, in bytes of UTF-8.
inline constexpr size_t kMaxNameBytes = 240;
// How many folder levels below "Maps" (or below a trashed folder) the listing reads; a folder path
// never has more parts than this, so nothing is ever put where the listing cannot see it.
inline constexpr int kMaxDepth = 32;

// The text between double quotes, with \ " \t \r \n \0 escaped and other invisible characters as \u{hex}.
std::string quoted_form(std::string_view text);

// "not a map id: {id}" unless the identifier is 1 to 64 of A-Z a-z 0-9 - _.
std::optional<IoError> check_map_id(std::string_view id);
bool is_map_id(std::string_view id);

// "{id}.trellune"
std::string map_file_name(std::string_view id);
// The identifier when `name` is "{valid id}.trellune".
std::optional<std::string> map_id_of(std::string_view name);

// "{name}: empty" / "contains / \ or a control character" / "starts with a dot" / "too long".
std::optional<IoError> check_folder_name(std::string_view name);

// The parts of a folder path, each checked with check_folder_name; the empty path has no parts. A
// path of more than kMaxDepth parts fails with too_deep.
Result<std::vector<std::string>> split_folder_path(std::string_view dir);

// "{path}: folders nest at most 32 levels deep"
IoError too_deep(std::string_view path);

// The longest start of `text` of at most `max_bytes` bytes that ends at a character boundary.
std::string_view cut_at_char(std::string_view text, size_t max_bytes);

std::string join_folder_path(std::string_view parent, std::string_view name);
int path_depth(std::string_view path);               // its number of parts, 0 for the top level
std::string_view parent_of(std::string_view path);   // before the last "/", or empty
std::string_view last_of(std::string_view path);     // after the last "/", or the path itself

// Valid UTF-8 (NUL included).
bool is_utf8(std::string_view text);
// The same over bytes read in pieces (a character may span two); the text of a read failure.
std::variant<bool, std::string> utf8_check(const ByteSource& bytes);

// The same, fed a piece at a time by whoever reads the bytes (a map is checked while it is written,
// so its bytes are read once).
class Utf8Check {
public:
    // False once the bytes so far cannot start UTF-8 text.
    bool feed(std::string_view piece);
    // Whether all the bytes fed were UTF-8, no character cut off at their end.
    bool finish() const { return valid_ && carry_.empty(); }

private:
    std::string carry_;  // the start of a character cut off at the end of the last piece
    bool valid_ = true;
};

// The Unicode lower-case form (invalid UTF-8 is compared as it is).
std::string lower_case(std::string_view text);

// A header value that is visible ASCII (32-126) or tab throughout.
bool is_header_text(std::string_view value);

enum class DecodeError { BadEscape, NotUtf8 };
// "%" and two hexadecimal digits stand for one byte; every other byte is copied ("+" stays "+").
std::variant<std::string, DecodeError> percent_decode(std::string_view text);

}  // namespace trellune::library
