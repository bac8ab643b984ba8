#include "Zendex/zddll/filters/OfficeXmlFilter.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Zendex/zddll/ZDException.h"
#include "Zendex/zddll/filters/HtmlFilter.h"

namespace {

// The number between prefix and ".xml" in name ("ppt/slides/slide12.xml" -> 12);
// -1 when name has another form.
long NumberedPart(const std::string& name, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (name.compare(0, n, prefix) != 0 || name.size() < n + 5 || name.compare(name.size() - 4, 4, ".xml") != 0)
    return -1;
  long number = 0;
  for (size_t i = n; i < name.size() - 4; ++i) {
    if (name[i] < '0' || name[i] > '9' || number > 99999) return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// Appends one Unicode character of the text as the markup delivers it.
void AddCodePoint(std::string& out, uint32_t code) {
  const int c = AnsiFromCodePoint(code);
  switch (c) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    default:
      if (c >= 32 || c == '\t') out.push_back(c == '\t' ? ' ' : static_cast<char>(c));
      break;
  }
}

// The code point of the UTF-8 sequence at i (advancing i); U+FFFD for a broken one.
uint32_t NextUtf8(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  uint32_t code = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return code;
}

void AddSeparator(std::string& out, const char* separator) {
  if (std::strcmp(separator, " ") == 0 && (out.empty() || out.back() == ' ' || out.back() == '>')) return;
  out += separator;
}

}  // namespace

long OfficeXmlFilter::PartOrder(const std::string& name) {
  if (name == "word/document.xml") return 1000;
  if (name == "word/footnotes.xml") return 2000;
  if (name == "word/endnotes.xml") return 3000;
  if (name == "word/comments.xml") return 4000;
  static const std::pair<const char*, long> kNumbered[] = {
      {"word/header", 5000000},          {"word/footer", 6000000},
      {"ppt/slides/slide", 7000000},     {"ppt/notesSlides/notesSlide", 8000000},
      {"xl/worksheets/sheet", 9100000}};
  if (name == "xl/sharedStrings.xml") return 9000000;
  for (const auto& [prefix, base] : kNumbered) {
    const long number = NumberedPart(name, prefix);
    if (number >= 0) return base + number;
  }
  return -1;
}

std::string OfficeXmlFilter::PartMarkup(const std::string& xml) {
  std::string out;
  bool inText = false;
  size_t i = 0;
  const size_t n = xml.size();
  while (i < n) {
    const char c = xml[i];
    if (c != '<') {
      if (!inText) {
        ++i;
      } else if (c == '&') {
        const size_t semi = xml.find(';', i);
        const int ch = semi != std::string::npos && semi - i <= 10 ? HtmlEntityChar(xml.substr(i + 1, semi - i - 1)) : -1;
        if (ch < 0) {
          AddCodePoint(out, '&');
          ++i;
        } else {
          AddCodePoint(out, static_cast<unsigned char>(ch));
          i = semi + 1;
        }
      } else {
        AddCodePoint(out, NextUtf8(xml, i));
      }
      continue;
    }
    // Comments, processing instructions and declarations hold no text.
    if (xml.compare(i, 4, "<!--") == 0) {
      const size_t end = xml.find("-->", i + 4);
      i = end == std::string::npos ? n : end + 3;
      continue;
    }
    if (xml.compare(i, 9, "<![CDATA[") == 0) {
      const size_t end = xml.find("]]>", i + 9);
      const size_t stop = end == std::string::npos ? n : end;
      for (size_t k = i + 9; inText && k < stop;) AddCodePoint(out, NextUtf8(xml, k));
      i = end == std::string::npos ? n : end + 3;
      continue;
    }
    // A tag: its name, and its end past quoted attribute values.
    size_t p = i + 1;
    const bool closing = p < n && xml[p] == '/';
    if (closing) ++p;
    const size_t nameStart = p;
    while (p < n && !std::strchr(" \t\r\n/>", xml[p])) ++p;
    std::string name = xml.substr(nameStart, p - nameStart);
    const size_t colon = name.rfind(':');
    if (colon != std::string::npos) name.erase(0, colon + 1);
    char quote = 0;
    while (p < n && (quote || xml[p] != '>')) {
      if (quote && xml[p] == quote)
        quote = 0;
      else if (!quote && (xml[p] == '"' || xml[p] == '\''))
        quote = xml[p];
      ++p;
    }
    const bool empty = p > i && xml[p - 1] == '/';
    i = p < n ? p + 1 : n;
    if (name.empty() || name[0] == '?' || name[0] == '!') continue;
    if (name == "t") {
      inText = !closing && !empty;
    } else if (name == "tab") {
      if (!closing) AddSeparator(out, " ");
    } else if (name == "br" || name == "cr") {
      if (!closing) AddSeparator(out, "<break/>");
    } else if (name == "p") {
      if (closing || empty) AddSeparator(out, "<par/>");
    } else if (name == "si" || name == "c" || name == "is" || name == "tc") {
      if (closing || empty) AddSeparator(out, " ");
    }
  }
  return out;
}

bool OfficeXmlFilter::Open(const std::string& path) {
  Close();
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return false;
  std::vector<std::pair<long, std::string>> parts;
  uint32_t entries = 0;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && ++entries <= m_limits.maxEntries; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) continue;
    name[sizeof(name) - 1] = 0;
    const long order = PartOrder(name);
    if (order >= 0 && !(info.flag & 1)) parts.emplace_back(order, name);
  }
  std::sort(parts.begin(), parts.end());
  uint64_t total = 0;
  std::string buffer(0x5000, '\0');
  for (const auto& part : parts) {
    if (unzLocateFile(zip, part.second.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) continue;
    std::string xml;
    bool ok = true;
    for (;;) {
      const int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      xml.append(buffer.data(), static_cast<size_t>(got));
      total += static_cast<uint64_t>(got);
      if (xml.size() > m_limits.maxEntryBytes || total > m_limits.maxTotalBytes) {
        zendex::LogLine("OfficeXmlFilter: part larger than allowed, skipped");
        ok = false;
        break;
      }
    }
    // A checksum mismatch shows here.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    if (ok) m_text += PartMarkup(xml) + "<par/>";
    if (total > m_limits.maxTotalBytes) break;
  }
  unzClose(zip);
  m_pos = 0;
  return true;
}

void OfficeXmlFilter::Close() {
  m_text.clear();
  m_pos = 0;
}

unsigned char OfficeXmlFilter::NextChar() {
  return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos++]) : 0;
}
