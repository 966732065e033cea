// Checks a minisign signature with libsodium: Ed25519 over the BLAKE2b-512 hash of the whole file,
// plus the global signature over the trusted comment. Only the prehashed kind is accepted; the
// legacy kind signs the raw bytes and is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trellune {

// Verifies `data` against the text of a ".minisig" file (as written, or base64 of it) and a public
// key (its base64 line, or the whole ".pub" file). Nothing when the signature holds, else why not.
std::optional<std::string> minisign_verify(std::string_view data, std::string_view signature_text,
                                           std::string_view public_key_text);

// Whether the text holds a usable minisign public key.
bool minisign_key_valid(std::string_view public_key_text);

}  // namespace trellune
