/*
 * Verifies a detached Ed25519 signature with OpenSSL by parsing the PEM text into a key, checking
 * the key's type and running a one-shot verification over the whole data.
 */
#include "kelmirshare/foundation/SignatureCheck.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace kel {

bool VerifyEd25519(std::string_view publicKeyPem, std::string_view data, std::string_view signature) {
  if (signature.empty()) return false;
  BIO* bio = BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (!key) return false;
  bool valid = false;
  if (EVP_PKEY_id(key) == EVP_PKEY_ED25519) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 fixes its own hash, so the digest argument has to be null.
    valid = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
  }
  EVP_PKEY_free(key);
  return valid;
}

}  // namespace kel
