/*
 * Parses a saved mail message in one forward pass over the file and fills a MimeMessage. Read
 * hands the open file to MimeReader, whose Entity reads a header block and then recurses into a
 * multipart or attached message, or lets Body consume a leaf. The recursion levels share one
 * LineReader and one stack of open boundaries. A line cannot be put back once read, so whichever
 * method meets a boundary returns it as a Hit, and the hit travels up to the level that owns that
 * boundary.
 */
#include "Zendex/zddll/filters/MimeMessage.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "Zendex/zddll/filters/Charsets.h"
#include "platform/text/Codec.h"

namespace {

// Limits that keep a damaged or hostile message from taking unbounded memory.
constexpr size_t kMaxChunk = 1 << 20;            // a longer line is read in pieces
constexpr size_t kMaxHeaderValue = 64 * 1024;    // longer header values are cut
constexpr size_t kMaxHeaders = 1000;             // headers per block
constexpr size_t kMaxTextBody = 32u << 20;       // decoded bytes kept per text part
constexpr size_t kMaxParts = 10000;
constexpr int kMaxDepth = 32;                    // nesting of multiparts and messages

// Folds just A to Z, so the result does not depend on the locale and bytes above 127 pass
// unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result points into the caller's storage, which must outlive it.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= 9 && s.front() <= 13))) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || (s.back() >= 9 && s.back() <= 13))) s.remove_suffix(1);
  return s;
}

std::u16string TrimWide(std::u16string s) {
  auto space = [](char16_t c) { return c == u' ' || (c >= 9 && c <= 13); };
  while (!s.empty() && space(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && space(s[i])) ++i;
  return s.substr(i);
}

// The comparison is exact, so callers pass a value that is already lower-case.
int IndexOf(const char* const* table, size_t count, const std::string& value) {
  for (size_t i = 0; i < count; ++i)
    if (value == table[i]) return static_cast<int>(i);
  return -1;
}

// Reads a file line by line, keeping byte positions.
class LineReader {
 public:
  explicit LineReader(FILE* f) : m_file(f) {}
  // The next line (without its line end) or piece of a long line. eol is the line
  // end that followed ("\r\n", "\n", or "" at the end of the file or of a piece);
  // continued tells that the piece continues a line.
  bool Next(std::string& line, std::string& eol, int64_t& start, bool& continued) {
    line.clear();
    eol.clear();
    start = m_pos;
    continued = m_midLine;
    int c;
    bool any = false;
    while ((c = std::getc(m_file)) != EOF) {
      any = true;
      ++m_pos;
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') {
          line.pop_back();
          eol = "\r\n";
        } else {
          eol = "\n";
        }
        // A full line resets the flag; a piece cut at kMaxChunk sets it, so the following call
        // reports its piece as continued.
        m_midLine = false;
        return true;
      }
      line.push_back(static_cast<char>(c));
      if (line.size() >= kMaxChunk) {
        m_midLine = true;
        return true;
      }
    }
    m_midLine = false;
    // A last line without a line end is still delivered, with an empty eol; the call after it
    // returns false.
    return any;
  }
  int64_t Pos() const { return m_pos; }

 private:
  FILE* m_file;
  int64_t m_pos = 0;
  bool m_midLine = false;
};

// Levels index MimeReader's boundary stack, so a smaller number is an outer multipart.
struct Hit {
  int level = -1;  // index of the boundary met, -1 for the end of the file
  bool close = false;
};

struct Headers {
  std::vector<std::pair<std::string, std::string>> fields;  // lower-case name, raw value
  // The first field of a repeated name wins. The pointer stays valid as long as fields is not
  // changed.
  const std::string* Get(const char* name) const {
    for (const auto& f : fields)
      if (f.first == name) return &f.second;
    return nullptr;
  }
};

// A header value with parameters: "type/subtype; a=b; c=\"d\"".
struct ParamValue {
  std::string value;
  std::map<std::string, std::string> params;

