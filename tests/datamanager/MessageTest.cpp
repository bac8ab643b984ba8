// The internal-message facade: e-mail addresses, SMS recipients (articles and typed
// numbers) and the final SMS list, the reply links, and the checks of the facade.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/Message.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "tests/datamanager/ArticleTestUtil.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Tests CMessage, which works on an article it is only pointed at, and CMsgSMSRecips, which
// handles the message's SMS recipients. Recipients are Relation rows of type -1 starting at the
// message: one for each contact article, and one without a second article for numbers typed by
// hand. GetFinallySMS builds the sendable list from both kinds, and Update stores that list in the
// message article. The helpers create contacts and look at the rows by SQL, so the checks do not
// depend on the class under test.
class MessageTest : public ArticleTestBase {
 protected:
  long Contact(const CString& title, const CString& mobile) const {
    MArticleEx art = MakeArticle(artContact, title);
    art.PutValue(propContactMobile, mobile);
    art.Update();
    return art.ArtID;
  }
  // Counts contact rows and the typed-number row alike, since both have type -1.
  long SmsRows(long messageId) const {
    return Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND RelType=-1", static_cast<int>(messageId)));
  }
  // Max gives a single value even if several rows match, namely the one with the highest id.
  long RelId(long id1, long id2, int type) const {
    return Count(Fmt(u"SELECT Max(RelID) FROM Relation WHERE ArtID1=%d AND ArtID2=%d AND RelType=%d",
                     static_cast<int>(id1), static_cast<int>(id2), type));
  }
};

TEST_F(MessageTest, ChecksArticleAndType) {
  MArticleEx task = MakeArticle(artTask, u"task");
  MArticleEx msg = MakeArticle(artVOX, u"msg");
  // The type check sits in SetPArt; 12049 is the wrong type, and 0 means that no error was raised.
  EXPECT_EQ(DataManErrorOf([&] { CMessage().SetPArt(&task); }), 12049);
  EXPECT_EQ(DataManErrorOf([&] { CMessage().SetPArt(&msg); }), 0);
  // Only the check looks at the type; the operations work on any article.
  EXPECT_EQ(DataManErrorOf([&] { CMessage(&task).GetParentID(); }), 0);

  const std::vector<std::function<void(CMessage&)>> ops = {
      [](CMessage& m) { m.GetEmails(); },          [](CMessage& m) { m.SetEmails(u"a@b.test"); },
      [](CMessage& m) { m.GetHandies(); },         [](CMessage& m) { m.SetHandies(u"123"); },
      [](CMessage& m) { m.GetParentID(); },        [](CMessage& m) { m.GetChildID(); },
      [](CMessage& m) { m.SetParentID(1); },       [](CMessage& m) { m.GetSMSRecipients(); },
      [](CMessage& m) { m.Update(); },
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    CString text;
    // A new object for each operation, so none can profit from an article set by an earlier one.
    CMessage empty;
    EXPECT_EQ(DataManErrorOf([&] { ops[i](empty); }, &text), 12000) << i;
    EXPECT_GE(text.Find(u"The pointer to an article is not initialized"), 0) << i;
  }
}

TEST_F(MessageTest, EmailsAreStoredByUpdate) {
  MArticleEx msg = MakeArticle(artVOX, u"msg");
  CMessage message(&msg);
  EXPECT_TRUE(message.GetEmails().IsEmpty());
  message.SetEmails(u"ann@acme.test; bob@acme.test");
  message.Update();
  // Reading the article again from the database shows that Update stored the addresses and did not
  // just leave them in msg.
  MArticleEx again(m.get(), msg.ArtID);
  EXPECT_EQ(CMessage(&again).GetEmails(), CString(u"ann@acme.test; bob@acme.test"));
}

