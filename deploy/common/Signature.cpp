/*
 * Fetches whole files into memory over https and checks detached signatures. FetchSignedFile runs
 * FetchFile twice, for the file and then for its signature, and verifies one against the other.
 * Every result but ok leaves the body empty, so a partial or unverified answer is not handed on.
 */
#include "deploy/common/Signature.h"

#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/SignatureCheck.h"

namespace Deploy {

bool IsHttpsUrl(const CString& url) { return url.Left(8).CompareNoCase(u"https://") == 0 && url.GetLength() > 8; }

bool VerifySignature(std::string_view data, std::string_view signature) {
  return signature.size() <= kMaxSignatureBytes && kel::VerifyEd25519(BuiltInSigningKey(), data, signature);
}

FetchResult FetchFile(const CString& url, size_t maxBytes, std::string* body, int timeoutMs) {
  body->clear();
  if (!IsHttpsUrl(url)) return FetchResult::notHttps;
  CHttpRec http(nullptr, timeoutMs);
  if (!http.Open(url.GetString())) return FetchResult::unreachable;
  const int status = http.GetHttpStatus();
  if (status < 0) return FetchResult::unreachable;
  if (status != 200) return FetchResult::notFound;
  const int length = http.GetConentLength();
  if (length >= 0 && static_cast<size_t>(length) > maxBytes) return FetchResult::tooLong;
  char buffer[4096];
  for (;;) {
    const int got = http.Recv(buffer, sizeof buffer);
    if (got < 0) return body->clear(), FetchResult::readError;
    if (got == 0) break;
    // Tested before the append, since a stated length may be absent: with a limit of 1024 and 1000
    // bytes held, 24 more pass and 25 are refused.
    if (body->size() + static_cast<size_t>(got) > maxBytes) return body->clear(), FetchResult::tooLong;
    body->append(buffer, static_cast<size_t>(got));
  }
  if (length >= 0 && body->size() != static_cast<size_t>(length)) return body->clear(), FetchResult::readError;
  return FetchResult::ok;
}

FetchResult FetchSignedFile(const CString& url, size_t maxBytes, std::string* body, int timeoutMs) {
  FetchResult result = FetchFile(url, maxBytes, body, timeoutMs);
  if (result != FetchResult::ok) return result;
  std::string signature;
  result = FetchFile(url + kSignatureSuffix, kMaxSignatureBytes, &signature, timeoutMs);
  if (result == FetchResult::ok && !VerifySignature(*body, signature)) result = FetchResult::badSignature;
  // The file's own notFound and tooLong have returned above; here they can only concern the
  // signature.
  if (result == FetchResult::notFound || result == FetchResult::tooLong) result = FetchResult::badSignature;
  if (result != FetchResult::ok) body->clear();
  return result;
}

}  // namespace Deploy
