// The message codec: how elements, texts, numbers, dates and base64 are written, and
// how replies are read element by element with their errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kelmirshare/sync/SyncCodec.h"
#include "kelmirshare/sync/SyncError.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Drops the progress notices, so that the codec runs here without a session.
class TestCodec : public MSyncCodec {
 public:
  void SyncProgress(VyxSyncNotifyCode, long, const CString&) override {}
};

// Calls in this unnamed namespace find this function before the one of the same name and
// parameters in TestSupport.h.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport.OpenRequest(false);
    codec.SetTransport(&transport);
  }
  // What the codec wrote so far.
  std::string Written() {
    transport.OpenResponse();  // closes the request file
    return ReadFile(transport.GetRequestFile());
  }
  // Makes the reply the codec reads next.
  void Reply(const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before OpenResponse runs.
    std::ofstream(transport.GetResponseFile(), std::ios::binary) << bytes;
    transport.OpenResponse();
    // Tests feed several replies to one codec, also after an error left elements open, so each
    // reply starts from a reset.
    codec.ResetCodec();
  }
  // The code of the sync error f raised (0 for none).
  template <class F>
  long SyncErrorOf(F&& f) {
    // Only MSyncError is turned into a code; an exception of another type passes through and fails
    // the test.
    try {
      f();
    } catch (const MSyncError& e) {
      return e.GetCode();
    }
    return 0;
  }
  // Declared before the codec, which holds a pointer to it, so it is destroyed after the codec.
  MSyncTransport transport;
  TestCodec codec;
};

TEST_F(CodecTest, ElementsAreWrittenWithEscapesAndLineBreaks) {
  codec.WriteElementText(17, "a<b&c\"d'e>");
  // Mode 1 ends an element. With nothing written in between, start and end shrink to a single
  // <Terminate/>.
  codec.WriteTag(37, 0x82);
  codec.WriteTag(37, 1);
  codec.WriteTag(38, 0x82);
  codec.WriteElementLong(39, -12);
  codec.WriteTag(38, 1);
  // Opened with 2 instead of 0x82, the element gets no line break after its end tag, unlike Status
  // above.
  codec.WriteNamedTag("ArtID", 2);
  codec.WriteLong(5);
  codec.WriteNamedTag("ArtID", 1);
  EXPECT_EQ(Written(),
            "<SessionKey>a&lt;b&amp;c&quot;d&apos;e&gt;</SessionKey>\r\n"
            "<Terminate/>"
            "<Status><Code>-12</Code>\r\n</Status>\r\n"
            "<ArtID>5</ArtID>");
}

struct TestRow {
  SHORT small = 0;
  LONG number = 0;
  double date = 0.0;
  CString text;
  CString memo;
  GUID guid{};
};

TEST_F(CodecTest, ColumnsAreWrittenByTheirMapEntry) {
  const VYXBIND entries[] = {
      KEL_BIND(vbfAlways | vbfNullEmpty, u"ArtType", vbtShort, TestRow, small),
      KEL_BIND(vbfAlways | vbfNullEmpty, u"ArtID2", vbtLong, TestRow, number),
      KEL_BIND(vbfAlways, u"RelType", vbtShort, TestRow, small),
      KEL_BIND(vbfAlways, u"ArtExpires", vbtDate, TestRow, date),
      KEL_BIND(vbfAlways, u"ArtTitle", vbtText, TestRow, text),
      KEL_BIND(vbfAlways, u"ArtText", vbtMemo, TestRow, memo),
      KEL_BIND(vbfAlways, u"ItemGUID", vbtGuid, TestRow, guid),
  };
  TestRow row;
  // In this first pass all values are zero or empty: the two vbfNullEmpty columns vanish, while
  // RelType, without that flag, is written as 0 and the date as an empty element.
  for (const VYXBIND& e : entries) codec.WriteColumn(&row, e);
  row.small = 5;
  row.number = -7;
  row.text = u"a<b";
  // The memo travels as base64 of its UTF-8 bytes: C3 A4 becomes w6Q=. The title is only escaped.
  row.memo = u"ä";
  for (const VYXBIND& e : entries) codec.WriteColumn(&row, e);
  EXPECT_EQ(Written(),
            "<RelType>0</RelType><ArtExpires></ArtExpires><ArtTitle></ArtTitle><ArtText></ArtText>"
            "<ArtType>5</ArtType><ArtID2>-7</ArtID2><RelType>5</RelType><ArtExpires></ArtExpires>"
            "<ArtTitle>a&lt;b</ArtTitle><ArtText>w6Q=</ArtText>");
}