  // For text/html; charset="utf-8"; name=a the value is "text/html" and params holds charset and
  // name without quotes. Names are lower-cased, parameter values keep their case.
  explicit ParamValue(std::string_view raw) {
    size_t i = 0;
    // Leaves i on the stop character or at the end of raw. strchr also matches its terminating
    // NUL, so a NUL byte in the header ends a token too.
    auto token = [&](const char* stops) {
      size_t s = i;
      while (i < raw.size() && !std::strchr(stops, raw[i])) ++i;
      return std::string(TrimView(raw.substr(s, i - s)));
    };
    value = Lower(token(";"));
    while (i < raw.size()) {
      ++i;  // ';'
      std::string name = Lower(token("=;"));
      std::string val;
      if (i < raw.size() && raw[i] == '=') {
        ++i;
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
        if (i < raw.size() && raw[i] == '"') {
          ++i;
          while (i < raw.size() && raw[i] != '"') {
            // A backslash takes the next character literally, so an escaped quote does not end the
            // string.
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            val.push_back(raw[i++]);
          }
          if (i < raw.size()) ++i;
          // Drops whatever stands between the closing quote and the next semicolon.
          token(";");
        } else {
          val = token(";");
        }
      }
      // The first of two equal names is kept.
      if (!name.empty() && !params.count(name)) params[name] = val;
    }
  }

  // A parameter, with the RFC 2231 forms (name*=charset''text, name*0=, name*0*=).
  std::u16string Get(const std::string& name) const {
    auto percent = [](const std::string& s) {
      std::string out;
      for (size_t k = 0; k < s.size(); ++k) {
        // A percent sign without two hex digits after it is kept as text, which also keeps stoi
        // from throwing.
        if (s[k] == '%' && k + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[k + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[k + 2]))) {
          out.push_back(static_cast<char>(std::stoi(s.substr(k + 1, 2), nullptr, 16)));
          k += 2;
        } else {
          out.push_back(s[k]);
        }
      }
      return out;
    };
    // Set by the first extended segment and used for the joined bytes of the whole value.
    std::string charset;
    auto extended = [&](const std::string& v, bool first) {
      std::string text = v;
      if (first) {
        // The charset ends at the first quote and the text starts after the second; without both
        // quotes the whole value is text.
        size_t q1 = v.find('\'');
        size_t q2 = q1 == std::string::npos ? std::string::npos : v.find('\'', q1 + 1);
        if (q2 != std::string::npos) {
          charset = v.substr(0, q1);
          text = v.substr(q2 + 1);
        }
      }
      return percent(text);
    };
    auto it = params.find(name + "*");
    if (it != params.end()) {
      std::string bytes = extended(it->second, true);
      return DecodeCharset(bytes, charset);
    }
    if (params.count(name + "*0") || params.count(name + "*0*")) {
      // Segments are joined as bytes before decoding, because a multi-byte character may be split
      // between two of them.
      std::string bytes;
      // Stops at the first gap: with segments 0, 1 and 3 present, 3 is ignored.
      for (int k = 0; k < 100; ++k) {
        std::string key = name + "*" + std::to_string(k);
        if (auto e = params.find(key + "*"); e != params.end()) bytes += extended(e->second, k == 0);
        else if (auto p = params.find(key); p != params.end()) bytes += p->second;
        else break;
      }
      return DecodeCharset(bytes, charset);
    }
    it = params.find(name);
    return it == params.end() ? std::u16string() : DecodeHeaderValue(it->second);
  }
};

}  // namespace

class MimeReader {
 public:
  MimeReader(FILE* f, MimeMessage& msg) : m_lines(f), m_msg(msg) {}

  void Read() { Entity(0, true); }

 private:
  Hit Match(const std::string& line) const {
    Hit hit;
    if (line.size() < 3 || line[0] != '-' || line[1] != '-') return hit;
    // Searches from the innermost boundary outwards, so an outer boundary also ends inner
    // multiparts that lack their closing line.
    for (int level = static_cast<int>(m_boundaries.size()) - 1; level >= 0; --level) {
      const std::string& b = m_boundaries[level];
      if (line.compare(2, b.size(), b) != 0) continue;
      std::string_view rest = std::string_view(line).substr(2 + b.size());
      bool close = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
      if (close) rest.remove_prefix(2);
      // Something other than white space after the boundary means another string: with boundary
      // "b1", the line "--b10" leaves "0" and does not match, while "--b1--" matches as a close.
      if (!TrimView(rest).empty()) continue;
      hit.level = level;
      hit.close = close;
      return hit;
    }
    return hit;
  }

