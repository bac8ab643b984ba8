// libFuzzer target for mailto links (kelmirshare/interchange/mail/MailTo): recipients,
// subject and body come from articles, synced mails and contacts, and go into a link
// that the desktop's mail program reads (built and run by scripts/fuzz-inputs.sh;
// replayed in CI). The input holds the three texts as UTF-8, separated by NUL bytes.
// Besides crashes and sanitizer reports it checks what keeps a link from being
// turned: only the unreserved characters and the link's own separators appear, the
// body and subject decode to exactly the texts given, and every recipient decodes to
// one address without separators.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kelmirshare/interchange/mail/MailTo.h"
#include "platform/text/Codec.h"

namespace {

void Check(bool ok, const char* what, const std::string& link) {
  if (ok) return;
  std::fprintf(stderr, "mailto: %s: %s\n", what, link.c_str());
  std::abort();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes a percent-encoded part stands for; false on a malformed escape.
bool Decode(std::string_view part, std::string& out) {
  out.clear();
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      out += part[i];
      continue;
    }
    if (i + 2 >= part.size()) return false;
    const int hi = HexValue(part[i + 1]), lo = HexValue(part[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::vector<std::string_view> Split(std::string_view s, char at) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = s.find(at, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> texts = Split(input, '\0');
  texts.resize(3);
  const CString recipients(kel::Utf8ToUtf16(texts[0]));
  const CString subject(kel::Utf8ToUtf16(texts[1]));
  const CString body(kel::Utf8ToUtf16(texts[2]));
  CMailTo mail;
  mail.SetRecipients(recipients.GetString());
  mail.SetSubject(subject.GetString());
  mail.SetBody(body.GetString());
  const std::string link = mail.GetExec().ToUtf8();
  if (link.empty()) return 0;
  Check(link.rfind("mailto:", 0) == 0, "no mailto: scheme", link);
  for (unsigned char c : link) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         std::strchr("-._~%@,?=&:", c) != nullptr;
    Check(c && allowed, "a character that is not encoded", link);
  }
  const size_t question = link.find('?');
  Check(question != std::string::npos && link.find('?', question + 1) == std::string::npos, "not one '?'", link);
  std::string decoded;
  const std::string_view to = std::string_view(link).substr(7, question - 7);
  if (!to.empty()) {
    for (std::string_view piece : Split(to, ',')) {
      Check(Decode(piece, decoded) && !decoded.empty(), "a recipient that does not decode", link);
      Check(decoded.find_first_of(";, \t") == std::string::npos, "a recipient holding a separator", link);
    }
  }
  bool sawBody = false, sawSubject = false;
  const std::string_view query = std::string_view(link).substr(question + 1);
  if (!query.empty()) {
    for (std::string_view field : Split(query, '&')) {
      if (field.empty()) continue;  // after the body's '&' when no subject follows
      const size_t equals = field.find('=');
      Check(equals != std::string_view::npos, "a field without '='", link);
      const std::string_view name = field.substr(0, equals);
      Check(Decode(field.substr(equals + 1), decoded), "a field that does not decode", link);
      if (name == "body") {
        Check(!sawBody && decoded == body.ToUtf8(), "the body is not the text given", link);
        sawBody = true;
      } else {
        Check(name == "subject" && !sawSubject && decoded == subject.ToUtf8(), "the subject is not the text given",
              link);
        sawSubject = true;
      }
    }
  }
  Check(sawBody == !body.IsEmpty() && sawSubject == !subject.IsEmpty(), "a part is missing", link);
  return 0;
}
