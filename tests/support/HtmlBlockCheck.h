// Reads an HTML clipboard block the way a program of the platform does: by the numbers
// of its header alone, so a test can tell whether a block the system made has a
// correct header.
#pragma once

#include <cstdio>
#include <string>

namespace kel::test {

struct HtmlBlockParts {
  std::string problem;   // empty when the header is sound
  std::string document;  // StartHTML .. EndHTML
  std::string fragment;  // StartFragment .. EndFragment
};

inline HtmlBlockParts ByHeader(const std::string& block) {
  HtmlBlockParts parts;
  const auto number = [&](const char* key, long long* value) {
    const std::string label = std::string("\n") + key + ":";
    const size_t at = block.find(label);
    return at != std::string::npos && std::sscanf(block.c_str() + at + label.size(), "%lld", value) == 1;
  };
  long long startHtml = 0, endHtml = 0, startFragment = 0, endFragment = 0;
  const long long size = static_cast<long long>(block.size());
  if (block.rfind("Version:", 0) != 0) parts.problem = "no version first";
  else if (!number("StartHTML", &startHtml) || !number("EndHTML", &endHtml) ||
           !number("StartFragment", &startFragment) || !number("EndFragment", &endFragment))
    parts.problem = "an offset is missing";
  else if (!(0 < startHtml && startHtml <= startFragment && startFragment >= 20 && startFragment <= endFragment && endFragment <= endHtml &&
             endHtml <= size))
    parts.problem = "offsets out of order or outside the block";
  else if (block.back() != '\0' || endHtml != size - 1)
    parts.problem = "the document does not end at the block's closing zero";
  else if (block.compare(static_cast<size_t>(startFragment) - 20, 20, "<!--StartFragment-->") != 0 ||
           block.compare(static_cast<size_t>(endFragment), 18, "<!--EndFragment-->") != 0)
    parts.problem = "the fragment's comments are not at its offsets";
  if (!parts.problem.empty()) return parts;
  parts.document = block.substr(static_cast<size_t>(startHtml), static_cast<size_t>(endHtml - startHtml));
  parts.fragment = block.substr(static_cast<size_t>(startFragment), static_cast<size_t>(endFragment - startFragment));
  return parts;
}

}  // namespace kel::test