TEST_F(MessageTest, RecipientsAreAddedOnceAndRemovedWithTheirChangeRecords) {
  MArticleEx msg = MakeArticle(artVOX, u"msg");
  MArticleEx ann(m.get(), Contact(u"Ann", u"+49 170 5551234"));
  // A contact without a mobile number is still accepted as a recipient; the number counts only
  // when the final list is built.
  MArticleEx bob(m.get(), Contact(u"Bob", u""));
  CMsgSMSRecipsPtr recips = CMessage(&msg).GetSMSRecipients();
  recips->Add(ann);
  recips->Add(ann);
  recips->Add(bob);
  EXPECT_EQ(SmsRows(msg.ArtID), 2);
  const long annRel = RelId(msg.ArtID, ann.ArtID, -1);
  // -1 has every bit set, the state of a new row that was never sent.
  EXPECT_EQ(Dirty(annRel, entRelation), -1);

  MArticleEnumPtr list = recips->GetEnumerator();
  std::vector<long> ids;
  for (const MArticleEx& art : list->GetItems()) ids.push_back(art.ArtID);
  // Sorted because the order of the enumeration is not part of what is checked.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<long>{ann.ArtID, bob.ArtID}));

  // A synchronised row keeps a deletion record; a never synchronised one loses it.
  MarkSynced(annRel, entRelation);
  // The id must be fetched before Remove, since the Relation row it is read from is gone
  // afterwards.
  const long bobRel = RelId(msg.ArtID, bob.ArtID, -1);
  recips->Remove(ann.ArtID);
  recips->Remove(bob.ArtID);
  recips->Remove(ann.ArtID);  // nothing left to remove
  EXPECT_EQ(SmsRows(msg.ArtID), 0);
  EXPECT_EQ(TrackingRows(bobRel, entRelation), 0);
  // Ann's relation was synchronised, so its record stays with a deletion date and all bits set,
  // ready to pass the deletion on.
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM ModInfo WHERE ModEntType=2 AND ModEntID=%d AND ModDirty=-1 "
                      u"AND ModDelete>1",
                      static_cast<int>(annRel))),
            1);
  EXPECT_TRUE(CMsgSMSRecips(m.get(), msg.ArtID).GetEnumerator()->GetItems().empty());
}

TEST_F(MessageTest, TypedNumbersKeepOneRow) {
  MArticleEx msg = MakeArticle(artVOX, u"msg");
  CMessage message(&msg);
  EXPECT_TRUE(message.GetHandies().IsEmpty());
  message.SetHandies(u"0170 111");
  message.SetHandies(u"0170 222; 0171 333");
  // The second call replaces the first text and does not append to it.
  EXPECT_EQ(message.GetHandies(), CString(u"0170 222; 0171 333"));
  EXPECT_EQ(SmsRows(msg.ArtID), 1);
  // The missing second article is what tells the typed row from a contact row.
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Relation WHERE ArtID1=%d AND ArtID2 is Null", static_cast<int>(msg.ArtID))),
            1);
  // The typed row is no recipient article.
  EXPECT_TRUE(CMsgSMSRecips(m.get(), msg.ArtID).GetEnumerator()->GetItems().empty());
}

TEST_F(MessageTest, FinalListTakesValidMobilesAndTypedNumbers) {
  // Blanks, brackets and hyphens are dropped, then the digits are grouped as country code, two
  // digits, three digits and the rest. "+49 170 5551234" leaves 49 and 1705551234, which becomes
  // "+49 17 055 51234".
  struct Case {
    const char16_t* mobile;
    const char16_t* expected;  // nullptr: left out
  } cases[] = {
      {u"+49 170 5551234", u"+49 17 055 51234"},
      {u"  (+49) 89-1234567", u"+49 89 123 4567"},
      {u"+385 1 234 5678", u"+38 51 234 5678"},  // a code starting 38 ends after two digits
      {u"", nullptr},
      {u"+49", nullptr},          // too short
      {u"+49 170 55x1", nullptr},  // not only digits
      {u"0170 5551234", nullptr},  // national, and no country code configured
  };
  MArticleEx msg = MakeArticle(artVOX, u"msg");
  CMessage message(&msg);
  CMsgSMSRecips recips;
  // This form links the caller's object to the message, so the Add calls below already store rows
  // for it.
  message.GetSMSRecipients(recips);
  CString expected;
  for (const Case& c : cases) {
    MArticleEx contact(m.get(), Contact(u"c", c.mobile));
    // Contacts with an unusable number are added too; they are left out only when the list is
    // built.
    recips.Add(contact);
    if (c.expected) expected += CString(expected.IsEmpty() ? u"" : u";") + c.expected;
  }
  message.SetHandies(u"0170 999 ; x");
  expected += u";0170 999 ; x";  // as typed
  // Contacts come in the order they were added and the typed text comes last, without any check,
  // so even the "x" stays.
  EXPECT_EQ(recips.GetFinallySMS(), expected);

  message.Update();
  MArticleEx again(m.get(), msg.ArtID);
  EXPECT_EQ(again.GetValue(propMessageSMSList), expected);
}

