// Messages of the MAPI stores: lookup by entry id, addressing, sender, date, bodies,
// encapsulated HTML, attachments and ".msg" files (read back by python3-olefile and
// by msgconvert), over the in-memory provider of tests/interchange/fakes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "kelmirshare/interchange/mail/MapiMsg.h"
#include "platform/text/Codec.h"
#include "tests/interchange/fakes/FakeMapi.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace wMapi;
using kel::test::AnsiProp;
using kel::test::BinProp;
using kel::test::FakeMapiMessage;
using kel::test::FakeMapiProvider;
using kel::test::LongProp;
using kel::test::TextProp;
using kel::test::TimeProp;

// The provider is declared before the store, and members are built in that order and destroyed in
// reverse. The fake is therefore in place when CMapiMsgStore is constructed and is still there
// when the store goes away, so keep the two in this order.
class MsgFixture : public ::testing::Test {
 protected:
  // The returned pointer is the message the provider serves, so a test can go on changing
  // properties after the add. A later Find reads the changed state.
  std::shared_ptr<FakeMapiMessage> AddMessage(const std::string& hex) { return m_mapi.Default().Add(hex); }
  // The id is looked up afresh on each call. EXPECT is used because the ASSERT macros need a void
  // function; after a failed lookup the test goes on with whatever msg holds.
  CMapiMsg Find(const char16_t* hex) {
    CMapiMsg msg;
    EXPECT_TRUE(m_store.GetEntry(hex, msg));
    return msg;
  }
  FakeMapiProvider m_mapi;
  CMapiMsgStore m_store{CMapi::Extended};
};

// With no fake provider alive there is nothing to log on to. GetEntry reports this by returning
// false and leaving the message empty, whereas a GetMapiMsg is built anyway and throws on use, so
// its callers have to ask IsNull first.
TEST(MapiStore, WithoutAProviderEveryLookupFindsNothing) {
  CMapiMsgStore store;
  CMapiMsg msg;
  EXPECT_FALSE(store.GetEntry(u"0011", msg));
  EXPECT_TRUE(msg.IsEmpty());
  GetMapiMsg found(u"0011", nullptr);
  EXPECT_TRUE(found.IsNull());
  EXPECT_THROW(found.GetBodyRtf(), _com_error);
  EXPECT_THROW(found.SaveToMSG(u"/tmp/x.msg"), _com_error);
}

TEST(MapiStore, AnEntryOfAnotherStoreIsFoundOnTheSecondPassOnly) {
  FakeMapiProvider mapi;
  mapi.Default().Add("0A0B")->Set(TextProp(PR_SUBJECT_W, u"in default"));
  // The second store is not the default one, so its message can be reached only by a lookup that
  // goes on past the default store.
  auto archive = mapi.AddStore(u"Archive", false);
  archive->Add("C0FFEE")->Set(TextProp(PR_SUBJECT_W, u"archived"));
  CMapiMsgStore store;
  EXPECT_EQ(archive->opens, 0);
  CMapiMsg msg;
  // The id was added as "0A0B" and is asked for in lower case, so the match must not depend on the
  // case of the hex digits.
  ASSERT_TRUE(store.GetEntry(u"0a0b", msg));
  EXPECT_EQ(msg.GetSubject(), CString(u"in default"));
  EXPECT_EQ(archive->opens, 0) << "the other stores are opened on the first miss only";
  ASSERT_TRUE(store.GetEntry(u"C0FFEE", msg));
  EXPECT_EQ(msg.GetSubject(), CString(u"archived"));
  // Both counts are exact: one more pass over the stores during these two lookups would fail here.
  EXPECT_EQ(mapi.Default().opens, 2) << "the default store twice";
  EXPECT_EQ(archive->opens, 1);
  // These are an empty id, an odd number of digits, characters that are not hex, and a well-formed
  // id that no store holds. Each must end in false, not in an exception.
  for (const char16_t* bad : {u"", u"ABC", u"XYZW", u"00"}) {
    CMapiMsg none;
    EXPECT_FALSE(store.GetEntry(bad, none)) << kel::Utf16ToUtf8(bad);
  }
  // Without a store passed in, GetMapiMsg has to do the whole lookup itself, including the step
  // from the default store to the archive.
  GetMapiMsg own(u"C0FFEE", nullptr);
  EXPECT_FALSE(own.IsNull());
  // The entry 0A0B still exists, so the null result below can come only from the refused logon.
  mapi.logonFails = true;
  GetMapiMsg refused(u"0A0B", nullptr);
  EXPECT_TRUE(refused.IsNull());
}

