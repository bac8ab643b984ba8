// The typed views of articles (event, contact, e-mail, comment, message, discussion
// topic, URL), called by name as scripts call them.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/NetTestSupport.h"
#include "tests/vyxman/ObjectModelFixture.h"

namespace {

using kel::test::DataManHr;
using kel::test::Dsp;
using kel::test::ObjectModel;
using kel::test::View;
using kel::test::Outcome;

// One article serves the whole test: it is made from the events query, then asked for its typed
// views by interface ID. Each request leaves its result in hr, so the refused task view has to be
// checked before the event view overwrites it.
TEST_F(ObjectModel, EventViewKeepsItsDateRules) {
  NewTheme();
  Dsp article = manager.Obj(u"Articles", {_variant_t(long{queryEvents})}).Obj(u"New");
  article.Put(u"Title", u"Meeting");
  HRESULT hr = S_OK;
  View<IVyxTask>(article, IID_IVyxTask, &hr);
  EXPECT_EQ(hr, DataManHr(12049)) << "an event is no task";
  Dsp event = View<IVyxEvent>(article, IID_IVyxEvent, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(event.Long(u"BusyStatus"), 0);
  // The participation is looked up by member ID; for a member without an entry the call still
  // succeeds and answers 3.
  EXPECT_EQ(event.Long(u"AcceptParticipation", {_variant_t(1L)}), 3) << "never stored: no participant";

  // A VT_DATE counts days, with the time as the fraction: 10:30 is 10.5 / 24 = 0.4375, so the
  // start is 46000.4375. MakeAllDay widens this to whole days: the start falls back to 46000.0 and
  // the end moves up to the next midnight, 46001.0.
  const double day = 46000.0;  // some day, 10:30 to 11:00
  event.Put(u"StartTime", _variant_t(day + 10.5 / 24, VT_DATE));
  event.Put(u"EndTime", _variant_t(day + 11.0 / 24, VT_DATE));
  EXPECT_EQ(event.Long(u"AllDay"), VARIANT_FALSE);
  EXPECT_EQ(event.Hr(u"MakeAllDay"), S_OK);
  EXPECT_DOUBLE_EQ(static_cast<double>(event.Get(u"StartTime")), day);
  EXPECT_DOUBLE_EQ(static_cast<double>(event.Get(u"EndTime")), day + 1);
  EXPECT_EQ(event.Long(u"AllDay"), VARIANT_TRUE);

  // A negative period switches the reminder off: Reminder then reads exactly 0.0, not a time one
  // day away from the start.
  event.Put(u"ReminderPeriod", _variant_t(-1.0, VT_DATE));
  EXPECT_EQ(static_cast<double>(event.Get(u"Reminder")), 0.0) << "no reminder";
  // Called through the interface pointer, not by name, so that the raw 1 reaches the setter.
  // VARIANT_TRUE is -1, so the value read back below must have been normalised.
  IVyxEvent* early = nullptr;
  ASSERT_EQ(article.get()->QueryInterface(IID_IVyxEvent, reinterpret_cast<void**>(&early)), S_OK);
  EXPECT_EQ(early->put_Private(static_cast<VARIANT_BOOL>(1)), S_OK);
  // Balances the reference that QueryInterface added.
  early->Release();
  EXPECT_EQ(event.Long(u"Private"), VARIANT_TRUE) << "any non-zero value";
  EXPECT_EQ(event.Hr(u"Update"), S_OK);
}

TEST_F(ObjectModel, TaskViewDefaultsAndAContactsMissingRole) {
  NewTheme();
  Dsp task = View<IVyxTask>(NewArticle(u"Defaults"), IID_IVyxTask);
  EXPECT_EQ(task.Long(u"Priority"), 1);
  EXPECT_EQ(task.Long(u"Status"), 0);
  // Call is used because a missing ticket is a success without an object. Either an empty variant
  // or a null pointer will do, and pdispVal is read only once the variant is known not to be
  // empty.
  Outcome ticket = task.Call(u"WorkFlowTicket", DISPATCH_PROPERTYGET);
  EXPECT_EQ(ticket.hr, S_OK);
  EXPECT_TRUE(ticket.value.vt == VT_EMPTY || !ticket.value.pdispVal);

  Dsp contact = View<IVyxContact>(NewArticle(u"A contact", queryContacts), IID_IVyxContact);
  ASSERT_TRUE(contact);
  // The contact view itself is granted; only this property fails, with the same error as a refused
  // view.
  EXPECT_EQ(contact.Hr(u"Role"), DataManHr(12049)) << "only members have a role";
  contact.Put(u"Value", u"Kelmir Ltd", {_variant_t(4L)});
  EXPECT_EQ(contact.Text(u"Value", {_variant_t(4L)}), u"Kelmir Ltd");
}

// The counts are the data manager's: they include the topic's own change record.
TEST_F(ObjectModel, EveryArticleIsADiscussionTopic) {
  NewTheme();
  // The list is built before the first pass, so the task already exists when the theme's top
  // article is counted, and that count is still 1.
  for (Dsp article : {NewArticle(u"Lone task"), manager.Obj(u"DefaultThemeTop")}) {
    HRESULT hr = S_OK;
    Dsp topic = View<IVyxDiscTopic>(article, IID_IVyxDiscTopic, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(topic.Long(u"Children"), 1) << "the topic's own change record";
    EXPECT_EQ(topic.Long(u"UnRead"), 0);
    EXPECT_GT(static_cast<double>(topic.Get(u"LastChange")), 0.0);
  }
}

TEST_F(ObjectModel, MailCommentAndMessageViews) {
  NewTheme();
  Dsp mail = NewArticle(u"Subject one", queryEmails);
  Dsp email = View<IVyxEmail>(mail, IID_IVyxEmail);
  ASSERT_TRUE(email);
  email.Put(u"Subject", u"Subject two");
  // Read through the article before any Update: the view and the article share the unsaved title.
  EXPECT_EQ(mail.Text(u"Title"), u"Subject two") << "one title";
  EXPECT_EQ(email.Hr(u"MarkServerSend"), S_OK);
  EXPECT_EQ(email.Hr(u"Update"), S_OK);
  EXPECT_EQ(mail.Text(u"ArtReference"), u"send");
  EXPECT_GT(static_cast<double>(email.Get(u"ReceivedTime")), 0.0);
  EXPECT_EQ(email.Obj(u"Attachments").Long(u"Count"), 0);

  Dsp comment = View<IVyxComment>(NewArticle(u"Lone comment", queryComments), IID_IVyxComment);
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment.Long(u"IsDiscPart"), VARIANT_FALSE);
  Outcome topic = comment.Call(u"DiscTopic", DISPATCH_PROPERTYGET);
  EXPECT_EQ(topic.hr, S_OK);
  EXPECT_TRUE(topic.value.vt == VT_EMPTY || !topic.value.pdispVal);

  Dsp message = View<IVyxMessage>(NewArticle(u"Message", queryVOX), IID_IVyxMessage);
  ASSERT_TRUE(message);
  Dsp recipients = message.Obj(u"SMSRecipients");
  Dsp member = NewArticle(u"Recipient", queryContacts);
  // Adding the same member again succeeds but makes no second link, as the count shows.
  EXPECT_EQ(recipients.Hr(u"Add", {_variant_t(member.get())}), S_OK);
  EXPECT_EQ(recipients.Hr(u"Add", {_variant_t(member.get())}), S_OK);
  EXPECT_EQ(recipients.Obj(u"GetEnumerator").Long(u"Count"), 1) << "one link";
  Dsp role = manager.Obj(u"CurrentTheme").Obj(u"CurrentRole");
  // A role is an object too, but not one the list takes as a recipient.
  EXPECT_EQ(recipients.Hr(u"Add", {_variant_t(role.get())}), E_POINTER);
  // Removing an ID that is not in the list is no error.
  EXPECT_EQ(recipients.Hr(u"Remove", {_variant_t(999999L), _variant_t(short{0})}), S_OK);
  EXPECT_EQ(recipients.Hr(u"New"), E_NOTIMPL);
}

TEST_F(ObjectModel, AMessageJoinsItsSmsNumbersOnUpdate) {
  NewTheme();
  Dsp article = NewArticle(u"SMS", queryVOX);
  Dsp message = View<IVyxMessage>(article, IID_IVyxMessage);
  Dsp recipients = message.Obj(u"SMSRecipients");
  EXPECT_EQ(recipients.Long(u"ParentID"), article.Long(u"ID"));
  for (const char16_t* mobile : {u"+49 30 1234567", u"+44 20 79460958"}) {
    Dsp member = NewArticle(u"Recipient", queryContacts);
    member.Put(u"Value", mobile, {_variant_t(9L)});
    EXPECT_EQ(member.Hr(u"Update"), S_OK);
    EXPECT_EQ(recipients.Hr(u"Add", {_variant_t(member.get())}), S_OK);
  }
  // A recipient without a number must not leave an empty piece in the joined text, which would
  // raise the count below to 4.
  Dsp noNumber = NewArticle(u"No number", queryContacts);
  EXPECT_EQ(recipients.Hr(u"Add", {_variant_t(noNumber.get())}), S_OK);
  message.Put(u"Handies", u"+1 555 0100");
  // Before Update, Handies gives back just the typed text, without the members' numbers.
  EXPECT_EQ(message.Text(u"Handies"), u"+1 555 0100");
  EXPECT_EQ(message.Hr(u"Update"), S_OK);
  const std::u16string joined = article.Text(u"Value", {_variant_t(9L)});
  // Pieces are separators plus one: "a;b;c" has two semicolons and counts 1 + 2 = 3. Empty text
  // has to count as 0.
  size_t pieces = joined.empty() ? 0 : 1;
  for (char16_t c : joined) pieces += c == u';';
  EXPECT_EQ(pieces, 3u) << "two members' numbers and the typed-in ones: " << kel::Utf16ToUtf8(joined);
  EXPECT_NE(joined.find(u"555"), std::u16string::npos);
}

// A web page for LoadTitle: one answer per request, by path.
kel::test::LoopbackHttpServer TitlePages() {
  return kel::test::LoopbackHttpServer([](const kel::test::HttpRequest& request, kel::test::LoopbackServer::Connection& c) {
    using Server = kel::test::LoopbackHttpServer;
    // The title tests the clean-up: the entity becomes é, the outer white space goes, and the tab
    // and line break inside vanish with no space in their place, giving "CaféMenu". Every other
    // path answers as a PDF whose body also holds a title tag, so the content type has to decide.
    if (request.target == "/page")
      c.Send(Server::Response(200, "<html><head><title>\r\n\t Caf&eacute;\tMen\nu \r\n</title></head><body/></html>",
                              "Content-Type: text/html; charset=windows-1252\r\n"));
    else
      c.Send(Server::Response(200, "%PDF-1.4 <title>Not a page</title>", "Content-Type: application/pdf\r\n"));
  });
}

TEST_F(ObjectModel, URLTitleComesOnlyFromWebPages) {
  NewTheme();
  kel::test::LoopbackHttpServer pages = TitlePages();
  struct Case {
    std::string url;
    const char16_t* title;
  } cases[] = {
      {pages.Url("/page"), u"Caf\u00e9Menu"},
      {pages.Url("/file.pdf"), u"Unchanged"},
      {"file:///etc/hostname", u"Unchanged"},
  };
  for (const Case& c : cases) {
    // A fresh article for each case, so a title left by an earlier pass cannot pass for this one's
    // result.
    Dsp article = NewArticle(u"Unchanged", queryUrls);
    Dsp url = View<IVyxURL>(article, IID_IVyxURL);
    ASSERT_TRUE(url);
    url.Put(u"URL", kel::Utf8ToUtf16(c.url).c_str());
    // LoadTitle reports success even when it takes no title, so only the article's Title tells the
    // cases apart.
    EXPECT_EQ(url.Hr(u"LoadTitle"), S_OK) << c.url;
    EXPECT_EQ(article.Text(u"Title"), c.title) << c.url;
  }
}

}  // namespace
