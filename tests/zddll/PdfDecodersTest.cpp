// The content stream decoders: vectors made by Python and Ghostscript
// (tests/fixtures/zddll/pdf/make-vectors.py), the example of the PDF reference, and
// the limits that keep hostile streams bounded.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Zendex/zddll/pdf/PdfDecoders.h"
#include "Zendex/zddll/pdf/PdfError.h"
#include "tests/zddll/PdfTestBuilder.h"

namespace zp = zendex::pdf;
using kel::test::pdf::FnvDigest;
using kel::test::pdf::FromHex;

namespace {

std::unique_ptr<zp::FilterInterface> Chain(const std::string& data, const std::vector<std::string>& filters,
                                           zp::ReadBudget* budget = nullptr) {
  std::unique_ptr<zp::FilterInterface> chain = std::make_unique<zp::StreamDataFilter>(data, budget);
  for (const std::string& f : filters) chain = zp::ChainFilter(std::move(chain), f);
  return chain;
}

// Everything the chain hands out, or "fail:<message>".
std::string Decode(const std::string& data, const std::vector<std::string>& filters, size_t limit = 64u << 20) {
  try {
    auto chain = Chain(data, filters);
    std::string out;
    for (int c = chain->GetChar(); c >= 0; c = chain->GetChar()) {
      out.push_back(static_cast<char>(c));
      if (out.size() > limit) return "endless";
    }
    // A decoder never starts again once it has ended.
    for (int i = 0; i < 3; ++i)
      if (chain->GetChar() != -1) return "restarted";
    return out;
  } catch (const zp::PdfError& e) {
    return "fail:" + e.message();
  }
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  if (!s.empty() && s.back() == sep) parts.push_back("");
  return parts;
}

// Writes LZW codes with the widths the decoder expects (early change).
class LzwWriter {
 public:
  void Code(int code) {
    m_bits = (m_bits << m_width) | static_cast<uint64_t>(code);
    m_count += m_width;
    while (m_count >= 8) {
      m_count -= 8;
      m_out.push_back(static_cast<char>((m_bits >> m_count) & 0xFF));
    }
  }
  // The decoder's table after a code: it adds an entry for every code but the first
  // after a clear, and widens one code early.
  void Advance(bool adds) {
    if (adds && m_next < 4096) ++m_next;
    m_width = m_next >= 2047 ? 12 : m_next >= 1023 ? 11 : m_next >= 511 ? 10 : 9;
  }
  std::string Finish() {
    if (m_count > 0) m_out.push_back(static_cast<char>((m_bits << (8 - m_count)) & 0xFF));
    m_count = 0;
    return m_out;
  }

 private:
  uint64_t m_bits = 0;
  int m_count = 0;
  int m_width = 9;
  int m_next = 258;
  std::string m_out;
};

// A zlib stream of one fixed-Huffman block that inflates to `size` zero bytes: one
// literal, matches of 258 bytes at distance 1, then literals for the rest.
std::string ZerosDeflate(size_t size) {
  const size_t matches = (size - 1) / 258;
  std::string out = "\x78\x01";
  uint32_t acc = 0;
  int n = 0;
  auto bits = [&](uint32_t v, int count) {  // least significant bit first
    for (int i = 0; i < count; ++i) {
      acc |= ((v >> i) & 1u) << n;
      if (++n == 8) {
        out.push_back(static_cast<char>(acc));
        acc = 0;
        n = 0;
      }
    }
  };
  auto huff = [&](uint32_t code, int count) {  // most significant bit first
    for (int i = count - 1; i >= 0; --i) bits((code >> i) & 1u, 1);
  };
  bits(1, 1);     // the last block
  bits(1, 2);     // fixed codes
  huff(0x30, 8);  // literal 0
  for (size_t i = 0; i < matches; ++i) {
    huff(0xC5, 8);  // length 258
    huff(0, 5);     // distance 1
  }
  for (size_t i = 0; i < (size - 1) % 258; ++i) huff(0x30, 8);
  huff(0, 7);  // end of block
  if (n) out.push_back(static_cast<char>(acc));
  const uint32_t adler = static_cast<uint32_t>(((size % 65521) << 16) | 1);  // Adler-32 of zero bytes
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(adler >> shift));
  return out;
}

}  // namespace

TEST(PdfDecoders, VectorsOfPythonAndGhostscript) {
  const std::string dir = kel::test::pdf::FixtureDir();
  ASSERT_FALSE(dir.empty()) << "tests/fixtures/zddll/pdf not found";
  std::ifstream in(dir + "/decoders.txt");
  ASSERT_TRUE(in.good());
  std::string line, comment;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      comment = line;
      continue;
    }
    const std::vector<std::string> f = Split(line, '\t');
    ASSERT_EQ(f.size(), 3u) << line;
    const std::string out = Decode(FromHex(f[1]), Split(f[0], ','));
    std::string got;
    if (f[2].rfind("fail:", 0) == 0 || out.rfind("fail:", 0) == 0 || out == "endless" || out == "restarted")
      got = out;
    else if (f[2].rfind("fnv:", 0) == 0)
      got = FnvDigest(out);
    else
      got = "hex:" + [&] {
        std::string h;
        char b[3];
        for (unsigned char c : out) {
          std::snprintf(b, sizeof b, "%02x", c);
          h += b;
        }
        return h;
      }();
    EXPECT_EQ(got, f[2]) << f[0] << " " << comment;
    comment.clear();
    ++count;
  }
  EXPECT_GE(count, 40);
}