// A mark is cut together with the blank on either side of it, which is why words run together: "a
// <<x>> b" becomes "ab". Line breaks at the end of the body go as well.
TEST_F(MsgFixture, LinkMarksAreCutFromThePlainBody) {
  struct Case {
    const char16_t* body;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"See site <<http://example.org/>> now\r\n\r\n", u"See sitenow"},
      {u"a <<x>> b <<y>> c", u"abc"},
      {u"a <<x>>b", u"a <<x>>b"},                        // no blank after the marks
      {u"a <<open and b <<y>> c", u"ac"},                // cut from the first mark to the close
      {u"no marks\n", u"no marks"},
  };
  auto m = AddMessage("01");
  for (const Case& c : cases) {
    // The same message serves all cases, so Set has to replace the earlier value of a tag and not
    // add a second one.
    m->Set(TextProp(PR_BODY_W, c.body));
    EXPECT_EQ(Find(u"01").GetBody(), CString(c.expected)) << kel::Utf16ToUtf8(c.body);
  }
}

TEST_F(MsgFixture, SendersReadAsNameAndAddressWithExchangeUsersResolved) {
  auto m = AddMessage("02");
  m->Set(TextProp(PR_SENDER_NAME_W, u"Ann Lee"));
  m->Set(TextProp(PR_SENDER_ADDRTYPE_W, u"SMTP"));
  m->Set(TextProp(PR_SENDER_EMAIL_ADDRESS_W, u"ann@example.org"));
  EXPECT_EQ(Find(u"02").GetFrom(), CString(u"Ann Lee [ann@example.org]"));

  // For the address type EX the stored address is a directory path, not a mail address. The
  // sender's entry id is then used to fetch the user's proxy addresses, keyed here by the same two
  // bytes.
  m->Set(TextProp(PR_SENDER_ADDRTYPE_W, u"EX"));
  m->Set(TextProp(PR_SENDER_EMAIL_ADDRESS_W, u"/O=ORG/CN=ANN"));
  m->Set(BinProp(PR_SENDER_ENTRYID, "\x01\x02"));
  // The upper-case "SMTP:" prefix marks the primary address. It stands last, after an X400 and a
  // lower-case "smtp:" entry, so taking the first entry or ignoring case would give the wrong
  // address. The blanks around the address must be trimmed.
  m_mapi.proxies["\x01\x02"] = {u"X400:c=US", u"smtp:old@example.org", u"SMTP: ann.lee@example.org "};
  EXPECT_EQ(Find(u"02").GetFrom(), CString(u"Ann Lee [ann.lee@example.org]"));
  m_mapi.proxies.clear();  // unresolvable: the stored address
  EXPECT_EQ(Find(u"02").GetFrom(), CString(u"Ann Lee [/O=ORG/CN=ANN]"));

  // With neither address nor type left, the name stands alone, without empty brackets.
  m->props.clear();
  m->Set(TextProp(PR_SENDER_NAME_W, u"Nobody"));
  EXPECT_EQ(Find(u"02").GetFrom(), CString(u"Nobody"));
  // A property tag holds the id in its upper 16 bits and the type in the lower 16. This keeps the
  // id of PR_DISPLAY_TO_W but stores 8-bit text, so GetTo must cope with a store that has no
  // Unicode form, decode 0xFC as u-umlaut and drop the line break.
  m->Set(AnsiProp((PR_DISPLAY_TO_W & 0xFFFF0000) | PT_STRING8, "J\xfcrgen\r\n"));
  EXPECT_EQ(Find(u"02").GetTo(), CString(u"J\u00fcrgen"));
}

