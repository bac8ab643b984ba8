// Signed downloads of the update program and the setup library. Packages, patches and
// rules come only over https, each with a detached Ed25519 signature (the file's
// address followed by ".sig", at most 1024 bytes) that must verify against the public
// key built into the program (KELMIR_UPDATE_KEY_FILE) before anything is unpacked,
// started or applied. The maker's private key is never part of the sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/CString.h"

namespace Deploy {

// The PEM text of the public key the program was built with (a generated source).
const char* BuiltInSigningKey();

// The extension of a detached signature, and the largest one read.
inline constexpr char16_t kSignatureSuffix[] = u".sig";
inline constexpr size_t kMaxSignatureBytes = 1024;

// True when the address is an https URL (scheme compared without case).
bool IsHttpsUrl(const CString& url);
// True when signature is a valid Ed25519 signature of data by the built-in key.
bool VerifySignature(std::string_view data, std::string_view signature);

// How fetching a whole (small) file ended.
enum class FetchResult {
  ok,
  notHttps,     // the address is not an https URL: nothing was requested
  unreachable,  // no answer (no connection, refused certificate, time-out)
  notFound,     // an answer whose status is not 200
  tooLong,      // more than the limit: refused, not cut
  readError,    // the answer broke off or was shorter than its stated length
  badSignature  // the signature is missing, unreadable or does not verify
};

// Fetches the whole answer at an https address, at most maxBytes of it; the time-out
// of sending and of each read is timeoutMs.
FetchResult FetchFile(const CString& url, size_t maxBytes, std::string* body, int timeoutMs = 5000);
// FetchFile, then the signature at url + ".sig", verified against the built-in key;
// body is left empty unless the result is ok.
FetchResult FetchSignedFile(const CString& url, size_t maxBytes, std::string* body, int timeoutMs = 5000);

}  // namespace Deploy
