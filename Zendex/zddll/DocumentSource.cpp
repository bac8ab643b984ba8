// The filters the core reads documents through. Until the document filter framework
// is wired in here, plain text (files and texts in memory) and XML/HTML texts in
// memory are read by the small filters below; other types give no filter.
#include "DocumentSource.h"

#include <cstdio>
#include <cstring>

#include "ZDCommon.h"
#include "zddll.h"

namespace zendex {

size_t CharSource::Read(char* buffer, size_t max) {
  size_t n = 0;
  while (n < max) {
    int c = GetChar();
    if (c == 0) break;
    buffer[n++] = static_cast<char>(c);
  }
  return n;
}

int PushbackSource::GetChar() {
  if (m_hasPushed) {
    m_hasPushed = false;
    return m_pushed;
  }
  return NextChar();
}

bool PushbackSource::UngetChar(int c) {
  if (m_hasPushed) return false;
  m_pushed = c;
  m_hasPushed = true;
  return true;
}

namespace {

// Characters waiting to be delivered, ahead of any new input.
class QueuedSource : public PushbackSource {
 protected:
  int NextChar() final {
    if (m_queued > m_next) return static_cast<unsigned char>(m_queue[m_next++]);
    return Produce();
  }
  // Delivers the first character of text and queues the rest (at most 15).
  int Emit(const char* text) {
    m_next = 0;
    m_queued = 0;
    for (const char* p = text + 1; *p && m_queued < sizeof m_queue; ++p) m_queue[m_queued++] = *p;
    return static_cast<unsigned char>(text[0]);
  }
  // The next character from the input, or 0 at its end.
  virtual int Produce() = 0;
  // Characters are pushed back or queued.
  bool Pending() const { return HasPushedBack() || m_queued > m_next; }

  // Plain text: control characters dropped, a tab as four spaces, a line feed as a
  // line break, '&', '<' and '>' as entities. -1 for a byte that gives nothing.
  int PlainText(int b) {
    if (b >= 32) {
      if (b == '&') return Emit("&amp;");
      if (b == '<') return Emit("&lt;");
      if (b == '>') return Emit("&gt;");
      return b;
    }
    if (b == '\t') return Emit("    ");
    if (b == '\n') return Emit("<break/>");
    return -1;
  }

 private:
  char m_queue[15];
  unsigned m_queued = 0;
  unsigned m_next = 0;
};

class TextStringSource final : public QueuedSource {
 public:
  explicit TextStringSource(std::string text) : m_text(std::move(text)) {}
  bool MayStall() const override { return false; }
  size_t Read(char* buffer, size_t max) override {
    size_t n = 0;
    // whatever is pushed back or queued comes first
    while (n < max) {
      if (!Pending()) break;
      int c = GetChar();
      if (c == 0) return n;
      buffer[n++] = static_cast<char>(c);
    }
    // then the text, converted straight into the buffer
    while (n < max && m_pos < m_text.size()) {
      const unsigned char b = static_cast<unsigned char>(m_text[m_pos]);
      if (b >= 32 && b != '&' && b != '<' && b != '>') {
        buffer[n++] = static_cast<char>(b);
        ++m_pos;
        continue;
      }
      if (n + 8 > max) break;  // room for the longest expansion
      ++m_pos;
      int c = PlainText(b);
      if (c < 0) continue;
      buffer[n++] = static_cast<char>(c);
      while (Pending()) buffer[n++] = static_cast<char>(GetChar());
    }
    if (n < max && m_pos >= m_text.size() && !Pending()) return n;
    return n > 0 ? n : CharSource::Read(buffer, max);
  }

 protected:
  int Produce() override {
    while (m_pos < m_text.size()) {
      int c = PlainText(static_cast<unsigned char>(m_text[m_pos++]));
      if (c >= 0) return c;
    }
    return 0;
  }

 private:
  std::string m_text;
  size_t m_pos = 0;
};

class TextFileSource final : public QueuedSource {
 public:
  ~TextFileSource() override {
    if (m_file) std::fclose(m_file);
  }
  bool Open(const std::string& path) {
    m_file = std::fopen(OsPath(path).c_str(), "rb");
    return m_file != nullptr;
  }

 protected:
  int Produce() override {
    if (!m_file) return 0;
    for (int b = std::getc(m_file); b != EOF; b = std::getc(m_file)) {
      int c = PlainText(b);
      if (c >= 0) return c;
    }
    return 0;
  }

 private:
  FILE* m_file = nullptr;
};

// An XML or HTML text in memory: every element tag becomes a blank, the common
// entities are decoded, and the text comes out in the intermediate markup.
class MarkupStringSource final : public QueuedSource {
 public:
  explicit MarkupStringSource(std::string text) : m_text(std::move(text)) {}
  bool MayStall() const override { return false; }

 protected:
  int Produce() override {
    while (m_pos < m_text.size()) {
      unsigned char c = static_cast<unsigned char>(m_text[m_pos++]);
      if (c == '<') {
        size_t end = m_text.find('>', m_pos);
        m_pos = end == std::string::npos ? m_text.size() : end + 1;
        return ' ';
      }
      if (c == '&') {
        size_t semi = m_text.find(';', m_pos);
        if (semi != std::string::npos && semi - m_pos <= 7) {
          int decoded = Decode(m_text.substr(m_pos, semi - m_pos));
          if (decoded > 0) {
            m_pos = semi + 1;
            return Escape(decoded);
          }
        }
        return Emit("&amp;");
      }
      if (c == '\r' || c == '\n' || c == '\t') return ' ';
      if (c < 32) continue;
      return Escape(c);
    }
    return 0;
  }

 private:
  static int Decode(const std::string& name) {
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "amp") return '&';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    if (name == "nbsp") return ' ';
    if (name.size() > 1 && name[0] == '#') {
      int v = 0;
      for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        v = v * 10 + (name[i] - '0');
        if (v > 0xFFFF) return 0;
      }
      v &= 0xFF;
      return v >= 32 ? v : ' ';
    }
    return 0;
  }
  int Escape(int c) {
    if (c == '&') return Emit("&amp;");
    if (c == '<') return Emit("&lt;");
    if (c == '>') return Emit("&gt;");
    return c;
  }

  std::string m_text;
  size_t m_pos = 0;
};

}  // namespace

struct FilterSet::Impl {
  std::vector<std::string> folders;
};

FilterSet::FilterSet(const std::vector<std::string>& configFolders) : m_impl(std::make_unique<Impl>()) {
  m_impl->folders = configFolders;
}

FilterSet::~FilterSet() = default;

CharSourcePtr FilterSet::OpenFile(const std::string& path) const {
  if (path.empty()) return nullptr;
  auto source = std::make_shared<TextFileSource>();
  if (!source->Open(path)) return nullptr;
  return source;
}

CharSourcePtr FilterSet::OpenData(int docType, const std::string& data) const {
  switch (docType) {
    case DOCTYPE_TEXTSTRING:
      return std::make_shared<TextStringSource>(data);
    case DOCTYPE_HTMLSTRING:
      return std::make_shared<MarkupStringSource>(data);
    case DOCTYPE_TEXT:
      return OpenFile(data);
    default:
      return nullptr;
  }
}

}  // namespace zendex
