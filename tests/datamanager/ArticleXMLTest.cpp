// The XML forms of an article: for the index and for scripts, and the property values
// of a synchronisation message written and read back by group.
#include <gtest/gtest.h>

#include <string>

#include "kelmirshare/datamanager/ArticleBase.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

class ArticleXMLTest : public ArticleTestBase {
 protected:
  // The share state is fixed at 0 so that a test can pass a text directly. The MArticleEx that
  // MakeArticle returns becomes an MArticleBase, the type whose XML methods are tested here.
  MArticleBase Store(long type, const CString& title, const CString& text = CString()) {
    return MakeArticle(type, title, 0, text);
  }
  // The names of the child elements of the article element, in order.
  static std::string Parts(const CString& xml) {
    std::string out;
    const std::u16string s(xml.View());
    // Number of elements open at the current position. The Article tag is met at depth 0 and its
    // direct children at depth 1; deeper ones such as Property or Long are counted but not listed.
    // This works only while each element has a separate closing tag, because a self-closed one
    // would raise the depth for good.
    size_t depth = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != u'<') continue;
      const bool closing = s[i + 1] == u'/';
      size_t end = s.find_first_of(u" >", i + 1);
      // For "<Title>" at i = 0, end is 6 and the name has 6 - 0 - 1 = 5 characters. For "</Title>"
      // the slash moves both the start and the end by one, which gives the same 5.
      std::u16string name = s.substr(i + (closing ? 2 : 1), end - i - (closing ? 2 : 1));
      if (closing) {
        --depth;
        continue;
      }
      // Each name is followed by a space, the last one too, so expected strings must end in a
      // space.
      if (depth == 1) out += CString(name).ToUtf8() + " ";
      ++depth;
    }
    return out;
  }
  static bool Has(const CString& xml, const char16_t* piece) { return xml.Find(piece) >= 0; }
};

TEST_F(ArticleXMLTest, TheArticleElementOfADocumentWithLinkRecordAndValues) {
  MArticleBase doc(m.get());
  doc.ArtType = artDocument;
  doc.SetTitle(u"Plan");
  doc.SetText(u"x & y");
  doc.SetDocLink(CString::FromUtf8(MakeFile("plan.txt", "plan")));
  doc.PutValue(11, 3);
  doc.PutValue(propUnread, 1);
  // The article has to be stored before the next steps, since the tracking record and the SQL
  // below both need its ArtID.
  doc.UpdateModDirtyRules();
  UpdateModInfo(m.get(), doc.ArtID, theme, entDocument, mdArticle, modifyCreated);
  // A creation date set in this record alone makes its XML differ from that of the article's own
  // record. Without it the last check could not tell which of the two was written.
  Sql(Fmt(u"UPDATE ModInfo SET ModCreate=40000 WHERE ModType=1 AND ModEntType=14 AND ModEntID=%d",
          static_cast<int>(doc.ArtID)));

  const CString xml = doc.ArticleToXML(apxSync);
  const CString head = Fmt(u"<Article id=\"%d\" type=\"2\" >", static_cast<int>(doc.ArtID));
  // Only the start is compared, so the id and type attributes must come first and in this form.
  EXPECT_EQ(xml.Left(head.GetLength()), head);
  EXPECT_EQ(Parts(xml), "Title Text Link ModifyInfo Properties ");
  EXPECT_TRUE(Has(xml, u"<Title>Plan</Title><Text>x &amp; y</Text>"));
  EXPECT_TRUE(Has(xml, (CString(u"<Link>") + doc.GetDocLink() + u"</Link>").GetString()));
  EXPECT_TRUE(Has(xml, u"<Property id=\"11\" >"));
  // 131079 is propUnread in decimal (0x20007), the second value put above.
  EXPECT_TRUE(Has(xml, u"<Property id=\"131079\" >"));
  // The document's own record, not the article's.
  MModInfo record(m.get());
  ASSERT_TRUE(record.Read(doc.ArtID, theme, entDocument, modifyCreated, false));
  XMLWrite::CXMLWriteString expected;
  // The expected text comes from the record's own writer, so this check follows any change in the
  // record format.
  record.WriteXML(expected);
  EXPECT_TRUE(Has(xml, CString(expected.m_strXML).GetString()));
}

TEST_F(ArticleXMLTest, ANoteWithoutLinkAndValuesAndTheScriptFormsCut) {
  MArticleBase note = Store(artComment, u"Note", u"short");
  // Link and Properties are left out altogether, not written as empty elements.
  EXPECT_EQ(Parts(note.ArticleToXML(apxSync)), "Title Text ModifyInfo ");

  // Longer than the script form allows: 6000 letters are cut to 5116 plus the 4 characters of "
  // ...", which makes 5120 again. The synchronisation form carries all 6000.
  const CString longText(std::u16string(6000, u'a'));
  MArticleBase a = Store(artComment, u"Long", longText);
  const CString script = a.ArticleToXMLForScript();
  EXPECT_TRUE(Has(script, (CString(u"<Text>") + longText.Left(5116) + u" ...</Text>").GetString()));
  EXPECT_TRUE(Has(a.ArticleToXML(apxSync), (CString(u"<Text>") + longText + u"</Text>").GetString()));
  // The boundary case: a text of exactly 5120 characters fits and gets no dots.
  MArticleBase exact = Store(artComment, u"Exact", longText.Left(5120));
  EXPECT_TRUE(Has(exact.ArticleToXMLForScript(), (CString(u"<Text>") + longText.Left(5120) + u"</Text>").GetString()));
}

