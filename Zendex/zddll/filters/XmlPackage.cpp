/*
 * Reads chosen parts of a ZIP archive into memory and turns their XML into the intermediate
 * markup. ReadPackage clears the previous text and has ReadParts pass each intact part to the
 * format's callback, which runs Walk over it and collects characters and separators in a Markup.
 * The result gathers in m_text, from which NextChar then delivers. Parts arrive in the order the
 * format asked for, so a callback may rely on what an earlier part told it.
 */
#include "Zendex/zddll/filters/XmlPackage.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Zendex/zddll/ZDException.h"
#include "Zendex/zddll/filters/HtmlFilter.h"

namespace xmlpackage {
namespace {

// The longest entity or character reference taken, from its '&' to its ';'.
constexpr size_t kLongestReference = 10;

// The code point of the UTF-8 sequence at i (advancing i); U+FFFD for a broken one.
uint32_t NextUtf8(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
  // further bytes. E2 82 AC gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, the euro
  // sign.
  uint32_t code = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    // The byte that breaks the sequence is not consumed, so a '<' after a truncated character
    // still starts a tag.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return code;
}

}  // namespace

bool ReadParts(const std::string& path, const ZipLimits& limits, const std::function<long(const std::string&)>& order,
               const std::function<void(const std::string&, const std::string&)>& take) {
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return false;
  std::vector<std::pair<long, std::string>> parts;
  uint32_t entries = 0;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && ++entries <= limits.maxEntries; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) continue;
    name[sizeof(name) - 1] = 0;
    const long place = order(name);
    // Bit 0 of the flags marks an encrypted entry.
    if (place >= 0 && !(info.flag & 1)) parts.emplace_back(place, name);
  }
  // Pairs compare by place first, then by name, so parts with the same place come in the order of
  // their names.
  std::sort(parts.begin(), parts.end());
  uint64_t total = 0;
  std::string buffer(0x5000, '\0');
  for (const auto& part : parts) {
    if (unzLocateFile(zip, part.second.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) continue;
    std::string bytes;
    bool ok = true;
    for (;;) {
      const int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      bytes.append(buffer.data(), static_cast<size_t>(got));
      // Bytes of parts that are dropped later count towards the total as well, which bounds the
      // work and not just the text kept.
      total += static_cast<uint64_t>(got);
      if (bytes.size() > limits.maxEntryBytes || total > limits.maxTotalBytes) {
        zendex::LogLine("XML package: part larger than allowed, skipped");
        ok = false;
        break;
      }
    }
    // A checksum mismatch shows here.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    // A part is handed over whole or not at all, so this waits until the checksum has been tested.
    if (ok) take(part.second, bytes);
    if (total > limits.maxTotalBytes) break;
  }
  unzClose(zip);
  return true;
}

void Walk(std::string_view xml, const std::function<void(const Tag&)>& onTag, const std::function<void(int)>& onChar) {
  size_t i = 0;
  const size_t n = xml.size();
  while (i < n) {
    const char c = xml[i];
    if (c != '<') {
      if (c == '&') {
        // A reference is short: looking further for its ';' would make a part full of
        // '&' take time by the square of its length.
        const size_t semi = xml.substr(0, i + kLongestReference + 1).find(';', i);
        const int ch = semi != std::string_view::npos ? HtmlEntityChar(xml.substr(i + 1, semi - i - 1)) : -1;
        if (ch < 0) {
          // Just the '&' is consumed, so the characters after it are read as ordinary text.
          onChar('&');
          ++i;
        } else {
          onChar(ch);
          i = semi + 1;
        }
      } else {
        onChar(AnsiFromCodePoint(NextUtf8(xml, i)));
      }
      continue;
    }
    // Comments, processing instructions and declarations hold no text.
    if (xml.compare(i, 4, "<!--") == 0) {
      // Comments are handled before tags because they may contain '>' and quotes, which would
      // mislead the tag scan. An unterminated one swallows the rest.
      const size_t end = xml.find("-->", i + 4);
      i = end == std::string_view::npos ? n : end + 3;
      continue;
    }
    if (xml.compare(i, 9, "<![CDATA[") == 0) {
      const size_t end = xml.find("]]>", i + 9);
      const size_t stop = end == std::string_view::npos ? n : end;
      // The index cannot run past stop: the ']' there is no continuation byte, so a truncated
      // sequence ends before it. An unterminated section counts as text up to the end.
      for (size_t k = i + 9; k < stop;) onChar(AnsiFromCodePoint(NextUtf8(xml, k)));
      i = end == std::string_view::npos ? n : end + 3;
      continue;
    }
    // A tag: its name, and its end past quoted attribute values.
    size_t p = i + 1;
    Tag tag;
    tag.closing = p < n && xml[p] == '/';
    if (tag.closing) ++p;
    const size_t nameStart = p;
    while (p < n && !std::strchr(" \t\r\n/>", xml[p])) ++p;
    // The name and prefix are views into xml, so a callback that needs them later must copy them.
    tag.name = xml.substr(nameStart, p - nameStart);
    const size_t colon = tag.name.rfind(':');
    if (colon != std::string_view::npos) {
      tag.prefix = tag.name.substr(0, colon);
      tag.name.remove_prefix(colon + 1);
    }
    char quote = 0;
    // Quotes are tracked so that the '>' in title="a>b" does not end the tag.
    while (p < n && (quote || xml[p] != '>')) {
      if (quote && xml[p] == quote)
        quote = 0;
      else if (!quote && (xml[p] == '"' || xml[p] == '\''))
        quote = xml[p];
      ++p;
    }
    if (p >= n) return;
    tag.empty = xml[p - 1] == '/';
    i = p + 1;
    // Processing instructions and declarations are passed over here, as their names start with '?'
    // or '!'.
    if (tag.name.empty() || tag.name[0] == '?' || tag.name[0] == '!') continue;
    onTag(tag);
  }
}

void PackageFilter::Close() {
  m_text.clear();
  m_pos = 0;
}

bool PackageFilter::ReadPackage(const std::string& path, const std::function<long(const std::string&)>& order,
                                const std::function<void(const std::string&, const std::string&)>& take) {
  Close();
  return ReadParts(path, m_limits, order, take);
}

unsigned char PackageFilter::NextChar() {
  return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos++]) : 0;
}

void Markup::Char(int ansi) {
  switch (ansi) {
    case '<': m_text += "&lt;"; break;
    case '>': m_text += "&gt;"; break;
    case '&': m_text += "&amp;"; break;
    case '\t':
    case '\n':
    case '\r': m_text += ' '; break;
    default:
      // Dropping zero matters beyond tidiness: PackageFilter::NextChar returns 0 for the end of
      // the text.
      if (ansi >= 32) m_text.push_back(static_cast<char>(ansi));
      break;
  }
}

void Markup::Blank() {
  // A '>' at the end can only come from a tag, since Char writes the character itself as an
  // entity.
  if (m_text.empty() || m_text.back() == ' ' || m_text.back() == '>') return;
  m_text += ' ';
}

}  // namespace xmlpackage
