/*
 * Implements the library's naming rules as pure text checks. UTF-8 validity is checked over a
 * whole text, or piece by piece through Utf8Check, which carries a character split between pieces
 * into the next feed. Map identifiers, folder names and folder paths are checked here, building
 * InvalidInput errors whose text shows the offending name in quoted_form, so invisible or invalid
 * bytes stay readable. Path helpers split, join and measure slash-separated folder paths,
 * lower_case folds through GLib, and percent_decode turns header values back into UTF-8 text.
 */
#include "library_names.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <glib.h>

#include "src/common/glib_ptr.hpp"

namespace trellune::library {
namespace {

// Every naming error here has kind InvalidInput and system code 0; only the message differs.
IoError invalid(std::string message) { return IoError{IoError::Kind::InvalidInput, 0, std::move(message)}; }

// Only ASCII bytes pass, so a valid map id is always plain ASCII and its byte count equals its
// character count.
bool is_id_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Characters that would be invisible or confusing in a message.
bool needs_escape(gunichar c) {
    // Decided by GLib's Unicode category; characters of any other category are copied into the
    // message unchanged.
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_FORMAT:
        case G_UNICODE_UNASSIGNED:
        case G_UNICODE_SURROGATE:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

// The next character and its length; NUL is a character here (GLib treats it as an end); an
// invalid byte gives nullopt and length 1.
std::pair<std::optional<gunichar>, size_t> next_char(const char* p, const char* end) {
    if (*p == '\0') return {gunichar(0), 1};
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // GLib answers -1 for an invalid sequence and -2 for one cut off at `end`; both count as a
    // single bad byte, so the caller escapes that byte and resumes at the next one.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {std::nullopt, 1};
    return {c, static_cast<size_t>(g_utf8_next_char(p) - p)};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool is_utf8(std::string_view text) {
    // Map bodies run to megabytes: ASCII goes eight bytes a step, the rest one character a step.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Any byte with its top bit set makes the mask test non-zero; memcpy reads the eight bytes
        // without needing alignment.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t more;
        uint32_t cp;
        // C0 and C1 could only start overlong two-byte forms, F5 and above only code points past
        // U+10FFFF, and 80 to BF are continuation bytes, so each of these is refused as a lead.
        if (c >= 0xC2 && c <= 0xDF) more = 1, cp = c & 0x1Fu;
        else if (c >= 0xE0 && c <= 0xEF) more = 2, cp = c & 0x0Fu;
        else if (c >= 0xF0 && c <= 0xF4) more = 3, cp = c & 0x07u;
        else return false;
        // The character needs more + 1 bytes; a lead E2 with only one byte after it gives end - p
        // = 2 <= 2, a truncated character.
        if (static_cast<size_t>(end - p) <= more) return false;
        for (size_t i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (p[i] & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if (more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        if (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
        p += more + 1;
    }
    return true;
}

namespace {

// The length of the character a lead byte starts (1 for bytes that start none; the check refuses them).
size_t char_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// Where a character that the piece does not hold whole begins at its end, or its size.
size_t whole_chars(std::string_view piece) {
    // Looks back at most three bytes for a lead. A piece ending E2 82: back 1 is a continuation,
    // back 2 is lead E2 of length 3 > 2, so the last two bytes are held back for the next piece.
    for (size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
        const auto c = static_cast<unsigned char>(piece[piece.size() - back]);
        if ((c & 0xC0u) == 0x80u) continue;
        return char_length(c) > back ? piece.size() - back : piece.size();
    }
    return piece.size();
}

}  // namespace

bool Utf8Check::feed(std::string_view piece) {
    if (!valid_) return false;
    if (!carry_.empty()) {
        // carry_ always starts with a lead byte, so want is how many bytes of that character are
        // still missing.
        const size_t want = char_length(static_cast<unsigned char>(carry_[0])) - carry_.size();
        const size_t take = std::min(want, piece.size());
        carry_.append(piece.substr(0, take));
        piece.remove_prefix(take);
        // The piece ran out before the character was complete: it stays carried and nothing is
        // judged yet.
        if (take < want) return true;
        valid_ = is_utf8(carry_);
        carry_.clear();
        if (!valid_) return false;
    }
    const size_t whole = whole_chars(piece);
    valid_ = is_utf8(piece.substr(0, whole));
    // A failure is sticky (the first test of feed), so the carry is dropped with it.
    carry_.assign(valid_ ? piece.substr(whole) : std::string_view());
    return valid_;
}

std::variant<bool, std::string> utf8_check(const ByteSource& bytes) {
    Utf8Check check;
    // A failing read ends the check with its text; otherwise finish also refuses bytes that stop
    // mid-character.
    if (auto failed = bytes.each_piece([&](std::string_view piece) { return check.feed(piece); })) return *failed;
    return check.finish();
}

std::string_view cut_at_char(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t n = max_bytes;
    // Step back over continuation bytes to the start of the character that would be split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
    return text.substr(0, n);
}

std::string quoted_form(std::string_view text) {
    std::string out = "\"";
    const char* p = text.data();
    const char* end = p + text.size();
    char buf[24];
    while (p < end) {
        auto [decoded, len] = next_char(p, end);
        if (!decoded) {
            // An invalid byte is shown as its own hex value, one byte at a time.
            std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned char>(*p));
            out += buf;
            ++p;
            continue;
        }
        const gunichar c = *decoded;
        const char* next = p + len;
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (needs_escape(c)) {
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out.append(p, next);
                }
        }
        p = next;
    }
    out += '"';
    return out;
}

bool is_map_id(std::string_view id) {
    // The limit counts bytes; with the ASCII-only rule that is also 64 characters.
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        if (!is_id_byte(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::optional<IoError> check_map_id(std::string_view id) {
    if (is_map_id(id)) return std::nullopt;
    return invalid("not a map id: " + quoted_form(id));
}

std::string map_file_name(std::string_view id) { return std::string(id) + std::string(kMapSuffix); }

std::optional<std::string> map_id_of(std::string_view name) {
    // The name must be longer than the suffix, so ".trellune" alone yields no id.
    if (name.size() <= kMapSuffix.size() || !name.ends_with(kMapSuffix)) return std::nullopt;
    std::string_view id = name.substr(0, name.size() - kMapSuffix.size());
    if (!is_map_id(id)) return std::nullopt;
    return std::string(id);
}

std::optional<IoError> check_folder_name(std::string_view name) {
    auto fail = [&](const char* reason) { return invalid(quoted_form(name) + ": " + reason); };
    if (name.empty()) return fail("empty");
    const char* p = name.data();
    const char* end = p + name.size();
    while (p < end) {
        auto [c, len] = next_char(p, end);
        // The page sends JSON texts, which are UTF-8; a stray byte is no control character.
        if (c && (*c == '/' || *c == '\\' || *c <= 31 || (*c >= 127 && *c <= 159))) {
            return fail("contains / \\ or a control character");
        }
        p += len;
    }
    if (name.front() == '.') return fail("starts with a dot");
    // Measured in bytes, so a name of many multi-byte characters fails here well before 240
    // characters.
    if (name.size() > kMaxNameBytes) return fail("too long");
    return std::nullopt;
}

Result<std::vector<std::string>> split_folder_path(std::string_view dir) {
    std::vector<std::string> parts;
    if (dir.empty()) return parts;
    size_t start = 0;
    while (true) {
        size_t end = dir.find('/', start);
        // An empty part, as in "a//b" or a trailing "/", fails with "empty".
        std::string_view part = dir.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (auto err = check_folder_name(part)) return *err;
        parts.emplace_back(part);
        // Checked after each part is added, so exactly kMaxDepth parts pass and the next one fails
        // before the rest is read.
        if (parts.size() > static_cast<size_t>(kMaxDepth)) return too_deep(dir);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

IoError too_deep(std::string_view path) {
    return invalid(quoted_form(path) + ": folders nest at most " + std::to_string(kMaxDepth) + " levels deep");
}

std::string join_folder_path(std::string_view parent, std::string_view name) {
    if (parent.empty()) return std::string(name);
    std::string out(parent);
    out += '/';
    out += name;
    return out;
}

int path_depth(std::string_view path) {
    if (path.empty()) return 0;
    // "a/b/c" has two slashes and so depth 3.
    return 1 + static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

std::string_view parent_of(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view last_of(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string lower_case(std::string_view text) {
    // A NUL would end the copied GLib result early, and invalid text is handed back unchanged
    // rather than folded.
    if (!is_utf8(text) || text.find('\0') != std::string_view::npos) return std::string(text);
    GCharPtr down(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
    return down.get();
}

bool is_header_text(std::string_view value) {
    for (char ch : value) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Tab is the only byte below 32 allowed; DEL (127) and every byte above it are refused.
        if (c != '\t' && (c < 32 || c > 126)) return false;
    }
    return true;
}

std::variant<std::string, DecodeError> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two bytes must follow the "%": "a%4" has size 3 and i = 1, so 3 >= 3 fails, while "%41"
        // decodes to "A".
        if (i + 2 >= text.size()) return DecodeError::BadEscape;
        int hi = hex_value(text[i + 1]);
        int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return DecodeError::BadEscape;
        // The decoded byte can be anything, NUL included; only the whole result's UTF-8 validity
        // is checked afterwards.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!is_utf8(out)) return DecodeError::NotUtf8;
    return out;
}

}  // namespace trellune::library
