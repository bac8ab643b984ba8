// Articles mailed through the real mail bridge of the program folder to the fake
// sendmail of tests/peers, read back with Python's email parser: subject, body and
// attachments by the article's type.
#include <gtest/gtest.h>

#include "client/ArtSendEmail.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "tests/controls/OleDate.h"
#include "tests/client/ReceivedMail.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QelDataMan;

// Sends articles through SendArticleByEmail and compares what the fake sendmail received with what
// the article's type calls for. The base class supplies the data manager and the helpers that make
// articles; message boxes are recorded instead of shown, so a test can count and read them. Each
// send that must succeed is followed by one Received call, which keeps sends and messages paired.
class ArtSendEmailTest : public kel::test::ManLightTestBase {
 protected:
  kel::test::ReceivedMail Received() { return m_sendmail.Next(); }

  kel::ui::RecordingMessageBoxService boxes;
  // Declared after boxes, whose address it takes: members are destroyed in reverse order, so the
  // recorder outlives its use as the service.
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  kel::test::FakeSendmail m_sendmail;
};

std::string Utf8(const CString& text) { return text.ToUtf8(); }

TEST_F(ArtSendEmailTest, EachTypeIsMailedWithItsSubjectBodyAndRecipients) {
  // A task without dates or responsible person: its body starts with the status.
  MArticleEx task = MakeArticle(artTask, u"Order seeds", 0, u"Beans");
  // A contact with an e-mail address only: one address line.
  MArticleEx contact = MakeArticle(artContact, u"Ann Lee", 0, u"");
  contact.PutValue(5, u"ann@example.org");
  contact.Update();
  MArticleEx mail = MakeArticle(artEmail, u"Budget", 0, u"<p>the numbers</p>");
  // The facade works on the article it is given, so the sender is set on mail. The send gets only
  // the manager and an id, not this object, hence the Update before it.
  CEmail(&mail).SetSender(u"Bob <bob@example.org>");
  mail.Update();
  MArticleEx event = MakeArticle(artEvent, u"Fair", 0, u"Stalls");
  CEvent(&event).SetStartTime(kel::test::OleDate(2026, 12, 20, 9, 0));
  CEvent(&event).SetEndTime(kel::test::OleDate(2026, 12, 20, 17, 30));
  event.Update();
  // The expected texts are built from the string resources, so a reworded resource does not break
  // the test, but a changed order of its entries can.
  const CStringResArray states(2016, true), taskLines(2150, true), labels(2151, true), mailLines(2152, true),
      eventLines(2149, true), priorities(2017, true);
  // Only the start of the body is fixed. The task's must give state 0, then priority 1, then its
  // text "Beans", with lines parted by \n\r in that order.
  struct Case {
    long id;
    std::string subject;
    std::string bodyStart;
  } cases[] = {
      {task.GetID(), Utf8(CStringResource(2024)) + ": Order seeds",
       Utf8(taskLines[3] + states[0] + u"\n\r" + taskLines[4] + priorities[1] + u"\n\rBeans")},
      {contact.GetID(), Utf8(CStringResource(2043)) + ": Ann Lee", Utf8(labels[1] + u":\tann@example.org\n\r")},
      {mail.GetID(), Utf8(mailLines[0]) + "Budget", Utf8(mailLines[1] + u"\n\r" + mailLines[2] + u"Bob <bob@example.org>\n\r")},
      {event.GetID(), Utf8(CStringResource(2025)) + ": Fair",
       Utf8(eventLines[0] + CDateTime(kel::test::OleDate(2026, 12, 20, 9, 0)).FormatWithoutSec() + u"\n\r" + eventLines[1] +
            CDateTime(kel::test::OleDate(2026, 12, 20, 17, 30)).FormatWithoutSec() + u"\n\rStalls")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    ASSERT_TRUE(SendArticleByEmail(man, c.id, u"ann@example.org; bob@example.org"));
    const kel::test::ReceivedMail got = Received();
    // One string with a semicolon and a space must arrive as two separate recipients, without the
    // space.
    EXPECT_EQ(got.to, (std::vector<std::string>{"ann@example.org", "bob@example.org"}));
    EXPECT_EQ(got.subject, c.subject);
    EXPECT_EQ(got.body.substr(0, c.bodyStart.size()), c.bodyStart) << got.body;
  }
}

TEST_F(ArtSendEmailTest, DocumentFilesGoAlongAndAMissingDocumentIsToldAndNothingSent) {
  const std::string path = MakeFile("minutes.txt", "the minutes\n");
  const long doc = LinkDocument(CString::FromUtf8(path));
  // No file of this name is made: the article exists, but its document does not.
  const long gone = LinkDocument(CString::FromUtf8(path + ".gone"));
  MArticleEx comment = MakeArticle(artComment, u"Notes", 0, u"see attached");
  MArticleBase::CreateRelation(&man, comment.GetID(), doc, relReferedBy, CString());
  MArticleBase::CreateRelation(&man, comment.GetID(), gone, relReferedBy, CString());
  Relog();
  // A comment: its related documents that are here.
  ASSERT_TRUE(SendArticleByEmail(man, comment.GetID(), u"ann@example.org"));
  kel::test::ReceivedMail got = Received();
  EXPECT_EQ(got.subject, "Notes");
  // Two documents are related and one has its file, so one attachment is expected and the other is
  // left out without stopping the mail. Asserted because the next line indexes the list.
  ASSERT_EQ(got.attachments.size(), 1u);
  EXPECT_EQ(got.attachments[0], std::make_pair(std::string("minutes.txt"), std::string("the minutes\n")));
  // A document: its own file.
  ASSERT_TRUE(SendArticleByEmail(man, doc, u"ann@example.org"));
  got = Received();
  ASSERT_EQ(got.attachments.size(), 1u);
  // A document whose file is not here: told, nothing sent.
  EXPECT_FALSE(SendArticleByEmail(man, gone, u"ann@example.org"));
  // The recorder collects over the whole test, so a count of one also shows that the comment's
  // absent document raised no box.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(u"doc"), std::u16string::npos);
  // Checked after the boxes were counted, so only the false result matters here, not whether a box
  // is shown.
  EXPECT_FALSE(SendArticleByEmail(man, 999999, u"ann@example.org")) << "an article that cannot be read";
}

}  // namespace