TEST_F(MsgFixture, TheDateFallsBackToTheCreationTimeUpTo25570) {
  auto m = AddMessage("03");
  m->Set(TimeProp(PR_CREATION_TIME, 40000.25));
  m->Set(TimeProp(PR_LAST_MODIFICATION_TIME, 25569.0));
  EXPECT_DOUBLE_EQ(Find(u"03").GetDate(), 40000.25);
  // The limit itself still counts as no usable modification time: 25570.0 gives the creation time,
  // as 25569.0 did.
  m->Set(TimeProp(PR_LAST_MODIFICATION_TIME, 25570.0));
  EXPECT_DOUBLE_EQ(Find(u"03").GetDate(), 40000.25);
  m->Set(TimeProp(PR_LAST_MODIFICATION_TIME, 41000.5));
  EXPECT_DOUBLE_EQ(Find(u"03").GetDate(), 41000.5);
}

// Six attachments are added and four are listed. The nameless file and the reference are left out,
// so the short-named file moves to index 1, the OLE object to 2 and the message to 3.
TEST_F(MsgFixture, AttachmentsAreListedByTheirMethod) {
  auto m = AddMessage("04");
  m->AttachFile(u"report.pdf", "PDF");
  m->AttachFile(u"", "nameless");  // by value without a name: not listed
  // Only the short file name is set, so the listed name must fall back to it when the long one is
  // absent.
  MapiAttachment shortName;
  shortName.props = {LongProp(PR_ATTACH_NUM, 2), LongProp(PR_ATTACH_METHOD, ATTACH_BY_VALUE),
                     TextProp(PR_ATTACH_FILENAME_W, u"SHORT.TXT"), BinProp(PR_ATTACH_DATA_BIN, "s")};
  m->attachments.push_back(shortName);
  // The content of this kind lies outside the message and there is no data to hand out, so it is
  // skipped although it has a name.
  MapiAttachment reference;
  reference.props = {LongProp(PR_ATTACH_NUM, 3), LongProp(PR_ATTACH_METHOD, ATTACH_BY_REF_ONLY),
                     TextProp(PR_ATTACH_LONG_FILENAME_W, u"far.doc")};
  m->attachments.push_back(reference);
  MapiAttachment ole;
  ole.props = {LongProp(PR_ATTACH_NUM, 4), LongProp(PR_ATTACH_METHOD, ATTACH_OLE)};
  m->attachments.push_back(ole);
  auto inner = std::make_shared<FakeMapiMessage>();
  m->AttachMessage(u"", inner);

  CMapiMsgAttach list;
  ASSERT_TRUE(Find(u"04").GetAttach(list));
  // The count is asserted because the checks below index the list up to 3.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].GetFileName(), CString(u"report.pdf"));
  EXPECT_TRUE(list[0].IsStream());
  EXPECT_EQ(list[0].data, "PDF");
  EXPECT_EQ(list[1].GetFileName(), CString(u"SHORT.TXT"));
  EXPECT_FALSE(list[2].IsStream());  // the OLE object: an empty entry
  EXPECT_FALSE(list[2].IsMessage());
  EXPECT_TRUE(list[2].GetFileName().IsEmpty());
  EXPECT_TRUE(list[3].IsMessage());
  // The inner message was attached with an empty name, so the list has to supply one; which one is
  // left open.
  EXPECT_FALSE(list[3].GetFileName().IsEmpty());
}

// The first of the two keywords decides. In the second case \fromtext comes before \fromhtml1, so
// the text counts as plain text in RTF.
TEST(MapiRtf, OnlyAFirstFromHtmlCountsAsEncapsulatedHtml) {
  EXPECT_TRUE(CMapiMsg::IsRtfHtml(u"{\\rtf1\\ansi\\fromhtml1 x}"));
  EXPECT_FALSE(CMapiMsg::IsRtfHtml(u"{\\rtf1\\ansi\\fromtext\\fromhtml1 x}"));
  EXPECT_FALSE(CMapiMsg::IsRtfHtml(u"{\\rtf1\\ansi}"));
}

