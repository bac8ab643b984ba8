// The filters the core reads documents through. Until the document filter framework
// is wired in here, plain text (files and texts in memory) and XML/HTML texts in
// memory are read by the small filters below; other types give no filter.
#include "DocumentSource.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "ZDCommon.h"
#include "zddll.h"

namespace zendex {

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
    if (!m_queue.empty()) {
      int c = m_queue.front();
      m_queue.pop_front();
      return c;
    }
    return Produce();
  }
  // Delivers the first character of text and queues the rest.
  int Emit(const char* text) {
    for (const char* p = text + 1; *p; ++p) m_queue.push_back(static_cast<unsigned char>(*p));
    return static_cast<unsigned char>(text[0]);
  }
  // The next character from the input, or 0 at its end.
  virtual int Produce() = 0;

 private:
  std::deque<int> m_queue;
};

// Plain text: control characters dropped, a tab as four spaces, a line feed as a
// line break, '&', '<' and '>' as entities.
class PlainTextSource : public QueuedSource {
 protected:
  virtual int RawByte() = 0;  // -1 at the end
  int Produce() override {
    while (true) {
      int b = RawByte();
      if (b < 0) return 0;
      if (b == '\t') return Emit("    ");
      if (b == '\n') return Emit("<break/>");
      if (b < 32) continue;
      if (b == '&') return Emit("&amp;");
      if (b == '<') return Emit("&lt;");
      if (b == '>') return Emit("&gt;");
      return b;
    }
  }
};

class TextStringSource final : public PlainTextSource {
 public:
  explicit TextStringSource(std::string text) : m_text(std::move(text)) {}

 protected:
  int RawByte() override {
    return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos++]) : -1;
  }

 private:
  std::string m_text;
  size_t m_pos = 0;
};

class TextFileSource final : public PlainTextSource {
 public:
  ~TextFileSource() override {
    if (m_file) std::fclose(m_file);
  }
  bool Open(const std::string& path) {
    m_file = std::fopen(OsPath(path).c_str(), "rb");
    return m_file != nullptr;
  }

 protected:
  int RawByte() override {
    if (!m_file) return -1;
    int c = std::getc(m_file);
    return c == EOF ? -1 : c;
  }

 private:
  FILE* m_file = nullptr;
};

// An XML or HTML text in memory: every element tag becomes a blank, the common
// entities are decoded, and the text comes out in the intermediate markup.
class MarkupStringSource final : public QueuedSource {
 public:
  explicit MarkupStringSource(std::string text) : m_text(std::move(text)) {}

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
