// Reading saved web pages and mails: see WebArchive.h.
#include "platform/html/WebArchive.h"

#include <vector>

#include "platform/com/ComBase.h"
#include "platform/com/ComUtil.h"
#include "platform/html/HtmlDom.h"
#include "platform/mlang/MLang.h"
#include "platform/text/Codec.h"

namespace kel::html {
namespace {

// Multipart parts nested deeper than this are not read.
constexpr int kMaxPartDepth = 8;

// Changes A to Z only, whatever the locale; bytes above 0x7F pass through unchanged, so text in
// another character set is not damaged.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string_view TrimAscii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The headers of one part. A header that occurs twice keeps its last value, because ReadHeaders
// assigns over the earlier one.
struct Headers {
  std::map<std::string, std::string> values;  // lower-case name -> unfolded value
  // The name must be given in lower case, as the keys are stored. The pointer refers into the map
  // and lives only as long as this object.
  const std::string* Get(const char* name) const {
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
  }
};

// Splits the header block from the body; lines end in LF or CR LF.
std::string_view ReadHeaders(std::string_view part, Headers* headers) {
  size_t pos = 0;
  std::string name, value;
  // A header is stored only once the next one starts or the block ends, since continuation lines
  // may still add to its value. An empty name means nothing is pending.
  auto flush = [&] {
    if (!name.empty()) headers->values[LowerAscii(TrimAscii(name))] = std::string(TrimAscii(value));
    name.clear();
    value.clear();
  };
  while (pos < part.size()) {
    size_t end = part.find('\n', pos);
    if (end == std::string_view::npos) end = part.size();
    std::string_view line = part.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    // The blank line ends the headers; pos is already past it, so the body starts at the next
    // byte.
    if (line.empty()) break;
    // A folded line joins the pending value with one blank in place of its line end and
    // indentation. With no header pending it is read like any other line.
    if ((line[0] == ' ' || line[0] == '\t') && !name.empty()) {
      value += ' ';
      value += TrimAscii(line);
      continue;
    }
    flush();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    name = std::string(line.substr(0, colon));
    value = std::string(line.substr(colon + 1));
  }
  flush();
  // When the last line has no LF, pos is one past the size, and substr would throw there; such a
  // part has an empty body.
  return pos < part.size() ? part.substr(pos) : std::string_view();
}

// "type/subtype; name=value; ..." -> lower-case type and parameters (names lower case).
std::string MediaType(const std::string* header, std::map<std::string, std::string>* params) {
  if (!header) return std::string();
  std::string_view rest(*header);
  const size_t semi = rest.find(';');
  std::string type = LowerAscii(TrimAscii(rest.substr(0, semi)));
  rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  while (!rest.empty()) {
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    std::string key = LowerAscii(TrimAscii(rest.substr(0, eq)));
    rest = TrimAscii(rest.substr(eq + 1));
    std::string value;
    // A quoted value is taken up to its closing quote before the next semicolon is looked for, so
    // boundary="a;b" gives a;b whole. Without a closing quote the value runs to the end of the
    // header.
    if (!rest.empty() && rest.front() == '"') {
      size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) close = rest.size();
      value = std::string(rest.substr(1, close - 1));
      rest = close < rest.size() ? rest.substr(close + 1) : std::string_view();
      const size_t next = rest.find(';');
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    } else {
      const size_t next = rest.find(';');
      value = std::string(TrimAscii(rest.substr(0, next)));
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    (*params)[key] = value;
  }
  return type;
}

// The value of a hex digit in either case, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string DecodeQuotedPrintable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=') {
      out += s[i];
      continue;
    }
    if (i + 1 < s.size() && (s[i + 1] == '\n' || s[i + 1] == '\r')) {  // a soft line break
      // Together with the loop's own step this passes the equals sign and the line end: two more
      // characters for CR LF, one for a lone CR or LF.
      i += (s[i + 1] == '\r' && i + 2 < s.size() && s[i + 2] == '\n') ? 2 : 1;
      continue;
    }
    const int hi = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
    const int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
    // An equals sign without two hex digits after it, also at the end of the input, is kept as
    // text, and the characters after it are read normally.
    if (hi < 0 || lo < 0) {
      out += '=';
      continue;
    }
    // For example =E9 gives 14 * 16 + 9 = 233, one byte still in the part's character set;
    // DecodeCharset turns it into text later.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string DecodeBase64(std::string_view s) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : s) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    else continue;  // line ends and blanks
    // Each character adds six bits and a byte leaves as soon as eight are waiting. "TW" is 19 and
    // 22: 19 * 64 + 22 = 1238 with 12 bits, shifted right by 4 gives 77, "M", and 4 bits wait. At
    // most 12 bits are ever in use, so old ones shifted out of the top do not matter. Fewer than
    // eight left at the end are dropped.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::u16string DecodeCharset(const std::string& bytes, const std::string& charset) {
  const std::string name = LowerAscii(charset);
  // A part that names no character set is read as UTF-8.
  if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii") return kel::Utf8ToUtf16(bytes);
  if (name == "windows-1252" || name == "iso-8859-1" || name == "latin1") return kel::AnsiToUtf16(bytes);
  _com_ptr_t<IMultiLanguage> mlang;
  MIMECSETINFO info{};
  if (SUCCEEDED(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, IID_IMultiLanguage,
                                 reinterpret_cast<void**>(&mlang))) &&
      SUCCEEDED(mlang->GetCharsetInfo(_bstr_t(kel::Utf8ToUtf16(name).c_str()), &info))) {
    std::u16string out(bytes.size() + 1, u'\0');
    // On input size is the room in out; after the conversion it is the number of units written, to
    // which out is cut.
    UINT in = static_cast<UINT>(bytes.size()), size = static_cast<UINT>(out.size());
    std::string copy = bytes;
    // An empty text, or a conversion that fails, also goes on to the Windows-1252 reading below.
    if (!bytes.empty() && SUCCEEDED(mlang->ConvertStringToUnicode(nullptr, info.uiInternetEncoding, copy.data(), &in,
                                                                  out.data(), &size))) {
      out.resize(size);
      return out;
    }
  }
  return kel::AnsiToUtf16(bytes);  // an unknown set: the bytes as Windows-1252
}