TEST_F(CodecTest, DatesAreWrittenInUtcOnlyBetween1970And2038) {
  ScopedTimeZone zone("Europe/Berlin");
  codec.WriteElementDate(21, 39239.5);  // 2007-06-06 12:00 local, summer time
  codec.WriteElementDate(21, 0.0);
  // Day 60000 falls in 2064 and day 0 in 1899. Both lie outside the range, so their elements stay
  // empty.
  codec.WriteElementDate(21, 60000.0);
  EXPECT_EQ(Written(), "<LastSync>2007-06-06 10:00:00</LastSync>\r\n<LastSync></LastSync>\r\n<LastSync></LastSync>\r\n");
}

TEST_F(CodecTest, Base64LinesHold57BytesAndFreeTextsTravelAsBase64) {
  std::string sixty(60, 'x'), fiftyEight(58, 'y');
  codec.WriteTextBase64(CString::FromUtf8(sixty));
  codec.WriteText("|");
  codec.WriteTextBase64(CString::FromUtf8(fiftyEight));
  codec.WriteText("|");
  codec.WriteElementWide(50, u"Grüße");
  codec.WriteElementWide(86, u"Grüße");
  const std::string out = Written();
  const size_t bar = out.find('|');
  const std::string first = out.substr(0, bar);
  // 57 bytes fill a line of 76 characters; the other 3 make a full group of 4 on a new line, so 76
  // + 2 + 4 = 82.
  ASSERT_EQ(first.size(), 76u + 2u + 4u);
  EXPECT_EQ(first.substr(76, 2), "\r\n");
  const std::string second = out.substr(bar + 1, out.find('|', bar + 1) - bar - 1);
  // The single byte over the line gives a padded group, which follows without a line break: 76 + 4
  // = 80.
  EXPECT_EQ(second.size(), 80u);
  EXPECT_EQ(second.substr(78), "==");
  EXPECT_NE(out.find("<Message>R3LDvMOfZQ==</Message>"), std::string::npos);
  // The literal is split because the e would otherwise be read as a further hex digit of \x9F.
  EXPECT_NE(out.find("<RoleName>Gr\xC3\xBC\xC3\x9F" "e</RoleName>"), std::string::npos);
}

TEST_F(CodecTest, RepliesAreReadElementByElement) {
  Reply("<SVMessage>\r\n <SessionKey>k&lt;1&#65;&amp;</SessionKey><Extra a=\"1\"><Deep>x</Deep></Extra>"
        "<Data/><CmdID> 42x</CmdID><Challenge>AAEC\r\nAwQF</Challenge></SVMessage>");
  // The argument is the element expected next: 1 stands for an end tag, and 255 accepts whatever
  // comes, an end tag included.
  codec.ReadTag(5);
  EXPECT_EQ(codec.ReadText(17), "k<1&#65;&") << "numeric references stay as written";
  const MSyncOpenElement* unknown = codec.ReadTag(255);
  EXPECT_EQ(unknown->number, 255);
  EXPECT_EQ(codec.ReadTag(1)->number, 1) << "an unknown element is skipped to its end";
  codec.ReadTag(28);
  EXPECT_EQ(codec.ReadTag(255)->number, 1) << "an empty Data ends at once";
  // The leading blank and the trailing x are ignored. Like ReadText above, this call consumes the
  // whole element with its tags.
  EXPECT_EQ(codec.ReadLong(18), 42);
  codec.ReadTag(10);
  // ReadBase64 skips the line break inside the data and leaves the element open, so the next read
  // takes its end tag. The length 6 is given because the first byte is zero.
  EXPECT_EQ(codec.ReadBase64(), std::string("\0\1\2\3\4\5", 6));
  codec.ReadTag(1);
  EXPECT_EQ(codec.ReadTag(1)->number, 1);
  EXPECT_EQ(codec.Depth(), 0u);
}