TEST_F(MessageTest, NationalMobilesTakeTheConfiguredCountryCode) {
  // The country code lives in the application settings and not in the test's database, so it has
  // to be removed again below or it would change later cases.
  WriteAppString(kPhoneSettingsSection, kPhoneCountryCodeValue, u"49");
  MArticleEx msg = MakeArticle(artVOX, u"msg");
  CMsgSMSRecips recips;
  CMessage(&msg).GetSMSRecipients(recips);
  for (const char16_t* mobile : {u"0170 5551234", u"+41 44 1234567", u"0170 55x1234"})
    recips.Add(MArticleEx(m.get(), Contact(u"c", mobile)));
  // The leading 0 gives way to the configured code: 0170 5551234 becomes 49 and 1705551234. A
  // number with its own code keeps it, and the one with an "x" is still left out.
  EXPECT_EQ(recips.GetFinallySMS(), CString(u"+49 17 055 51234;+41 44 123 4567"));
  DeleteAppKey(kPhoneSettingsSection, kPhoneCountryCodeValue);
  // The list is worked out on each call, so the same object drops the national number as soon as
  // the setting is gone.
  EXPECT_EQ(recips.GetFinallySMS(), CString(u"+41 44 123 4567"));
}

TEST_F(MessageTest, UpdateWithoutRecipientsStoresEmptyList) {
  MArticleEx msg = MakeArticle(artVOX, u"msg");
  // An old value is stored first, so that the empty result shows an overwrite and not a property
  // that was never set.
  msg.PutValue(propMessageSMSList, u"old");
  msg.Update();
  CMessage(&msg).Update();
  MArticleEx again(m.get(), msg.ArtID);
  EXPECT_TRUE(again.GetValue(propMessageSMSList).IsEmpty());
}

TEST_F(MessageTest, ReplyLinks) {
  MArticleEx first = MakeArticle(artVOX, u"first");
  MArticleEx other = MakeArticle(artVOX, u"other");
  MArticleEx reply = MakeArticle(artVOX, u"reply");
  CMessage replyMsg(&reply);
  EXPECT_EQ(replyMsg.GetParentID(), 0);
  EXPECT_EQ(CMessage(&first).GetChildID(), 0);

  replyMsg.SetParentID(first.ArtID);
  EXPECT_EQ(replyMsg.GetParentID(), first.ArtID);
  EXPECT_EQ(CMessage(&first).GetChildID(), reply.ArtID);
  // The link runs from the answered message to the reply as a relation of type 2, and it is
  // tracked like other new relations.
  EXPECT_EQ(Dirty(RelId(first.ArtID, reply.ArtID, 2), entRelation), -1);

  // A second parent is ignored without an error; the first link stays as it is.
  replyMsg.SetParentID(other.ArtID);  // already answers a message
  EXPECT_EQ(replyMsg.GetParentID(), first.ArtID);
  EXPECT_EQ(CMessage(&other).GetChildID(), 0);

  // A link from an article of another type is no reply link.
  MArticleEx folder = MakeArticle(artFolder, u"folder");
  MArticleEx lone = MakeArticle(artVOX, u"lone");
  CMessage(&lone).SetParentID(folder.ArtID);
  EXPECT_EQ(CMessage(&lone).GetParentID(), 0);
}

}  // namespace
}  // namespace kel::test
