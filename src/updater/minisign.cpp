/*
 * Parses a minisign public key and a ".minisig" text into fixed-size byte arrays, then checks the
 * signature with libsodium. Both parsers share the base64 and line helpers, and any malformed
 * input makes them return nothing. Verification first rejects a wrong algorithm or key id, then
 * checks the Ed25519 signature over the BLAKE2b hash of the data, then the global signature over
 * the trusted comment.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

namespace trellune {
namespace {

// Eight bytes of key id sit in both the key blob and the signature blob; they must be equal for a
// signature to match a key.
constexpr size_t kKeyIdLen = 8;

struct PublicKey {
    std::array<unsigned char, kKeyIdLen> id;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
    std::array<unsigned char, 2> algorithm;
    std::array<unsigned char, kKeyIdLen> key_id;
    std::array<unsigned char, crypto_sign_BYTES> signature;
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

// The output buffer is as long as the text, which always suffices because base64 decodes to fewer
// bytes. Whitespace anywhere is skipped, and any other bad character gives nothing.
std::optional<std::vector<unsigned char>> base64(std::string_view text) {
    std::vector<unsigned char> out(text.size());
    size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// Splits on '\n', strips a trailing '\r' and drops empty lines, so CRLF endings and blank lines do
// not change the line count parse_signature checks.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::optional<PublicKey> parse_key(std::string_view text) {
    const auto ls = lines(text);
    if (ls.empty()) return std::nullopt;
    // The ".pub" file's last line, or the key line alone.
    const auto raw = base64(ls.back());
    // A key blob is 2 + 8 + 32 = 42 bytes: the algorithm "Ed", the key id, then the Ed25519 public
    // key.
    if (!raw || raw->size() != 2 + kKeyIdLen + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return std::nullopt;
    }
    PublicKey k;
    std::copy_n(raw->begin() + 2, kKeyIdLen, k.id.begin());
    std::copy_n(raw->begin() + 2 + kKeyIdLen, k.key.size(), k.key.begin());
    return k;
}

std::optional<Signature> parse_signature(std::string_view text) {
    constexpr std::string_view untrusted = "untrusted comment:", trusted = "trusted comment: ";
    std::string decoded;
    // Text not starting with the untrusted comment is taken as base64 of the whole file. `decoded`
    // holds the bytes that `text` then views, so it must outlive every use of `text` below.
    if (!text.starts_with(untrusted)) {
        const auto raw = base64(text);
        if (!raw) return std::nullopt;
        decoded.assign(raw->begin(), raw->end());
        text = decoded;
    }
    const auto ls = lines(text);
    // Exactly four non-empty lines: untrusted comment, signature blob, trusted comment, global
    // signature.
    if (ls.size() != 4 || !ls[0].starts_with(untrusted) || !ls[2].starts_with(trusted)) return std::nullopt;
    const auto sig = base64(ls[1]);
    const auto global = base64(ls[3]);
    // The signature blob is 2 + 8 + 64 = 74 bytes (algorithm, key id, signature); the global
    // signature is 64 bytes alone.
    if (!sig || sig->size() != 2 + kKeyIdLen + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES) {
        return std::nullopt;
    }
    Signature s;
    std::copy_n(sig->begin(), 2, s.algorithm.begin());
    std::copy_n(sig->begin() + 2, kKeyIdLen, s.key_id.begin());
    std::copy_n(sig->begin() + 2 + kKeyIdLen, crypto_sign_BYTES, s.signature.begin());
    // Stored without its "trusted comment: " prefix, since only the text after it is covered by
    // the global signature.
    s.trusted_comment = std::string(ls[2].substr(trusted.size()));
    std::copy(global->begin(), global->end(), s.global_signature.begin());
    return s;
}

}  // namespace

bool minisign_key_valid(std::string_view public_key_text) { return parse_key(public_key_text).has_value(); }

std::optional<std::string> minisign_verify(std::string_view data, std::string_view signature_text,
                                           std::string_view public_key_text) {
    // A negative result is libsodium's failure; repeated calls after the first succeed.
    if (sodium_init() < 0) return "the signature library could not start";
    const auto key = parse_key(public_key_text);
    if (!key) return "the updater's public key is not a minisign public key";
    const auto sig = parse_signature(signature_text);
    if (!sig) return "the update's signature is not a minisign signature";
    // The signature must say "ED" (prehashed), while the key's own bytes say "Ed".
    if (sig->algorithm[0] != 'E' || sig->algorithm[1] != 'D') return "the update's signature is not of the prehashed kind";
    if (sig->key_id != key->id) return "the update package was signed with another key";
    // BLAKE2b with the largest output, 64 bytes, and no key: the hash the prehashed signature
    // covers.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    if (crypto_sign_verify_detached(sig->signature.data(), hash.data(), hash.size(), key->key.data()) != 0) {
        return "the update package does not match its signature";
    }
    // The signed message is the 64 signature bytes followed by the trusted comment, so the comment
    // cannot be changed or moved to another signature without the secret key.
    std::vector<unsigned char> signed_comment(sig->signature.begin(), sig->signature.end());
    signed_comment.insert(signed_comment.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
    if (crypto_sign_verify_detached(sig->global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key->key.data()) != 0) {
        return "the update's signature has a forged trusted comment";
    }
    return std::nullopt;
}

}  // namespace trellune