// Output starts at the first htmltag group: text before it is dropped, and without such a group
// the result is empty. That is why most cases open with a tag that is empty or nearly so.
TEST(MapiRtf, EncapsulatedHtmlIsDecodedWordByWordInItsCodePage) {
  struct Case {
    const char* what;
    const char16_t* rtf;
    const char16_t* html;
  };
  const Case cases[] = {
      {"tags and text", u"{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag64 <p>}Hello{\\*\\htmltag72 </p>}}", u"<p>Hello</p>"},
      {"nothing before the first tag", u"{\\rtf1 junk{\\*\\htmltag1 <b>}x}", u"<b>x"},
      {"no tag", u"{\\rtf1 plain}", u""},
      {"par and pard", u"{\\*\\htmltag1 a}\\par b\\pard\\plain c\\parx d", u"a\r\nbcd"},
      {"par followed by letters", u"{\\*\\htmltag1 }x\\par\r\nline", u"x\r\nline"},
      {"tab and indents", u"{\\*\\htmltag1 }\\tab a\\li720 b\\fi-360 c", u"   abc"},
      {"bytes in the default code page", u"{\\*\\htmltag1 }\\'e9\\'80", u"\u00e9\u20ac"},
      {"bytes in the declared code page",
       u"{\\rtf1\\ansi\\ansicpg1250\\fromhtml1 {\\*\\htmltag1 }\\'b9\\'e6", u"\u0105\u0107"},
      {"unicode with its stand-in", u"{\\*\\htmltag1 }\\u8364?\\uc2\\u-3913\\'3f\\'3fz", u"\u20ac\uf0b7z"},
      {"escaped braces and backslash", u"{\\*\\htmltag1 }\\{a\\}\\\\", u"{a}\\"},
      {"htmlrtf is skipped", u"{\\*\\htmltag1 }a\\htmlrtf {\\b rtf only}\\htmlrtf0 b", u"ab"},
      {"an mhtmltag drops its htmltag",
       u"{\\*\\htmltag1 }{\\*\\mhtmltag84 <img src=\"cid:x\">}{\\*\\htmltag84 <img src=\"file.gif\">}z",
       u"<img src=\"cid:x\">z"},
      {"pntext", u"{\\*\\htmltag1 }{\\pntext 1.\\tab}item", u"item"},
  };
  for (const Case& c : cases) EXPECT_EQ(CMapiMsg::DecodeRtfHtml(c.rtf), CString(c.html)) << c.what;
}

TEST(MapiRtf, CompressedRtfIsReadInBothForms) {
  std::string rtf;
  // The length 16 is given because the header contains zero bytes, at which a plain literal would
  // end. Its second field, 0x0A, is the 10 bytes of text that follow uncompressed after the mark
  // MELA.
  const std::string stored = std::string("\x1a\x00\x00\x00\x0a\x00\x00\x00MELA\x00\x00\x00\x00", 16) + "{\\rtf1 hi}";
  ASSERT_TRUE(CMapiMsg::DecompressRtf(stored, rtf));
  EXPECT_EQ(rtf, "{\\rtf1 hi}");
  // Two references: eleven characters from the preset dictionary, then the end mark
  // at the write position (207 + 11 = 218 = 0xDA).
  const std::string lzfu = std::string("\x0f\x00\x00\x00\x0b\x00\x00\x00LZFu\x00\x00\x00\x00\x03\x00\x09\x0d\xa0", 21);
  // The control byte 0x03 has its two lowest bits set, so two references follow. 00 09 splits into
  // offset 0 and length 9, to which 2 is added, giving 11 characters. 0D A0 holds offset 0x0DA,
  // equal to the write position, which ends the data.
  ASSERT_TRUE(CMapiMsg::DecompressRtf(lzfu, rtf));
  EXPECT_EQ(rtf, "{\\rtf1\\ansi");
  // Input shorter than the 16-byte header must be refused before any field is read.
  EXPECT_FALSE(CMapiMsg::DecompressRtf("short", rtf));
  // The full 16 bytes are present here, but offset 8 holds neither MELA nor LZFu.
  EXPECT_FALSE(CMapiMsg::DecompressRtf(std::string(12, '\0') + "XXXX", rtf));
}

