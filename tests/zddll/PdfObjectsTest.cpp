// Tokens and objects of the PDF syntax.
#include <gtest/gtest.h>

#include "Zendex/zddll/pdf/PdfError.h"
#include "Zendex/zddll/pdf/PdfObjects.h"

namespace zp = zendex::pdf;

namespace {

// Turns an object into one line of text by recursing into arrays and dictionaries, so a test can
// compare a whole parse result as a single string. Every expected value in the tables below
// depends on these exact spaces and brackets. String and name bytes go out unescaped.
std::string PdfDescribe(const zp::Object& o) {
  switch (o.kind) {
    case zp::ObjectKind::Boolean: return o.boolean ? "true" : "false";
    case zp::ObjectKind::Integer: return std::to_string(o.integer);
    // std::to_string gives six decimals and the cut keeps five characters, sign included, without
    // rounding: 0.500000 becomes 0.500 and -3.250000 becomes -3.25.
    case zp::ObjectKind::Real: return "real:" + std::to_string(o.real).substr(0, 5);
    case zp::ObjectKind::String: return "(" + o.bytes + ")";
    case zp::ObjectKind::Name: return "/" + o.bytes;
    case zp::ObjectKind::Reference: return std::to_string(o.integer) + " " + std::to_string(o.generation) + " R";
    case zp::ObjectKind::Null: return "null";
    case zp::ObjectKind::Array: {
      std::string s = "[";
      // A size above 1 means that something already follows the bracket. No description is empty
      // (an empty string gives "()"), so the size is enough to place the blanks.
      for (const zp::Object& e : o.items) s += (s.size() > 1 ? " " : "") + PdfDescribe(e);
      return s + "]";
    }
    case zp::ObjectKind::Dictionary: {
      std::string s = "<<";
      // Entries are written in stored order and a repeated key appears again.
      for (const auto& [k, v] : o.entries) s += (s.size() > 2 ? " /" : "/") + k + " " + PdfDescribe(v);
      return s + ">>";
    }
  }
  return "?";
}

// The objects parsed one after another from text, "|" between them, or the
// failure that stopped the parse ("fail:<message>").
std::string Parse(const std::string& text, int count = 1) {
  zp::MemoryByteSource in(text.data(), text.size());
  zp::Tokenizer tokens(in);
  std::string out;
  try {
    // One tokenizer serves all the objects, so tokens put back by one ParseObject call are there
    // for the next. The right side is complete before out changes; a parse that throws therefore
    // leaves no separator behind.
    for (int i = 0; i < count; ++i) out += (i ? "|" : "") + PdfDescribe(*zp::ParseObject(tokens));
  } catch (const zp::PdfError& e) {
    // Objects parsed before the failure stay in the result, in front of the message.
    out += (out.empty() ? "" : "|") + ("fail:" + e.message());
  }
  return out;
}

}  // namespace

// An integer may begin "1 0 R" or "1 0 obj", so the parser has to look at the token after it; that
// is why plain numbers here are followed by endobj. Object heads are dropped and the object behind
// them is returned. Worked values: <414> is padded to 41 40, "A@"; \0053 takes three octal digits
// and leaves the 3 as text; 4294967301 is 2^32 + 5 and gives 5.
TEST(PdfObjects, ParsesObjects) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"1 0 R ", "1 0 R"},
      {"12 0 obj\n<< /Type /Page /Count 3 >>\nendobj", "<</Type /Page /Count 3>>"},
      {"1 0 obj 2 0 obj 7 endobj ", "7"},
      {"[1 2 3] ", "[1 2 3]"},
      {"[1 0 R 2 (x) /N [true false null] -4 .5]", "[1 0 R 2 (x) /N [true false null] -4 real:0.500]"},
      {"<< /A [] /B << >> /C (c) >>", "<</A [] /B <<>> /C (c)>>"},
      {"/A#20B ", "/A B"},
      {"/A#4  ", "/A\x04"},  // a non-digit second byte adds nothing and is consumed
      {"/Lé ", "/Lé"},
      {"<< /K <> /L 1 >>", "<</K () /L 1>>"},
      {"<41 4 2 43>", "(ABC)"},
      {"<414>", "(A@)"},
      {"<4x>", "(@)"},  // a non-hex character counts as 0
      {"(a(b)c)", "(a(b)c)"},
      {"(\\101\\051)", "(A))"},
      {"(\\0053)", "(\x05" "3)"},
      {"(\\7)", "(\x07)"},
      {"(\\n\\r\\t\\b\\f\\(\\)\\\\)", "(\n\r\t\b\f()\\)"},
      {"(one\r\ntwo\rthree\n\nfour)", "(one\ntwo\nthree\nfour)"},
      {"(con\\\r\ntinued)", "(continued)"},
      {"(\\q\\%)", "(q%)"},  // a backslash before a byte without meaning is dropped
      {"(\xE4\xF6\xFC)", "(\xE4\xF6\xFC)"},
      {"% a comment\r\n% another\n 5 endobj ", "5"},
      {"-12 endobj ", "-12"},
      {"+7 endobj ", "7"},
      {"- endobj ", "0"},
      {"4294967301 endobj ", "5"},  // integers wrap to 32 bits
      {".5 ", "real:0.500"},
      {"-3.25 ", "real:-3.25"},
      {"true ", "true"},
      {"null ", "null"},
      // Failures.
      {"BT ", "fail:GetToken: invalid token"},
      {"startxrefs ", "fail:GetToken: invalid token"},
      {"{ ", "fail:GetToken: invalid token"},
      {"> ", "fail:GetToken: invalid token"},
      {"] ", "fail:Token type not handled"},
      {"endobj ", "fail:Token type not handled"},
      {"<< 1 2 >>", "fail:corrupt pdf file"},
      {"[1 2", "fail:GetChar: unexpected eof"},
      {"(open", "fail:GetChar: unexpected eof"},
      {"   ", "fail:GetChar: unexpected eof"},
      {"5", "fail:GetChar: unexpected eof"},  // a number needs a byte after it
      {"5 ", "fail:GetChar: unexpected eof"},  // and an integer a token after it
      {"% comment", "fail:GetChar: unexpected eof"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.expected) << c.text;
}

