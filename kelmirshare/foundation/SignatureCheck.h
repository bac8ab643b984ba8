// Detached Ed25519 signatures (OpenSSL): whether a signature of some bytes verifies
// against a public key given as PEM text. The system checks downloaded programs,
// packages and rules this way before it starts or applies them.
#pragma once

#include <string_view>

namespace kel {

// False for a key that is not an Ed25519 public key, an empty signature, or one that
// does not verify.
bool VerifyEd25519(std::string_view publicKeyPem, std::string_view data, std::string_view signature);

}  // namespace kel