TEST(MapiHtml, HtmlBodiesAreConvertedFromTheirCharset) {
  // The "d" is written as \x64 because a hex escape takes in every hex digit after it; a bare d
  // behind \xb3 would become part of that escape.
  const std::string utf8 =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
      "<body>\xc5\x81\xc3\xb3\x64\xc5\xba</body></html>";
  // The meta tag already says utf-8, so the text comes back whole, head included.
  EXPECT_EQ(CMapiMsg::HtmlBodyToUTF8(utf8, u""), CString(kel::Utf8ToUtf16(utf8)));

  const std::string latin2 =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\"></head>"
      "<body>\xa3\xf3\x64\xbc</body></html>";
  // The bytes A3 F3 64 BC are read as ISO-8859-2. The result is probed with Find and not compared
  // whole, so the wording of the new head may change as long as it names UTF-8.
  const CString converted = CMapiMsg::HtmlBodyToUTF8(latin2, u"");
  EXPECT_NE(converted.Find(u"charset=UTF-8"), -1) << converted.ToUtf8();
  EXPECT_NE(converted.Find(u"<body>\u0141\u00f3d\u017a</body>"), -1) << converted.ToUtf8();
  EXPECT_EQ(converted.Find(u"iso-8859-2"), -1) << "the old head is dropped";

  // An unknown charset: the bytes as the ANSI code page.
  EXPECT_EQ(CMapiMsg::HtmlBodyToUTF8("<body>\xe9</body>", u"x-unknown"), CString(u"<body>\u00e9</body>"));
}

TEST_F(MsgFixture, HtmlBodiesComeFromTheHtmlPropertyElseFromEncapsulatedRtf) {
  auto m = AddMessage("05");
  // Blanks and line breaks before the html tag must not make the body pass for plain text.
  m->Set(AnsiProp(PR_BODY_HTML_A, "\r\n  <html><body>caf\xe9</body></html>"));
  EXPECT_NE(Find(u"05").GetBodyHtml().Find(u"caf\u00e9"), -1);

  // The property may also hold text with no markup. It is then escaped, so "<" and "&" show as
  // characters.
  m->Set(AnsiProp(PR_BODY_HTML_A, "a < b & c"));
  EXPECT_NE(Find(u"05").GetBodyHtml().Find(u"a &lt; b &amp; c"), -1);

  // The HTML property has to go, since the RTF is consulted only without it.
  m->props.clear();
  const std::string rtf = "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}hi{\\*\\htmltag2 </p>}}";
  std::string stored("\0\0\0\0\0\0\0\0MELA\0\0\0\0", 16);
  // The first size field counts the text plus the 12 header bytes after that field, the second the
  // text alone: 60 bytes of RTF give 72 and 60. Only the low byte of each field is set, so the RTF
  // may not grow beyond 243 bytes.
  stored[0] = static_cast<char>(rtf.size() + 12);
  stored[4] = static_cast<char>(rtf.size());
  m->Set(BinProp(PR_RTF_COMPRESSED, stored + rtf));
  // The fake now reports that the sync changed the message, and such a change has to be saved;
  // hence the one save expected below.
  m->syncUpdates = true;
  EXPECT_EQ(Find(u"05").GetBodyHtml(), CString(u"<p>hi</p>"));
  EXPECT_EQ(m->syncs, 1) << "a store without RTF support is asked to sync the RTF";
  EXPECT_EQ(m->saves, 1);
  // With this bit the store keeps the RTF in step itself, so the next read must leave the sync
  // count at 1.
  m->Set(LongProp(PR_STORE_SUPPORT_MASK, STORE_RTF_OK));
  Find(u"05").GetBodyHtml();
  EXPECT_EQ(m->syncs, 1);
}

// What a tool prints for a file, or why it could not run. Where CI runs, the tools
// the project's scripts install must be there.
bool RunTool(const std::string& command, std::string& out) {
  const int rc = kel::test::RunCommand(command + " 2>&1", &out);
  // 127 is the shell's answer for a command it cannot find, either plain or as a raw wait status
  // in the upper byte. 3 is treated the same way. In these cases the caller skips its checks, and
  // only under CI is that a failure.
  if (rc == 3 || rc == 127 << 8 || rc == 127) {
    if (std::getenv("CI")) ADD_FAILURE() << "missing tool in CI: " << command << "\n" << out;
    return false;
  }
  // Any other exit code is recorded as a failure, yet true is returned so that the caller still
  // checks the output.
  EXPECT_EQ(rc, 0) << command << "\n" << out;
  return true;
}

