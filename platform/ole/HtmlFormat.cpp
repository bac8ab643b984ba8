// The HTML clipboard format: see HtmlFormat.h.
#include "platform/ole/HtmlFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kel::ole {
namespace {

constexpr std::string_view kStartMarker = "<!--StartFragment-->";
constexpr std::string_view kEndMarker = "<!--EndFragment-->";

// The first place of what at or after from, letters compared without regard to case.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from = 0) {
  // A start equal to the size is allowed and searches an empty rest; one beyond it would form an
  // iterator past the end.
  if (from > text.size()) return std::string_view::npos;
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), what.begin(), what.end(),
                        [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                        });
  return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

// The last place of what, without regard to case.
size_t FindLastNoCase(std::string_view text, std::string_view what) {
  size_t found = std::string_view::npos;
  for (size_t at = FindNoCase(text, what); at != std::string_view::npos; at = FindNoCase(text, what, at + 1))
    found = at;
  return found;
}

// Where the body's opening tag ends and its closing tag starts, when the text is a
// document with a body.
bool BodyOf(std::string_view html, size_t* inner, size_t* close) {
  for (size_t at = FindNoCase(html, "<body"); at != std::string_view::npos; at = FindNoCase(html, "<body", at + 1)) {
    const size_t after = at + 5;
    // The byte after the name must end it, so <bodyguard> is passed over and the next place is
    // tried.
    if (after < html.size() && html[after] != '>' && !std::isspace(static_cast<unsigned char>(html[after]))) continue;
    const size_t end = html.find('>', after);
    if (end == std::string_view::npos) return false;
    // The last closing tag is taken, so an earlier </body inside the text does not cut the body
    // short. One that lies before the end of the opening tag means there is no usable body.
    const size_t closing = FindLastNoCase(html, "</body");
    if (closing == std::string_view::npos || closing < end + 1) return false;
    *inner = end + 1;
    *close = closing;
    return true;
  }
  return false;
}

std::string Offset(size_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010zu", value);
  return digits;
}

// A header value: a decimal number (a negative one means "none", as writers give
// StartHTML when they have no context).
std::optional<size_t> Number(std::string_view value) {
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  // Eighteen digits at most keep n within a 64-bit size_t; a longer value counts as no number.
  if (value.empty() || value.size() > 18) return std::nullopt;
  size_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

}  // namespace

// Builds the document first, noting the fragment's bounds as byte positions in it, then puts the
// header in front and shifts those positions by the header's length.
std::string MakeHtmlFormat(std::string_view html) {
  std::string document;
  size_t fragmentStart = 0;
  size_t fragmentEnd = 0;
  size_t inner = 0;
  size_t close = 0;
  if (BodyOf(html, &inner, &close)) {
    document.append(html.substr(0, inner)).append(kStartMarker);
    // Taken after the marker is appended, so the offsets bound the copied text without the
    // comments.
    fragmentStart = document.size();
    document.append(html.substr(inner, close - inner));
    fragmentEnd = document.size();
    document.append(kEndMarker).append(html.substr(close));
  } else {
    document.append("<html>\r\n<body>\r\n").append(kStartMarker);
    fragmentStart = document.size();
    document.append(html);
    fragmentEnd = document.size();
    document.append(kEndMarker).append("\r\n</body>\r\n</html>");
  }
  // The header's numbers have a fixed width, so its size is known before them.
  const auto header = [&](size_t base) {
    return "Version:0.9\r\nStartHTML:" + Offset(base) + "\r\nEndHTML:" + Offset(base + document.size()) +
           "\r\nStartFragment:" + Offset(base + fragmentStart) + "\r\nEndFragment:" + Offset(base + fragmentEnd) + "\r\n";
  };
  // header(0) is built only to be measured and comes to 105 bytes. For the text abc, the wrapper
  // and the start comment take 16 + 20 bytes, so StartFragment is 105 + 36 = 141, EndFragment 144
  // and EndHTML 105 + 75 = 180.
  const size_t base = header(0).size();
  std::string block = header(base);
  block.append(document);
  // Not counted in the offsets: EndHTML stops just before this zero.
  block.push_back('\0');
  return block;
}

std::optional<std::string> ReadHtmlFormat(std::string_view block) {
  // Cuts at the first zero; with none, find gives npos and min keeps the whole block. The offsets
  // are later checked against this shortened size.
  block = block.substr(0, std::min(block.size(), block.find('\0')));
  std::optional<size_t> startHtml, endHtml, startFragment, endFragment;
  size_t headerEnd = 0;
  // Header lines run until one starts with < or has no colon. Other keys, such as Version, are
  // passed over, and a repeated key keeps its last value.
  for (size_t at = 0; at < block.size() && block[at] != '<';) {
    size_t end = block.find('\n', at);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = block.substr(at, end - at);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) break;
    const std::string_view key = line.substr(0, colon);
    const std::optional<size_t> value = Number(line.substr(colon + 1));
    if (key == "StartHTML") startHtml = value;
    else if (key == "EndHTML") endHtml = value;
    else if (key == "StartFragment") startFragment = value;
    else if (key == "EndFragment") endFragment = value;
    // A last line without a newline has end at the block's size, so end + 1 must be held back.
    at = std::min(block.size(), end + 1);
    headerEnd = at;
  }
  const auto inside = [&](const std::optional<size_t>& from, const std::optional<size_t>& to) {
    // Offsets that point into the header or run backwards are refused; equal ones give an empty
    // fragment, which still counts as a result.
    return from && to && *from >= headerEnd && *from <= *to && *to <= block.size();
  };
  if (inside(startFragment, endFragment)) return std::string(block.substr(*startFragment, *endFragment - *startFragment));
  // The comment is matched without its closing -->, so one with extra text inside is accepted too.
  // When a step finds nothing, its npos is passed along and the later searches are not run.
  const size_t marker = FindNoCase(block, "<!--StartFragment", headerEnd);
  const size_t markerEnd = marker == std::string_view::npos ? marker : block.find("-->", marker);
  const size_t endMarker =
      markerEnd == std::string_view::npos ? markerEnd : FindNoCase(block, "<!--EndFragment", markerEnd + 3);
  if (endMarker != std::string_view::npos) return std::string(block.substr(markerEnd + 3, endMarker - markerEnd - 3));
  // Last resort, with neither usable fragment offsets nor comments: the whole HTML range.
  if (inside(startHtml, endHtml)) return std::string(block.substr(*startHtml, *endHtml - *startHtml));
  return std::nullopt;
}

}  // namespace kel::ole