TEST_F(ArticleXMLTest, GuidValuesTravelInBase64AndComeBackAsText) {
  const CString role = u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
  MArticleBase task = Store(artTask, u"Task");
  task.PutValue(propResponsibleGuid, role);
  task.PutValue(0x10, 4);
  // 0x20006 is 131078 in the XML and belongs to the mobility group, while 0x10 (16) is a global
  // value. Each must show up in its own group's message only.
  task.PutValue(0x20006, 1);
  task.UpdateProps();

  // Writing swaps the GUID for its Base64 form in the message only. If that form stayed in the
  // article, or left the value marked as changed, the next UpdateProps would store it; the checks
  // below rule out both.
  const CString global = task.SyncPropsToXML(mdGlobalProps);
  EXPECT_TRUE(Has(global, (CString(u"<String>") + GuidStringToBase64(role) + u"</String>").GetString())) << global.ToUtf8();
  EXPECT_FALSE(Has(global, u"131078")) << "mobility values are not global";
  EXPECT_EQ(task.GetValue(propResponsibleGuid), role) << "the article keeps the text form";
  EXPECT_FALSE(task.GetArtPropValues().IsChanged(propResponsibleGuid));
  EXPECT_EQ(task.UpdateProps(), mdEmpty) << "nothing to store after writing the message";

  // A second article stands for the receiving side. XMLToProps has to turn Base64 back into the
  // braced text, while the plain number 4 passes unchanged.
  MArticleBase copy = Store(artTask, u"Copy");
  copy.XMLToProps(global, mdGlobalProps);
  EXPECT_EQ(copy.GetValue(propResponsibleGuid), role);
  EXPECT_EQ(copy.GetValueL(0x10, 0), 4);

  const CString mobility = task.SyncPropsToXML(mdMobilProps);
  EXPECT_TRUE(Has(mobility, u"<Property id=\"131078\" >"));
  EXPECT_FALSE(Has(mobility, u"<Property id=\"16\" >"));
  // Groups that hold no property values give an empty string, not an empty Properties element.
  EXPECT_EQ(task.SyncPropsToXML(mdOrigTransfer), CString());
  EXPECT_EQ(task.SyncPropsToXML(mdArticle), CString());
}

TEST_F(ArticleXMLTest, OnlyTheGroupBeingSynchronisedIsTaken) {
  const CString xml =
      u"<Properties>"
      u"<Property id=\"11\" ><Long>7</Long></Property>"
      u"<Property id=\"131078\" ><Long>1</Long></Property>"
      u"<Property id=\"65558\" ><String>/home/x</String></Property>"
      u"</Properties>";
  struct Case {
    long groups;
    long global, mobility;
  };
  // A result of -1 is the default handed to GetValueL and means that the value was not taken. With
  // mdGlobalProps, for example, 11 arrives as 7 and 0x20006 stays absent.
  const Case cases[] = {{mdGlobalProps, 7, -1}, {mdMobilProps, -1, 1}, {mdSyncAll, 7, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groups);
    // A new article for each case, so that values taken in one case cannot show up in the next.
    MArticleBase a = Store(artTask, u"Task");
    a.XMLToProps(xml, c.groups);
    EXPECT_EQ(a.GetValueL(11, -1), c.global);
    EXPECT_EQ(a.GetValueL(0x20006, -1), c.mobility);
    // 0x10016 is the id 65558 of the message. It is refused even with mdSyncAll, so a sender
    // cannot set a local path here.
    EXPECT_EQ(a.GetValue(0x10016), CString()) << "a local value never comes from outside";
  }
}

TEST_F(ArticleXMLTest, EmptyOrBrokenXMLChangesNothing) {
  MArticleBase a = Store(artTask, u"Task");
  a.PutValue(11, 2);
  // Storing first clears the change mark of 11, so a mark found in the loop could only come from
  // XMLToProps.
  a.UpdateProps();
  // In the second text Long is closed by another tag. The 9 in front of the error must not be
  // taken either: the message counts as a whole or not at all.
  for (const char16_t* text : {u"", u"<Properties><Property id=\"11\" ><Long>9</Wrong></Property></Properties>",
                             u"no xml at all"}) {
    a.XMLToProps(text, mdSyncAll);
    EXPECT_EQ(a.GetValueL(11, 0), 2);
    EXPECT_FALSE(a.GetArtPropValues().IsChanged(11));
  }
}

TEST_F(ArticleXMLTest, LocalValuesAppearOnlyInTheArticleElement) {
  MArticleBase a = Store(artTask, u"Task");
  a.PutValue(0x10016, CString(u"/home/folder"));
  a.UpdateProps();
  // The article has a value but none of this group, so the element is written empty. An article
  // without any values gives an empty string instead, as the last check shows.
  EXPECT_EQ(a.SyncPropsToXML(mdGlobalProps), CString(u"<Properties></Properties>"));
  EXPECT_EQ(a.SyncPropsToXML(mdMobilProps), CString(u"<Properties></Properties>"));
  EXPECT_TRUE(Has(a.ArticleToXML(apxSync), u"<Property id=\"65558\" ><String>/home/folder</String></Property>"));
  MArticleBase none = Store(artTask, u"Nothing");
  EXPECT_EQ(none.SyncPropsToXML(mdGlobalProps), CString()) << "no values at all";
}

}  // namespace
}  // namespace kel::test