TEST_F(MsgFixture, SavedMessagesAreReadByOtherTools) {
  auto m = AddMessage("06");
  m->Set(TextProp(PR_MESSAGE_CLASS_W, u"IPM.Note"));
  m->Set(TextProp(PR_SUBJECT_W, u"Quarterly \u00fcbersicht \u4e2d"));
  m->Set(TextProp(PR_BODY_W, u"Body line one\r\nline two"));
  m->Set(TextProp(PR_SENDER_NAME_W, u"Ann Lee"));
  m->Set(TextProp(PR_SENDER_EMAIL_ADDRESS_W, u"ann@example.org"));
  m->Set(TextProp(PR_SENDER_ADDRTYPE_W, u"SMTP"));
  m->Set(TextProp(PR_DISPLAY_TO_W, u"Bob"));
  m->Set(TimeProp(PR_CREATION_TIME, 45000.5));
  m->Set(LongProp(PR_INTERNET_CPID, 65001));
  m->recipients.push_back({TextProp(PR_DISPLAY_NAME_W, u"Bob"), TextProp(PR_EMAIL_ADDRESS_W, u"bob@example.org"),
                           TextProp(PR_ADDRTYPE_W, u"SMTP"), LongProp(PR_RECIPIENT_TYPE, 1)});
  m->AttachFile(u"notes.txt", "attached notes\n");
  auto inner = std::make_shared<FakeMapiMessage>();
  inner->Set(TextProp(PR_MESSAGE_CLASS_W, u"IPM.Note"));
  inner->Set(TextProp(PR_SUBJECT_W, u"Forwarded"));
  inner->Set(TextProp(PR_BODY_W, u"inner body"));
  m->AttachMessage(u"Forwarded", inner);

  // The folder has a blank and an accented letter and the file name a Chinese character, so a path
  // narrowed to an ANSI code page on the way would not be found by the access check below.
  const std::string dir = kel::test::NewTempDir("msg \u00e9");
  const std::string path = dir + "/Bericht \xc3\xbc\xe4\xb8\xad.msg";
  ASSERT_TRUE(Find(u"06").SaveToMSG(CString::FromUtf8(path)));
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "the Unicode path is kept";
  // A missing folder is not created; the save reports false.
  EXPECT_FALSE(Find(u"06").SaveToMSG(CString::FromUtf8(dir + "/missing/x.msg")));

  std::string listing;
  if (RunTool(kel::test::SystemPython() + " '" + kel::test::FixturesFolder("mail") + "/read_msg.py' '" + path + "'", listing)) {
    EXPECT_NE(listing.find("clsid 00020D0B-0000-0000-C000-000000000046"), std::string::npos) << listing;
    // The stream name is made of the property id 0037, the subject, and the type 001F, Unicode
    // text.
    EXPECT_NE(listing.find("stream __substg1.0_0037001F "), std::string::npos) << listing;
    EXPECT_NE(listing.find("stream __properties_version1.0 "), std::string::npos) << listing;
    EXPECT_NE(listing.find("stream __recip_version1.0_#00000000/__substg1.0_3003001F "), std::string::npos);
    // Type 0102 is binary, and 15 is the length of "attached notes" with its line break, so the
    // data must arrive complete and unpadded.
    EXPECT_NE(listing.find("stream __attach_version1.0_#00000000/__substg1.0_37010102 15"), std::string::npos);
    // The literal is split after \xbc because the following "b" would otherwise be read as another
    // hex digit.
    EXPECT_NE(listing.find("subject Quarterly \xc3\xbc" "bersicht \xe4\xb8\xad\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("attached-subject Forwarded"), std::string::npos) << listing;
  }

  std::string converted;
  const std::string work = kel::test::NewTempDir("msgconvert");
  // The copy gets a plain name so that the shell command needs no special characters and the
  // result is known to be mail.eml.
  const std::string copy = work + "/mail.msg";
  kel::test::WriteFile(copy, kel::test::ReadFile(path));
  if (RunTool("cd '" + work + "' && msgconvert mail.msg && cat mail.eml", converted)) {
    EXPECT_NE(converted.find("Subject:"), std::string::npos) << converted;
    EXPECT_NE(converted.find("Body line one"), std::string::npos) << converted;
    EXPECT_NE(converted.find("notes.txt"), std::string::npos) << converted;
    EXPECT_NE(converted.find("bob@example.org"), std::string::npos) << converted;
  }
}

}  // namespace