TEST(PdfDecoders, FlateOutputHasAnAbsoluteLimit) {
  // Far more than ten times the input decodes, up to the limit exactly ...
  const std::string full = ZerosDeflate(zp::kFlateLimit);
  ASSERT_LT(full.size() * 100, zp::kFlateLimit);
  const std::string out = Decode(full, {"FlateDecode"});
  EXPECT_EQ(out.size(), zp::kFlateLimit);
  EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
  EXPECT_EQ(Decode(ZerosDeflate(1000), {"FlateDecode"}), std::string(1000, '\0'));
  // ... and one byte more is refused.
  EXPECT_EQ(Decode(ZerosDeflate(zp::kFlateLimit + 1), {"FlateDecode"}), "fail:FlateFilter: Uncompress: Z_BUF_ERROR");
}

TEST(PdfDecoders, LzwEdgeCases) {
  // The first code after a clear that is not in the table has no previous string.
  {
    LzwWriter w;
    w.Code(256);
    w.Code(300);
    EXPECT_EQ(Decode(w.Finish(), {"LZWDecode"}), "fail:LzwFilter: invalid code");
  }
  // More codes than the table holds, without a clear: the table stays full and the
  // codes in it keep decoding.
  {
    LzwWriter w;
    w.Code(256);
    w.Advance(false);
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
      w.Code('A' + i % 3);
      expected.push_back(static_cast<char>('A' + i % 3));
      w.Advance(i > 0);
    }
    w.Code(258);  // "AB", defined by the first two codes
    expected += "AB";
    w.Advance(true);
    w.Code(257);
    EXPECT_EQ(Decode(w.Finish(), {"LZWDecode"}), expected);
  }
  // The input ends at the start of a code, and inside one.
  {
    LzwWriter w;
    w.Code(256);
    w.Code('x');
    const std::string data = w.Finish();  // 18 bits in 3 bytes
    EXPECT_EQ(Decode(data.substr(0, 2), {"LZWDecode"}), "fail:LzwFilter: GetBits: unexpected eof1");
    EXPECT_EQ(Decode(data.substr(0, 1), {"LZWDecode"}), "fail:LzwFilter: GetBits: unexpected eof2");
  }
}

TEST(PdfDecoders, UnsupportedFilterNames) {
  for (const char* name : {"AHx", "A85", "Fl", "LZW", "RL", "DCTDecode", "CCITTFaxDecode", "JBIG2Decode", "JPXDecode",
                           "Crypt", "flatedecode", ""})
    EXPECT_EQ(Decode("data", {name}), "fail:Page: ChainFilter: unsupported filter type") << name;
}

TEST(PdfDecoders, OneByteGivenBack) {
  const std::string data = "abc";
  auto chain = Chain(data, {});
  EXPECT_EQ(chain->GetChar(), 'a');
  chain->UnGetChar('a');
  try {
    chain->UnGetChar('b');
    FAIL() << "a second byte given back";
  } catch (const zp::PdfError& e) {
    EXPECT_EQ(e.message(), "FilterInterface: UnGetChar: cannot do multiple ungets");
  }
  EXPECT_EQ(chain->GetChar(), 'a');
  EXPECT_EQ(chain->GetChar(), 'b');
}

TEST(PdfDecoders, BudgetCountsEveryStep) {
  // Every decoder of a chain spends what it hands out; the raw data was counted
  // when it was read. 1000 hexadecimal digits give 500 bytes of runs that give 750:
  // 1250 bytes in all.
  std::string runs;
  for (int i = 0; i < 250; ++i) runs += "\xFE" "a";  // three times a
  std::string hex;
  for (unsigned char c : runs) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", c);
    hex += b;
  }
  hex += ">";
  for (int64_t limit : {1250, 1249}) {
    zp::ReadBudget budget;
    budget.left = limit;
    auto chain = Chain(hex, {"ASCIIHexDecode", "RunLengthDecode"}, &budget);
    size_t got = 0;
    try {
      while (chain->GetChar() >= 0) ++got;
      EXPECT_EQ(limit, 1250);
      EXPECT_EQ(got, 750u);
    } catch (const zp::PdfError& e) {
      EXPECT_EQ(limit, 1249);
      EXPECT_EQ(e.message(), "reading limit of the document reached");
    }
  }
}