// The same reads run over every reply: open SVMessage, open Status, end Status, end SVMessage.
// Broken syntax gives 12502 at whichever read meets it; a well-formed but unexpected element gives
// 12501.
TEST_F(CodecTest, MalformedRepliesAreErrors) {
  struct Case {
    const char* reply;
    long code;
  } cases[] = {
      {"<SVMessage><Status><Code>1", 12502},              // ends early
      {"SVMessage>", 12502},                             // no "<"
      {"<SVMessage><Status></SVMessage>", 12502},        // end tag of another element
      {"<SVMessage><Status/x></SVMessage>", 12502},      // "/" not before ">"
      {"<SVMessage><Code>1</Code></SVMessage>", 12501},  // another element than expected
  };
  for (const Case& c : cases) {
    Reply(c.reply);
    EXPECT_EQ(SyncErrorOf([&] {
                codec.ReadTag(5);
                codec.ReadTag(38);
                codec.ReadTag(1);
                codec.ReadTag(1);
              }),
              c.code)
        << c.reply;
  }
}

TEST_F(CodecTest, NamesAndTextsAreReadUpToTheirLimitsAcrossTheReadBuffer) {
  // Long runs span several fills of the read buffer; a byte over the limit is an
  // error, also where the run began after a reference.
  const size_t maxText = MSyncCodec::kMaxText;
  // The limit counts decoded characters: "&amp;" and maxText letters make maxText + 1, the longest
  // text accepted, and one letter more fails. Names pass up to 257 characters.
  struct Case {
    std::string name, text;
    long code;
  } cases[] = {
      {std::string(257, 'N'), "x", 0},
      {std::string(258, 'N'), "x", 12502},
      {"Note", std::string(maxText + 1, 'a'), 0},
      {"Note", std::string(maxText + 2, 'a'), 12502},
      {"Note", "&amp;" + std::string(maxText, 'b'), 0},
      {"Note", "&amp;" + std::string(maxText + 1, 'b'), 12502},
      {"Note", std::string(70000, 'c') + "&lt;" + std::string(70000, 'd'), 0},
  };
  for (const Case& c : cases) {
    Reply("<SVMessage><" + c.name + ">" + c.text + "</" + c.name + "><CmdID>7</CmdID></SVMessage>");
    std::string got;
    EXPECT_EQ(SyncErrorOf([&] {
                codec.ReadTag(5);
                // For an element the codec does not know, the attributes field starts with its
                // name and here, without attributes, equals it.
                EXPECT_EQ(codec.ReadTag(255)->attributes, c.name);
                got = codec.ReadCurrentText();
                // Reading the element after the long one shows that the reader stopped exactly at
                // its end.
                EXPECT_EQ(codec.ReadLong(18), 7);
              }),
              c.code)
        << c.name.size() << " " << c.text.size();
    if (c.code) continue;
    std::string expected = c.text;
    // Each text holds at most one kind of reference, so replacing one after the other cannot
    // decode anything twice.
    for (size_t at; (at = expected.find("&amp;")) != std::string::npos;) expected.replace(at, 5, "&");
    for (size_t at; (at = expected.find("&lt;")) != std::string::npos;) expected.replace(at, 4, "<");
    EXPECT_EQ(got, expected) << c.text.size();
  }
}

// Each read opens one more level and none is closed. The reply holds as many start tags as the
// loop asks for, so the error comes from the depth and not from a lack of input.
TEST_F(CodecTest, NestingIsCappedWhereTheReplyIsRead) {
  std::string deep;
  for (int i = 0; i < 2100; ++i) deep += "<Data>";
  Reply(deep);
  EXPECT_EQ(SyncErrorOf([&] {
              for (int i = 0; i < 2100; ++i) codec.ReadTag(255);
            }),
            12502);
}

TEST_F(CodecTest, SyncErrorsCarryTheirCodeAndTheDeliveryCode) {
  MSyncError fatal(MFatalErr(12504), 12029, u"no route");
  EXPECT_TRUE(fatal.IsFatal());
  EXPECT_FALSE(fatal.IsConnection());
  fatal.SetConnection();
  EXPECT_TRUE(fatal.IsConnection());
  EXPECT_EQ(fatal.GetServerCode(), 0);
  // Without a server code the delivery code is the error's own, here 12504.
  EXPECT_EQ(fatal.GetDeliveryCode(), 12504);
  EXPECT_NE(fatal.GetText().Find(u"no route"), -1);
  EXPECT_TRUE(fatal.GetText().Right(18) == CString(u"(Error code 12504)")) << kel::Utf16ToUtf8(fatal.GetText().GetString());

  MSyncError server(12506L, u"refused");
  EXPECT_FALSE(server.IsFatal());
  server.SetServerCode(118);
  // A server code takes precedence over the error's own 12506 and is moved up by 10000: 118
  // becomes 10118.
  EXPECT_EQ(server.GetDeliveryCode(), 10118);
}

}  // namespace
}  // namespace kel::test
