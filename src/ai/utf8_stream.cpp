#include "utf8_stream.hpp"

namespace trellune {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid sequence at `s`, 0 when `s` ends inside a sequence that is valid so far,
// or the negated length of the invalid prefix to replace (the maximal subpart, at least one byte).
int sequence_at(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    int need;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) need = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < need; ++i) {
        if (static_cast<size_t>(i) >= s.size()) return 0;
        const unsigned char c = b(i);
        const bool ok = i == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) return -i;
    }
    return need;
}

std::string decode(std::string_view bytes, std::string& tail, bool final) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const int n = sequence_at(bytes.substr(i));
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else if (n < 0) {
            out.append(kReplacement);
            i += -n;
        } else if (final) {
            out.append(kReplacement);
            break;
        } else {
            tail.assign(bytes.substr(i));
            return out;
        }
    }
    tail.clear();
    return out;
}

}  // namespace

std::string Utf8Stream::feed(std::string_view bytes) {
    if (pending_.empty()) return decode(bytes, pending_, false);
    std::string joined = pending_ + std::string(bytes);
    return decode(joined, pending_, false);
}

std::string Utf8Stream::finish() {
    std::string rest = std::move(pending_);
    pending_.clear();
    return decode(rest, pending_, true);
}

}  // namespace trellune
