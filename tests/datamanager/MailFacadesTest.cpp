// The e-mail, comment, discussion and URL facades: the checks of the facades, the
// e-mail's fields and attachments, the walks from a comment to its discussion's
// topic, the counts of a discussion (also over relations running in a circle), and
// the page title a URL article takes from a loopback web server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/text/Codec.h"
#include "tests/datamanager/ArticleTestUtil.h"
#include "tests/support/NetTestSupport.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

class MailFacadesTest : public ArticleTestBase {
 protected:
  // ArtID2 attached to (or answering) ArtID1.
  void Attach(long parent, long child, short type = relReferedBy) const {
    // The parent comes first. A walk to the topic goes from the child back to the parent, while a
    // discussion is counted from the parent down, so swapped arguments would turn both round.
    MArticleBase::CreateRelation(m.get(), parent, child, type, CString());
  }
  // Returns only the ID, so the tests load the article again and see what is stored. The hidden
  // flag is set on the finished article and needs a second update to reach the database.
  long New(long type, const CString& title, short hidden = hdnNon) const {
    MArticleEx art = MakeArticle(type, title);
    if (hidden != hdnNon) {
      art.SetHidden(static_cast<VyxHiddenFlags>(hidden));
      art.Update2(autNoAutoSharing);
    }
    return art.ArtID;
  }
  // Loads the comment afresh for each question, so no value kept from an earlier walk can affect
  // the result.
  long Topic(long commentId) const {
    MArticleEx comment(m.get(), commentId);
    return CComment(&comment).FindDiscTopic();
  }
  bool DiscPart(long commentId) const {
    MArticleEx comment(m.get(), commentId);
    return CComment(&comment).IsDiscPart();
  }
  // Sorted, because the tests compare which articles are listed and not their order.
  static std::vector<long> Ids(MArticleEnum& list) {
    std::vector<long> ids;
    for (const MArticleEx& art : list.GetItems()) ids.push_back(art.ArtID);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The format needs exactly one %d. The ID is cast because %d reads an int, which can be narrower
  // than a long.
  long Rows(const char16_t* format, long id) const { return Count(Fmt(format, static_cast<int>(id))); }
};

// ---- checks -------------------------------------------------------------------------

TEST_F(MailFacadesTest, EachFacadeTakesOnlyItsOwnTypeAndNeedsAnArticle) {
  MArticleEx mail = MakeArticle(artEmail, u"mail");
  MArticleEx comment = MakeArticle(artComment, u"comment");
  MArticleEx url = MakeArticle(artURL, u"url");
  MArticleEx task = MakeArticle(artTask, u"task");
  // Each entry attaches an article to an empty facade, since SetPArt is where the type is checked.
  // An expected error of 0 means that nothing was thrown. The discussion facade takes a task here,
  // so it is not bound to comments.
  struct Case {
    MArticleEx* art;
    std::function<void(MArticleEx*)> attach;
    long error;
  } cases[] = {
      {&mail, [](MArticleEx* a) { CEmail().SetPArt(a); }, 0},
      {&task, [](MArticleEx* a) { CEmail().SetPArt(a); }, 12049},
      {&comment, [](MArticleEx* a) { CComment().SetPArt(a); }, 0},
      {&mail, [](MArticleEx* a) { CComment().SetPArt(a); }, 12049},
      {&url, [](MArticleEx* a) { CURL().SetPArt(a); }, 0},
      {&comment, [](MArticleEx* a) { CURL().SetPArt(a); }, 12049},
      {&task, [](MArticleEx* a) { CDiscuss().SetPArt(a); }, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(DataManErrorOf([&] { cases[i].attach(cases[i].art); }), cases[i].error) << i;

  // Reading, writing and storing methods alike must check the pointer first. A method that skipped
  // the check would use a null article in place of throwing 12000.
  const std::vector<std::function<void()>> ops = {
      [] { CEmail().GetSubject(); },
      [] { CEmail().SetBody(u"b"); },
      [] { CEmail().GetSender(); },
      [] { CEmail().GetReceivedTime(); },
      [] { CEmail().MarkServerSend(); },
      [] { CEmail().Update(); },
      [] { CEmail().GetAttachments(); },
      [] { CComment().IsDiscPart(); },
      [] { CComment().FindDiscTopic(); },
      [] { CComment().GetDiscTopic(); },
      [] { CComment().MarkDiscTopic(); },
      [] { CDiscuss().GetChildren(); },
      [] { CDiscuss().GetUnread(); },
      [] { CDiscuss().GetLastChange(); },
      [] { CURL().GetURL(); },
      [] { CURL().SetURL(u"http://a.test/"); },
      [] { CURL().LoadTitle(); },
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    CString text;
    EXPECT_EQ(DataManErrorOf(ops[i], &text), 12000) << i;
    EXPECT_GE(text.Find(u"The pointer to an article is not initialized"), 0) << i;
  }
}

// ---- e-mail -------------------------------------------------------------------------

TEST_F(MailFacadesTest, EmailFieldsAreStoredByUpdate) {
  MArticleEx mail = MakeArticle(artEmail, u"");
  CEmail email(&mail);
  EXPECT_TRUE(email.GetSender().IsEmpty());
  EXPECT_TRUE(email.GetCC().IsEmpty());
  // A mail without a received time gives -1.0 and not 0, so callers must test for the negative
  // value.
  EXPECT_EQ(email.GetReceivedTime(), -1.0);

  // The quoted word and its blank make 8 characters, so the subject has 308 and is cut to 255. The
  // curly quotes become straight ones on the way.
  email.SetSubject(CString(u"\u201cOffer\u201d ") + CString(std::u16string(300, u'x')));
  email.SetBody(u"Dear \u201cAnn\u201d,\r\nhello");
  email.SetSender(u"ann@acme.test");
  email.SetRecipient(u"bob@acme.test; carl@acme.test");
  email.SetCC(u"dora@acme.test");
  // The half is exact in binary, so the value can be compared for equality after the trip through
  // the database.
  email.SetReceivedTime(46000.5);
  email.Update();

  // A second article loaded by ID, so the values below come from the database and not from the
  // object that was just written.
  MArticleEx again(m.get(), mail.ArtID);
  CEmail reread(&again);
  EXPECT_EQ(reread.GetSubject().GetLength(), 255);
  EXPECT_EQ(reread.GetSubject().Left(8), CString(u"\"Offer\" ")) << "the subject is normalised";
  EXPECT_EQ(reread.GetBody(), CString(u"Dear \u201cAnn\u201d,\r\nhello")) << "the body is not";
  EXPECT_EQ(reread.GetSender(), CString(u"ann@acme.test"));
  EXPECT_EQ(reread.GetRecipient(), CString(u"bob@acme.test; carl@acme.test"));
  EXPECT_EQ(reread.GetCC(), CString(u"dora@acme.test"));
  EXPECT_EQ(reread.GetReceivedTime(), 46000.5);
}

TEST_F(MailFacadesTest, MarkServerSendMarksTheMailSentNow) {
  MArticleEx mail = MakeArticle(artEmail, u"mail");
  EXPECT_FALSE(mail.IsNotAutoSharingUnfiled());
  // The time of the call is not known exactly, so it is enclosed between two readings of the
  // clock.
  const double before = CDateTime();
  // The facade is a temporary, but the changes stay in the article, so the new facades below see
  // them. The later Update stores them.
  CEmail(&mail).MarkServerSend();
  const double after = CDateTime();
  EXPECT_TRUE(mail.IsNotAutoSharingUnfiled());
  EXPECT_EQ(mail.GetArtRef(), CString(u"send"));
  EXPECT_GE(CEmail(&mail).GetReceivedTime(), before);
  EXPECT_LE(CEmail(&mail).GetReceivedTime(), after);
  CEmail(&mail).Update();
  MArticleEx again(m.get(), mail.ArtID);
  EXPECT_TRUE(again.IsNotAutoSharingUnfiled());
}

TEST_F(MailFacadesTest, UpdateWritesNoEmptyDocumentRecord) {
  MArticleEx mail(m.get());
  mail.ArtType = artEmail;
  mail.SetTitleUser(u"mail");
  // The call leaves a record object on the article with nothing filled in. Update must drop it, or
  // the mail would get a row in DocInfo without content.
  ASSERT_NE(mail.GetDocInfo(), nullptr);  // an empty record object, as the editors leave one
  CEmail(&mail).Update();
  ASSERT_GT(mail.ArtID, 0);
  EXPECT_FALSE(mail.IsSetDocInfo());
  EXPECT_EQ(Rows(u"SELECT Count(*) FROM DocInfo WHERE ArtID=%d", mail.ArtID), 0);
}

TEST_F(MailFacadesTest, AttachmentsAreTheVisibleMarkedArticlesAttachedToTheMail) {
  const long mail = New(artEmail, u"mail");
  // Only this document meets all the conditions. The others fail one each: no mark, hidden, a mark
  // of 2, no relation to the mail, or a relation of another type. The comment is attached but
  // carries no mark.
  const long listed = New(artDocument, u"listed");
  const long unmarked = New(artDocument, u"unmarked");
  const long hidden = New(artDocument, u"hidden", hdnHidden);
  const long markedTwo = New(artDocument, u"marked 2");
  const long notAttached = New(artDocument, u"elsewhere");
  const long otherRelation = New(artDocument, u"sub");
  const long comment = New(artComment, u"comment");
  for (long id : {listed, hidden, markedTwo, notAttached, otherRelation}) {
    MArticleEx art(m.get(), id);
    // The value 2 shows that the mark is compared with 1; a test for "not zero" would list this
    // document too.
    art.PutValue(propAttachment, id == markedTwo ? 2L : 1L);
    art.Update2(autNoAutoSharing);
  }
  for (long id : {listed, unmarked, hidden, markedTwo, comment}) Attach(mail, id);
  Attach(mail, otherRelation, relParentOf);

  MArticleEx art(m.get(), mail);
  // The two forms must agree: one fills a list of the caller, the other returns a new list that
  // the caller owns.
  MArticleEnum list;
  CEmail(&art).GetAttachments(list);
  EXPECT_EQ(Ids(list), std::vector<long>{listed});
  MArticleEnumPtr owned = CEmail(&art).GetAttachments();
  EXPECT_EQ(Ids(*owned), std::vector<long>{listed});
}

// ---- comments and their topics ------------------------------------------------------

TEST_F(MailFacadesTest, TopicWalks) {
  // The reply reaches the task in two steps, reply to onTask to task. The walk passes through
  // comments and ends at the first article that is not one.
  const long task = New(artTask, u"task");
  const long onTask = New(artComment, u"on the task");
  const long reply = New(artComment, u"reply");
  Attach(task, onTask);
  Attach(onTask, reply);

  // Has no relations at all, so it has no topic and belongs to no discussion.
  const long alone = New(artComment, u"alone");

  const long top = New(artComment, u"top");
  const long middle = New(artComment, u"middle");
  const long bottom = New(artComment, u"bottom");
  // In a chain made only of comments the uppermost one is the topic. For top itself the topic is
  // 0, yet it is part of a discussion because middle answers it.
  Attach(top, middle);
  Attach(middle, bottom);

  // Attached to a document and answering a comment: the comment is followed.
  const long doc = New(artDocument, u"doc");
  const long both = New(artComment, u"both");
  Attach(doc, both);
  // Of the two parents the comment wins, so the topic is the task and not the document, although
  // the document was attached first.
  Attach(onTask, both);

  // Folders and hidden articles are not topics; older versions are, but a comment on
  // one is not part of a discussion (that asks for a visible article).
  const long folder = New(artFolder, u"folder");
  const long filed = New(artComment, u"filed");
  Attach(folder, filed);
  const long hiddenTask = New(artTask, u"hidden", hdnHidden);
  const long onHidden = New(artComment, u"on hidden");
  Attach(hiddenTask, onHidden);
  const long version = New(artDocument, u"old", hdnVersion);
  const long onVersion = New(artComment, u"on version");
  Attach(version, onVersion);

  // Two comments answering each other.
  const long ping = New(artComment, u"ping");
  const long pong = New(artComment, u"pong");
  // Without a memory of the comments already seen this walk would never end. From ping it goes to
  // pong, finds ping again and stops, so pong is the topic, and the other way round.
  Attach(ping, pong);
  Attach(pong, ping);

  // The topic is 0 when the walk finds none. It is listed apart from part because neither follows
  // from the other: top is part without a topic, onVersion has a topic without being part.
  struct Case {
    long comment;
    long topic;
    bool part;
  } cases[] = {
      {onTask, task, true},   {reply, task, true},      {alone, 0, false},    {bottom, top, true},
      {middle, top, true},    {top, 0, true},           {both, task, true},   {filed, 0, false},
      {onHidden, 0, false},   {onVersion, version, false}, {ping, pong, true}, {pong, ping, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Topic(c.comment), c.topic) << c.comment;
    EXPECT_EQ(DiscPart(c.comment), c.part) << c.comment;
  }

  // A comment flagged as topic is part of a discussion by itself.
  MArticleEx flagged(m.get(), alone);
  // The same comment gave false in the table above, so the flag alone makes the difference; it
  // still has no relations.
  flagged.PutValue(propDiscTopic, 1L);
  flagged.Update2(autNoAutoSharing);
  EXPECT_TRUE(DiscPart(alone));

  // An article that was never stored has no ID from which a walk could start. This is error 12009,
  // unlike the 12000 of a facade without an article.
  MArticleEx unsaved(m.get());
  unsaved.ArtType = artComment;
  EXPECT_EQ(DataManErrorOf([&] { CComment(&unsaved).FindDiscTopic(); }), 12009);
  EXPECT_EQ(DataManErrorOf([&] { CComment(&unsaved).MarkDiscTopic(); }), 12009);
}

TEST_F(MailFacadesTest, GetAndMarkDiscTopic) {
  const long task = New(artTask, u"task");
  const long onTask = New(artComment, u"on the task");
  const long reply = New(artComment, u"reply");
  Attach(task, onTask);
  Attach(onTask, reply);
  const long alone = New(artComment, u"alone");

  MArticleEx replyArt(m.get(), reply);
  CComment comment(&replyArt);
  // Gives a new article object owned by the returned pointer, which is null when there is no
  // topic. The form below fills an object of the caller, returns whether a topic was found and
  // also sets its manager.
  MArticleExPtr topic = comment.GetDiscTopic();
  ASSERT_NE(topic.get(), nullptr);
  EXPECT_EQ(topic->ArtID, task);
  EXPECT_EQ(topic->ArtTitle.Get(), CString(u"task"));
  MArticleBase into;
  EXPECT_TRUE(comment.GetDiscTopic(into));
  EXPECT_EQ(into.ArtID, task);
  EXPECT_EQ(into.GetPMan(), m.get());

  // Called on the reply, but the mark goes to the topic at the end of the walk. Neither the reply
  // nor the comment in between is marked.
  comment.MarkDiscTopic();
  EXPECT_EQ(MArticleEx(m.get(), task).GetValueL(propDiscTopicMark, 0), 1) << "written at once";
  EXPECT_TRUE(MArticleEx(m.get(), task).IsDiscTopic());
  EXPECT_EQ(MArticleEx(m.get(), reply).GetValueL(propDiscTopicMark, 0), 0);
  EXPECT_EQ(MArticleEx(m.get(), onTask).GetValueL(propDiscTopicMark, 0), 0);

  MArticleEx aloneArt(m.get(), alone);
  EXPECT_EQ(CComment(&aloneArt).GetDiscTopic().get(), nullptr);
  CComment(&aloneArt).MarkDiscTopic();
  // The one row belongs to the task marked above. A second row would mean that the call for the
  // lone comment had written something.
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM ArtPropertyValue WHERE PropID=%d", 0x10015)), 1)
      << "nothing is marked for a comment without a topic";
}

// ---- discussions --------------------------------------------------------------------

TEST_F(MailFacadesTest, DiscussionCountsTheArticleAndWhatHangsOffIt) {
  const long task = New(artTask, u"task");
  {
    MArticleEx art(m.get(), task);
    CDiscuss alone(&art);
    EXPECT_EQ(alone.GetChildren(), TrackingRows(task, entArticle)) << "the article's own change rows";
    EXPECT_EQ(alone.GetUnread(), 0);
  }
  {
    // A second change row of the article counts as well.
    MArticleEx art(m.get(), task);
    // Adds a second change row for the same article. GetChildren then gives 2, so it counts change
    // rows and not articles.
    art.SetModInfo(modifyRead, true);
    ASSERT_EQ(TrackingRows(task, entArticle), 2);
    EXPECT_EQ(CDiscuss(&art).GetChildren(), 2);
  }

  // The two comments and the message count, whether they hang directly or deeper and by either
  // relation type. The document and the hidden comment do not.
  const long c1 = New(artComment, u"c1");
  const long c2 = New(artComment, u"c2");
  const long vox = New(artVOX, u"message");
  const long doc = New(artDocument, u"doc");
  const long hiddenComment = New(artComment, u"hidden", hdnHidden);
  Attach(task, c1);
  Attach(c1, c2);
  Attach(task, vox, relParentOf);
  Attach(task, doc);
  Attach(task, hiddenComment);
  // One article on each relation type is unread, so the count of 2 shows that both are followed
  // for unread articles as well.
  for (long id : {c1, vox}) {
    MArticleEx art(m.get(), id);
    art.PutValue(propUnread, 1L);
    art.Update2(autNoAutoSharing);
  }
  // Written straight into the table to give c2 a later change than the others. As c2 hangs two
  // levels down, the result also shows that the whole tree is searched for the latest change.
  Sql(Fmt(u"UPDATE ModInfo SET ModUpdate=50000.25 WHERE ModEntType=1 AND ModEntID=%d", static_cast<int>(c2)));
  // The sum below needs exactly one row for each of these: 2 rows of the task plus 3 make 5.
  for (long id : {c1, c2, vox}) ASSERT_EQ(TrackingRows(id, entArticle), 1);

  MArticleEx art(m.get(), task);
  CDiscuss discussion(&art);
  EXPECT_EQ(discussion.GetChildren(), 2 + 3);
  EXPECT_EQ(discussion.GetUnread(), 2);
  EXPECT_DOUBLE_EQ(discussion.GetLastChange(), 50000.25);

  // The values are kept by the facade and its copies; a fresh facade reads again.
  const long c3 = New(artComment, u"c3");
  Attach(c2, c3);
  // The first call stored the count, so c3 is not seen. Code that needs a current number after a
  // change must make a new facade.
  EXPECT_EQ(discussion.GetChildren(), 5);
  CDiscuss copy(discussion);
  EXPECT_EQ(copy.GetChildren(), 5);
  CDiscuss assigned;
  assigned = discussion;
  EXPECT_EQ(assigned.GetChildren(), 5);
  EXPECT_EQ(assigned.GetUnread(), 2);
  // Reads again and finds the row of c3, two levels below c1: 5 + 1 = 6.
  EXPECT_EQ(CDiscuss(&art).GetChildren(), 6);
}

TEST_F(MailFacadesTest, DiscussionEndsOnRelationsInACircle) {
  const long a = New(artComment, u"a");
  const long b = New(artComment, u"b");
  const long c = New(artComment, u"c");
  Attach(a, b);
  Attach(b, c);
  Attach(c, a);
  // Besides the circle a, b, c this gives b a second parent. Each article must count once, so the
  // three change rows give 3, though a and b are reached more than once.
  Attach(c, b);
  MArticleEx art(m.get(), a);
  EXPECT_EQ(CDiscuss(&art).GetChildren(), 3);
}

// ---- URL ----------------------------------------------------------------------------

TEST_F(MailFacadesTest, UrlIsKeptToItsFirst255Characters) {
  MArticleEx art = MakeArticle(artURL, u"link");
  // The prefix has 20 characters, so with 280 more the length is 300 and 45 are cut off.
  const CString longUrl = CString(u"http://example.test/") + CString(std::u16string(280, u'p'));
  ASSERT_EQ(longUrl.GetLength(), 300);
  CURL(&art).SetURL(longUrl);
  // The cut is made when the URL is set, not when it is stored, so the facade and the database
  // agree.
  EXPECT_EQ(CURL(&art).GetURL(), longUrl.Left(255));
  art.Update2(autNoAutoSharing);
  MArticleEx again(m.get(), art.ArtID);
  EXPECT_EQ(CURL(&again).GetURL(), longUrl.Left(255));
}

TEST_F(MailFacadesTest, LoadTitleTakesTheTitleOfAnHtmlPage) {
  // In the first case the tag is in capitals, runs of blanks and line breaks become one blank, the
  // ends are trimmed and the entity is decoded. The bytes E9 and 80 become é and €, as in
  // Windows-1252, although the header names utf-8. In the last case the 10 characters before the
  // 5200 dashes already put the title beyond 5120 bytes.
  struct Case {
    const char* name;
    std::string contentType;
    std::string body;
    const char16_t* title;  // null: the article keeps its title
  } cases[] = {
      {"blanks, line break and tab", "text/html; charset=utf-8",
       "<html>\r\n<head>\r\n<TITLE>  Kelmir\r\n Home &amp; Caf\xe9 \x80\t</TITLE></head><body>x</body></html>",
       u"Kelmir Home & Caf\u00e9 \u20ac"},
      {"plain text", "text/plain", "<html><head><title>Plain</title></head></html>", nullptr},
      {"no title", "text/html", "<html><head></head><body>x</body></html>", nullptr},
      {"blank title", "text/html", "<html><head><title> \r\n\t</title></head></html>", nullptr},
      {"title beyond the first 5120 bytes", "text/html",
       "<html><!--" + std::string(5200, '-') + "--><head><title>Late</title></head></html>", nullptr},
  };
  for (const Case& c : cases) {
    // A new server for each case, so the count of requests below starts at 0. It answers any path
    // with the page of this case.
    LoopbackHttpServer server([&](const HttpRequest&, LoopbackServer::Connection& conn) {
      conn.Send(LoopbackHttpServer::Response(200, c.body, "Content-Type: " + c.contentType + "\r\n"));
    });
    MArticleEx art = MakeArticle(artURL, u"before");
    CURL url(&art);
    url.SetURL(CString(kel::Utf8ToUtf16(server.Url("/page"))));
    art.Update2(autNoAutoSharing);
    url.LoadTitle();
    // Must stop the test when it fails, because the next line reads the first request. The count
    // of 1 also shows that the page is fetched once, with no second try.
    ASSERT_EQ(server.Requests().size(), 1u) << c.name;
    EXPECT_EQ(server.Requests()[0].target, "/page") << c.name;
    const CString expected = c.title ? CString(c.title) : CString(u"before");
    EXPECT_EQ(art.ArtTitle.Get(), expected) << c.name;
    // The title is read from the database without an Update2 after LoadTitle, so LoadTitle stores
    // it by itself.
    EXPECT_EQ(MArticleEx(m.get(), art.ArtID).ArtTitle.Get(), expected) << c.name << ": stored at once";
  }
}

TEST_F(MailFacadesTest, LoadTitleWithoutAServerChangesNothing) {
  std::string url;
  {
    // Lends a port number and is gone at the end of the block, so nothing of this test listens
    // there when LoadTitle connects.
    LoopbackServer gone([](LoopbackServer::Connection&) {});
    url = "http://127.0.0.1:" + std::to_string(gone.Port()) + "/";
  }
  MArticleEx art = MakeArticle(artURL, u"before");
  CURL(&art).SetURL(CString(kel::Utf8ToUtf16(url)));
  art.Update2(autNoAutoSharing);
  // A failed connection must not throw: the article keeps its title both in memory and in the
  // database.
  CURL(&art).LoadTitle();
  EXPECT_EQ(art.ArtTitle.Get(), CString(u"before"));
  EXPECT_EQ(MArticleEx(m.get(), art.ArtID).ArtTitle.Get(), CString(u"before"));
}

}  // namespace
}  // namespace kel::test