  // Reads a header block; false when a boundary (in hit) or the end of the file came
  // before its empty line.
  bool ReadHeaders(Headers& headers, Hit& hit) {
    std::string line, eol;
    int64_t start;
    bool continued;
    while (m_lines.Next(line, eol, start, continued)) {
      // Must precede the empty-line test: a line of exactly kMaxChunk bytes is followed by an
      // empty continued piece, which would otherwise end the header block.
      if (continued) continue;
      if (line.empty()) return true;
      hit = Match(line);
      if (hit.level >= 0) return false;
      // A folded line joins the previous field with its leading blank kept, so words stay apart. A
      // line holding just blanks also lands here and does not end the block.
      if ((line[0] == ' ' || line[0] == '\t')) {
        if (!headers.fields.empty()) {
          std::string& v = headers.fields.back().second;
          if (v.size() < kMaxHeaderValue) v.append(line, 0, kMaxHeaderValue - v.size());
        }
        continue;
      }
      size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0 || headers.fields.size() >= kMaxHeaders) continue;
      std::string name = Lower(TrimView(std::string_view(line).substr(0, colon)));
      std::string value(TrimView(std::string_view(line).substr(colon + 1)));
      if (value.size() > kMaxHeaderValue) value.resize(kMaxHeaderValue);
      headers.fields.emplace_back(std::move(name), std::move(value));
    }
    hit = Hit();
    return false;
  }

  // Skips lines up to the next boundary or the end of the file.
  Hit SkipToBoundary() {
    std::string line, eol;
    int64_t start;
    bool continued;
    while (m_lines.Next(line, eol, start, continued)) {
      // A boundary counts only at the start of a line, so later pieces of a long line are passed
      // over.
      if (continued) continue;
      Hit hit = Match(line);
      if (hit.level >= 0) return hit;
    }
    return Hit();
  }

  // Reads one entity (headers and body) and returns the boundary that ended it.
  Hit Entity(int depth, bool top) {
    Headers headers;
    Hit hit;
    bool complete = ReadHeaders(headers, hit);
    if (top) {
      auto take = [&](const char* name, std::u16string& target) {
        if (const std::string* v = headers.Get(name)) target = TrimWide(DecodeHeaderValue(*v));
      };
      m_msg.m_opened = true;
      take("from", m_msg.m_from);
      take("to", m_msg.m_to);
      take("cc", m_msg.m_cc);
      take("subject", m_msg.m_subject);
    }
    // The address and subject fields are taken before this return, so a message that ends inside
    // its headers still has them.
    if (!complete) return hit;

    const std::string* ct = headers.Get("content-type");
    ParamValue type(ct ? *ct : std::string("text/plain"));
    // Only the type is replaced; parameters such as charset stay in use.
    if (type.value.empty() || type.value.find('/') == std::string::npos) type.value = "text/plain";
    const std::string* cte = headers.Get("content-transfer-encoding");
    std::string encoding = cte ? Lower(TrimView(*cte)) : std::string();

    // A multipart that is nested too deep or has no boundary falls through and is read as a leaf.
    if (depth < kMaxDepth && type.value.compare(0, 10, "multipart/") == 0) {
      auto b = type.params.find("boundary");
      if (b != type.params.end() && !b->second.empty()) {
        m_boundaries.push_back(b->second);
        const int me = static_cast<int>(m_boundaries.size()) - 1;
        hit = SkipToBoundary();  // the preamble
        // A plain boundary of this level starts the next part. A closing one, an outer boundary,
        // the end of the file or the part limit ends the loop.
        while (hit.level == me && !hit.close && m_msg.m_parts.size() + m_msg.m_attachments.size() < kMaxParts)
          hit = Entity(depth + 1, false);
        // Popped before the epilogue is skipped, so that only outer boundaries can end it. If the
        // hit already belongs to an outer level, its line is consumed and must be returned as it
        // is.
        m_boundaries.pop_back();
        if (hit.level == me) hit = SkipToBoundary();  // the epilogue
        return hit;
      }
    }
    // The attached message's headers follow directly in the same stream, which works only when its
    // bytes are not transfer-encoded. With top false, its sender and subject do not replace the
    // outer ones.
    if (depth < kMaxDepth && type.value == "message/rfc822" && TransferDecoder::KindOf(encoding) == TransferDecoder::Identity)
      return Entity(depth + 1, false);

    auto part = std::make_unique<MimePart>();
    part->mimeType = type.value;
    // Must be set before Body runs, because IsText depends on it and decides whether the text is
    // kept.
    part->contentType = IndexOf(MimeMessage::kContentTypes, 6, type.value);
    part->transferEncoding = IndexOf(MimeMessage::kTransferEncodings, 5, encoding);
    part->charset = type.Get("charset");
    if (const std::string* cd = headers.Get("content-disposition")) part->name = ParamValue(*cd).Get("filename");
    if (part->name.empty()) part->name = type.Get("name");
    // Runs even when the part will be dropped for the limit below, since the body has to be
    // consumed to find the next boundary.
    hit = Body(*part, TransferDecoder::KindOf(encoding));
    if (m_msg.m_parts.size() + m_msg.m_attachments.size() >= kMaxParts) return hit;
    if (part->IsText()) {
      if (!part->body.empty() || top) m_msg.m_parts.push_back(std::move(part));
    } else if (part->end > part->start) {
      m_msg.m_attachments.push_back(std::move(part));
    }
    return hit;
  }

  // Reads a leaf body up to the next boundary; text parts keep their decoded text.
  Hit Body(MimePart& part, TransferDecoder::Kind kind) {
    const bool keep = part.IsText();
    TransferDecoder decoder(kind);
    // pendingEol holds a line end back for one round, until it is known whether a boundary
    // follows.
    std::string decoded, pendingEol, line, eol;
    int64_t lineStart;
    bool continued;
    Hit hit;
    part.start = m_lines.Pos();
    part.end = part.start;
    for (;;) {
      if (!m_lines.Next(line, eol, lineStart, continued)) {
        // No boundary follows, so the held line end is part of the body.
        if (keep) decoder.Feed(pendingEol, decoded);
        part.end = m_lines.Pos();
        break;
      }
      if (!continued) {
        hit = Match(line);
        // For a boundary line starting at offset 500 after "\r\n", the part ends at 498.
        if (hit.level >= 0) {
          // The line end before a boundary belongs to the boundary.
          part.end = lineStart - static_cast<int64_t>(pendingEol.size());
          break;
        }
      }
      // Past the limit lines are still read, to find the boundary and the end offset. The test
      // comes before feeding, so decoded can overshoot; the resize below trims it.
      if (keep && decoded.size() < kMaxTextBody) {
        decoder.Feed(pendingEol, decoded);
        decoder.Feed(line, decoded);
      }
      pendingEol = eol;
    }
    if (part.end < part.start) part.end = part.start;
    if (keep) {
      decoder.Finish(decoded);
      if (decoded.size() > kMaxTextBody) decoded.resize(kMaxTextBody);
      std::u16string text = DecodeCharset(decoded, kel::Utf16ToUtf8(part.charset));
      part.body.reserve(text.size());
      // Turns "a\r\nb\rc" into "a\nb\nc" and drops NUL characters.
      for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == u'\r') {
          if (k + 1 < text.size() && text[k + 1] == u'\n') continue;
          part.body.push_back(u'\n');
        } else if (text[k] != 0) {
          part.body.push_back(text[k]);
        }
      }
    }
    return hit;
  }

  LineReader m_lines;
  MimeMessage& m_msg;
  // Boundaries of the multiparts being read, innermost last; Hit::level indexes this stack.
  std::vector<std::string> m_boundaries;
};

MimeMessage::MimeMessage(const std::string& path) { Read(path); }

MimeMessage::MimeMessage(const std::u16string& path) { Read(kel::Utf16ToUtf8(path)); }

void MimeMessage::Read(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  m_opened = true;
  // Catching here lets fclose run and keeps exceptions out of the constructors. Parts are stored
  // once finished, so the one being read at that moment is lost.
  try {
    MimeReader(f, *this).Read();
  } catch (...) {
    // What was read stays.
  }
  std::fclose(f);
}
