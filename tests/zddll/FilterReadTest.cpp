// Reading a filter's characters in stretches gives what reading them one at a time
// gives, whatever the stretch size and wherever a character is put back.
#include <gtest/gtest.h>

#include <string>

#include "Zendex/zddll/filters/Filters.h"
#include "Zendex/zddll/zddll.h"

namespace {

// Every character through GetChar.
std::string OneByOne(int type, const std::string& text) {
  std::unique_ptr<DocFilter> f = Filters::GetFilter(type);
  if (!f || !f->Open(text)) return "<not opened>";
  std::string out;
  for (unsigned char c = f->GetChar(); c != 0; c = f->GetChar()) out += static_cast<char>(c);
  return out;
}

// Through Read, size characters at a time; every fourth stretch starts with a
// character taken by GetChar and put back.
std::string InStretches(int type, const std::string& text, size_t size) {
  std::unique_ptr<DocFilter> f = Filters::GetFilter(type);
  if (!f || !f->Open(text)) return "<not opened>";
  std::string out;
  std::string buffer(size, '\0');
  for (int round = 0;; ++round) {
    if (round % 4 == 3) {
      const unsigned char c = f->GetChar();
      if (c == 0) break;
      f->UngetChar(c);
    }
    const size_t n = f->Read(buffer.data(), size);
    out.append(buffer, 0, n);
    if (n < size) break;
  }
  return out;
}

}  // namespace

TEST(FilterRead, StretchesGiveTheCharactersOneByOne) {
  const std::string ordinary = "Ordinary words, M\xFCller and caf\xE9 \x80\xFF";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"ordinary characters only", ordinary},
      {"markup characters at the start and the end", "<a & b>" + ordinary + "<&>"},
      {"tabs, line ends and control bytes between runs", "a\tb\r\nc\x01\x1f" "d\n\n\te"},
      {"NUL bytes", std::string("x\0y\0\0z", 6)},
      {"a long run", std::string(10000, 'r') + "<" + std::string(5000, 's')},
      {"nothing but expansions", "\t\n<>&\t\n<>&"},
      {"empty", ""},
  };
  for (int type : {DOCTYPE_TEXTSTRING, DOCTYPE_HTMLSTRING}) {
    for (const auto& c : cases) {
      const std::string want = OneByOne(type, c.text);
      for (size_t size : {1, 2, 3, 7, 64, 4096}) {
        SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type) + ", stretches of " +
                     std::to_string(size));
        EXPECT_EQ(InStretches(type, c.text, size), want);
      }
    }
  }
}