// Walks the tree of parts for one ReadWebArchive call. The flags are shared by all levels of the
// recursion, so the first HTML part and the first plain text part in file order win, however deep
// they are.
struct Reader {
  WebArchive* archive;
  bool haveHtml = false;
  std::u16string plainText;
  bool havePlain = false;

  void Part(std::string_view part, int depth) {
    Headers headers;
    std::string_view body = ReadHeaders(part, &headers);
    std::map<std::string, std::string> params;
    std::string type = MediaType(headers.Get("content-type"), &params);
    if (type.empty()) type = "text/plain";
    if (type.compare(0, 10, "multipart/") == 0) {
      auto boundary = params.find("boundary");
      // The outermost part has depth 0, so containers at depths 0 to 7 are opened and one at depth
      // 8 is passed over. The limit bounds the recursion between Part and Multipart on nested
      // input.
      if (boundary != params.end() && !boundary->second.empty() && depth < kMaxPartDepth)
        Multipart(body, boundary->second, depth + 1);
      return;
    }
    const std::string* encodingHeader = headers.Get("content-transfer-encoding");
    const std::string encoding = encodingHeader ? LowerAscii(TrimAscii(*encodingHeader)) : std::string();
    // Any other encoding, or none, means the body bytes are taken as they stand.
    std::string bytes = encoding == "base64"             ? DecodeBase64(body)
                        : encoding == "quoted-printable" ? DecodeQuotedPrintable(body)
                                                         : std::string(body);
    // The first HTML part becomes the page and is not listed among the parts. Later HTML parts go
    // on below and are kept under their addresses.
    if (type == "text/html" && !haveHtml) {
      haveHtml = true;
      // A missing charset parameter reads here as an empty string, which DecodeCharset takes as
      // UTF-8.
      archive->html = DecodeCharset(bytes, params["charset"]);
      return;
    }
    if (type == "text/plain" && !havePlain) {
      havePlain = true;
      plainText = DecodeCharset(bytes, params["charset"]);
    }
    // A part may be stored under both its id and its location; one with neither is not stored. The
    // id loses its angle brackets, so <img1> is found as cid:img1. A later part with the same
    // address replaces the earlier one.
    if (const std::string* id = headers.Get("content-id")) {
      std::string_view v = TrimAscii(*id);
      if (v.size() >= 2 && v.front() == '<' && v.back() == '>') v = v.substr(1, v.size() - 2);
      if (!v.empty()) archive->parts[u"cid:" + kel::Utf8ToUtf16(v)] = bytes;
    }
    if (const std::string* location = headers.Get("content-location")) {
      const std::string_view v = TrimAscii(*location);
      if (!v.empty()) archive->parts[kel::Utf8ToUtf16(v)] = bytes;
    }
  }

  void Multipart(std::string_view body, const std::string& boundary, int depth) {
    const std::string delimiter = "--" + boundary;
    size_t pos = 0;
    // No part is open until the first delimiter line, so text before it is skipped.
    size_t start = std::string_view::npos;
    while (pos <= body.size()) {
      size_t end = body.find('\n', pos);
      if (end == std::string_view::npos) end = body.size();
      std::string_view line = body.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.compare(0, delimiter.size(), delimiter) == 0) {
        const std::string_view after = TrimAscii(line.substr(delimiter.size()));
        if (start != std::string_view::npos) {
          // The line end before the delimiter belongs to it.
          size_t stop = pos;
          // With boundary b, the body "--b CR LF Hi CR LF --b--" has start 5 and pos 9; stop goes
          // back to 7 and the part is the two bytes "Hi". Only one line end is removed, LF before
          // CR, and never past start, so an empty part stays empty.
          if (stop > start && body[stop - 1] == '\n') --stop;
          if (stop > start && body[stop - 1] == '\r') --stop;
          Part(body.substr(start, stop - start), depth);
        }
        // The closing delimiter ends the container; what follows it is ignored.
        if (after == "--") return;
        // A delimiter on the last line without LF would put start past the end, where substr
        // throws, so it is held at the size.
        start = end + 1 <= body.size() ? end + 1 : body.size();
      }
      pos = end + 1;
    }
    if (start != std::string_view::npos && start < body.size()) Part(body.substr(start), depth);  // unterminated
  }
};

}  // namespace

// Fills archive and returns true when there is a page to show. HTML is preferred wherever it
// stands; only without it is the plain text shown, escaped so that its markup characters are not
// read as tags. On false, parts may still have been filled.
bool ReadWebArchive(std::string_view bytes, WebArchive* archive) {
  Reader reader{archive};
  reader.Part(bytes, 0);
  if (!reader.haveHtml && reader.havePlain) {
    archive->html = u"<PRE>" + EscapeText(reader.plainText) + u"</PRE>";
    return true;
  }
  return reader.haveHtml;
}

}  // namespace kel::html
