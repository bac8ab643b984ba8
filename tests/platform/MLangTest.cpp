/*
 * Checks the conversion of text between UTF-16 and code pages through the IMultiLanguage object.
 * The fixture creates that object for each test and releases it afterwards. Its two helpers wrap
 * the charset lookup and the size-then-convert pair of calls, so the tests compare plain results
 * with known byte values.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/mlang/MLang.h"

namespace {

class MLangTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, IID_IMultiLanguage,
                               reinterpret_cast<void**>(&m_ml)),
              S_OK);
  }
  void TearDown() override { m_ml->Release(); }
  bool Info(const char16_t* name, MIMECSETINFO* info) {
    BSTR b = SysAllocString(name);
    HRESULT hr = m_ml->GetCharsetInfo(b, info);
    SysFreeString(b);
    return SUCCEEDED(hr);
  }
  // Converts in two calls: the first has no buffer and only yields the byte count, the second
  // fills a string of that size. The character count is passed by pointer, so it is set again in
  // between.
  std::string FromUnicode(UINT cp, std::u16string text) {
    UINT src = static_cast<UINT>(text.size()), size = 0;
    EXPECT_EQ(m_ml->ConvertStringFromUnicode(nullptr, cp, text.data(), &src, nullptr, &size), S_OK);
    std::string out(size, '\0');
    src = static_cast<UINT>(text.size());
    EXPECT_EQ(m_ml->ConvertStringFromUnicode(nullptr, cp, text.data(), &src, out.data(), &size), S_OK);
    out.resize(size);
    return out;
  }
  IMultiLanguage* m_ml = nullptr;
};

TEST_F(MLangTest, CharsetNamesGiveTheirCodePages) {
  struct Row {
    const char16_t* name;
    UINT codePage;
    UINT encoding;
  };
  // The two numbers differ where a charset belongs to a wider family: koi8-r has its own encoding
  // 20866 but the Cyrillic Windows code page 1251.
  const Row rows[] = {{u"utf-8", 65001, 65001},       {u"UTF-8", 65001, 65001},    {u"ISO-8859-1", 1252, 28591},
                      {u"windows-1252", 1252, 1252},  {u"Shift_JIS", 932, 932},     {u"koi8-r", 1251, 20866},
                      {u"iso-8859-2", 1250, 28592},   {u"us-ascii", 1252, 20127}};
  for (const Row& r : rows) {
    MIMECSETINFO info{};
    ASSERT_TRUE(Info(r.name, &info)) << std::u16string(r.name).size();
    EXPECT_EQ(info.uiCodePage, r.codePage);
    EXPECT_EQ(info.uiInternetEncoding, r.encoding);
  }
  MIMECSETINFO info{};
  EXPECT_FALSE(Info(u"x-no-such-charset", &info));
}

TEST_F(MLangTest, ConversionFromUnicodeSizesMultiByteText) {
  // Three kana: two bytes each in Shift_JIS, more bytes than characters.
  std::string sjis = FromUnicode(932, u"\u3042\u3044\u3046");
  EXPECT_EQ(sjis, "\x82\xA0\x82\xA2\x82\xA4");
  // A buffer as long as the text's characters is too small: nothing is written.
  std::u16string text = u"\u3042\u3044\u3046";
  // The kana need 6 bytes, so 3 must be refused.
  UINT src = 3, size = 3;
  char small[3];
  EXPECT_EQ(m_ml->ConvertStringFromUnicode(nullptr, 932, text.data(), &src, small, &size), E_FAIL);
}

TEST_F(MLangTest, CharactersTheCodePageLacksBecomeQuestionMarks) {
  EXPECT_EQ(FromUnicode(1252, u"caf\u00E9 \u20AC \u3042"), "caf\xE9 \x80 ?");
  EXPECT_EQ(FromUnicode(28592, u"\u0161\u3042x"), "\xB9?x");
  EXPECT_EQ(FromUnicode(20866, u"\U0001F600a"), "?a");  // a surrogate pair counts once
}

TEST_F(MLangTest, ConversionToUnicode) {
  std::string bytes = "\x82\xA0x";
  // Here the size counts UTF-16 units: 8 is the room in the buffer, and 2 comes back for the three
  // bytes.
  UINT src = static_cast<UINT>(bytes.size()), size = 8;
  char16_t out[8] = {};
  ASSERT_EQ(m_ml->ConvertStringToUnicode(nullptr, 932, bytes.data(), &src, out, &size), S_OK);
  EXPECT_EQ(std::u16string(out, size), u"\u3042x");
  UINT bad = 1;
  EXPECT_EQ(m_ml->ConvertStringToUnicode(nullptr, 12345, bytes.data(), &bad, out, &size), E_FAIL);
}

}  // namespace