TEST(PdfObjects, IntegersPutBackInFileOrder) {
  // Reading 1 also takes 2 and 3 to rule out a reference or an object head. Both must come back
  // with 2 first, or the later objects would swap.
  EXPECT_EQ(Parse("1 2 3 endobj ", 3), "1|2|3");
  EXPECT_EQ(Parse("1 2 R 4 5 endobj ", 3), "1 2 R|4|5");
  EXPECT_EQ(Parse("<< /A 1 /B 2 0 R /C 3 >> 9 endobj ", 2), "<</A 1 /B 2 0 R /C 3>>|9");
}

TEST(PdfObjects, LookupFindsTheLastValueOfAKey) {
  const std::string text = "<< /Length 1 /Filter /FlateDecode /Length 2 >>";
  zp::MemoryByteSource in(text.data(), text.size());
  zp::Tokenizer tokens(in);
  auto dict = zp::ParseObject(tokens);
  // An assertion that ends the test, because the next line dereferences the result.
  ASSERT_NE(zp::Lookup(dict.get(), "Length"), nullptr);
  EXPECT_EQ(zp::Lookup(dict.get(), "Length")->integer, 2);
  EXPECT_EQ(zp::Lookup(dict.get(), "Filter")->bytes, "FlateDecode");
  // Keys are compared with case.
  EXPECT_EQ(zp::Lookup(dict.get(), "length"), nullptr);
  EXPECT_EQ(zp::Lookup(nullptr, "Length"), nullptr);
  EXPECT_EQ(zp::Lookup(&dict->entries[0].value, "Length"), nullptr);  // not a dictionary
}

TEST(PdfObjects, NestingIsBounded) {
  // Nested arrays get no blanks, so 200 levels print as exactly 400 brackets.
  const std::string ok = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(Parse(ok).size(), 400u);
  // The depth limit has to end the parse with a PdfError before the recursion exhausts the call
  // stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(Parse(deep), "fail:ParseObject: objects nested too deeply");
  std::string heads;
  // Object heads count towards the nesting limit too, although no array or dictionary is opened.
  for (int i = 0; i < 100000; ++i) heads += "1 0 obj ";
  EXPECT_EQ(Parse(heads + "5 endobj "), "fail:ParseObject: objects nested too deeply");
}

TEST(PdfObjects, StreamData) {
  for (const char* eol : {"\r\n", "\n"}) {
    // The data itself starts with CR LF, which shows that exactly one line end after the keyword
    // is skipped: the four bytes are CR, LF, a and b.
    const std::string text = std::string("<< /Length 4 >>\nstream") + eol + "\r\nab\nendstream ";
    // GetToken after stream fails, and only once.
    {
      zp::MemoryByteSource in(text.data(), text.size());
      zp::Tokenizer tokens(in);
      zp::ParseObject(tokens);
      EXPECT_EQ(tokens.GetToken().kind, zp::TokenKind::Stream);
      try {
        tokens.GetToken();
        ADD_FAILURE() << "no failure";
      } catch (const zp::PdfError& e) {
        EXPECT_EQ(e.message(), "GetToken: stream data has to be read with the GetStreamToken function");
      }
      // The refused GetToken has consumed nothing, so the data is still read from its first byte.
      EXPECT_EQ(tokens.GetStreamToken(4).bytes, "\r\nab");
    }
    zp::MemoryByteSource in(text.data(), text.size());
    zp::Tokenizer tokens(in);
    zp::ParseObject(tokens);
    EXPECT_EQ(tokens.GetToken().kind, zp::TokenKind::Stream);
    // The caller passes the length; here it repeats the dictionary's /Length by hand.
    const zp::Token data = tokens.GetStreamToken(4);
    EXPECT_EQ(data.kind, zp::TokenKind::StreamData);
    EXPECT_EQ(data.bytes, "\r\nab") << "after " << (eol[0] == '\r' ? "CR LF" : "LF");
    EXPECT_EQ(tokens.GetToken().kind, zp::TokenKind::EndStream);
  }
  // Tokens waiting on the stack, or data shorter than its length.
  const std::string text = "stream\nabc";
  zp::MemoryByteSource in(text.data(), text.size());
  zp::Tokenizer tokens(in);
  zp::Token t = tokens.GetToken();
  // With a token put back, the source is already past what the caller would read next, so raw data
  // is refused until ClearStack drops that token.
  tokens.PutBack(t);
  EXPECT_THROW(tokens.GetStreamToken(3), zp::PdfError);
  tokens.ClearStack();
  try {
    // Only three bytes are left, so the huge length has to end in the ordinary end-of-file
    // failure.
    tokens.GetStreamToken(1000000000);
    ADD_FAILURE() << "no failure";
  } catch (const zp::PdfError& e) {
    EXPECT_EQ(e.message(), "GetChar: unexpected eof");
  }
}
