// The views the client opens by their ids, over a theme with an article of every kind:
// each id makes its view with the rows of its kind and the title of its command
// string, mini forms take their full form's title; the lists' columns of each kind.
#include <gtest/gtest.h>

#include <QTest>

#include "client/ViewFactory.h"
#include "client/views/ItemListViews.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "tests/client/ClientViewsFixture.h"

namespace {

using namespace QelDataMan;
using TitleSet = std::set<std::u16string>;

class ClientViewsTest : public kel::test::ClientViewsFixture {};

// The title of a view id: the command string's text after its line feed.
std::u16string TitleOf(UINT viewId) {
  const CString text = CStringResource(static_cast<int>(ViewIds::GetViewTitleCmdID(viewId)));
  const int lf = text.Find(u'\n');
  return lf < 0 ? std::u16string() : text.Mid(lf + 1).Str();
}

TEST_F(ClientViewsTest, EveryViewIdOpensItsViewWithTheRowsOfItsKind) {
  const Articles a = OpenFixtureTheme();
  struct Case {
    UINT view;
    const char* why;
    std::function<void(MPageParms&)> page;
    TitleSet rows;           // exactly these rows
    TitleSet mustHave = {};  // or at least these, and none of mustNot
    TitleSet mustNot = {};
  };
  const TitleSet nonContacts = {u"Note", u"Topic", u"Call back", u"Meeting", u"Report", u"Hello", u"Plans"};
  auto inFolder = [&](MPageParms& p) { p[u"FldId"] = a.folder; };
  const Case cases[] = {
      {33201, "events", nullptr, {u"Meeting"}},
      {33226, "events of a search folder", nullptr, {u"Meeting"}},
      {33301, "events, mini", nullptr, {u"Meeting"}},
      {33203, "e-mails", nullptr, {u"Hello"}},
      {33303, "e-mails, mini", nullptr, {u"Hello"}},
      {33205, "documents", nullptr, {u"Report"}},
      {33305, "documents, mini", nullptr, {u"Report"}},
      {33206, "comments: hidden and expired ones are not listed", nullptr, {u"Note", u"Topic"}},
      {33306, "comments, mini", nullptr, {u"Note", u"Topic"}},
      {33208, "discussion topics", nullptr, {u"Topic"}},
      {33308, "discussion topics, mini", nullptr, {u"Topic"}},
      {33224, "hidden items (the theme's own hidden folders too)", nullptr, {}, {u"Hidden note"}, {u"Note", u"Old note"}},
      {33223, "expired items", nullptr, {}, {u"Old note"}, {u"Note", u"Hidden note"}},
      {33200, "tasks", nullptr, {u"Call back"}},
      {33300, "tasks, mini", nullptr, {u"Call back"}},
      {33207, "folders", nullptr, {}, {u"Plans"}, {u"Note", u"Meeting"}},
      {33307, "folders, mini", nullptr, {}, {u"Plans"}, {u"Note", u"Meeting"}},
      {33204, "contacts", nullptr, {}, {u"Ada Lovelace"}, nonContacts},
      {33002, "contacts from the bar", nullptr, {}, {u"Ada Lovelace"}, nonContacts},
      {33304, "contacts, mini", nullptr, {}, {u"Ada Lovelace"}, nonContacts},
      {33227, "inactive members: no contact", nullptr, {}, {}, {u"Ada Lovelace"}},
      {33210, "folder contents", inFolder, {u"Note"}},
      {32783, "folder contents, mini", inFolder, {u"Note"}},
      {33409, "mini of the marked items: none is marked", nullptr, {}},
      {33228, "the articles of a category", [&](MPageParms& p) { p[u"ArtId"] = a.category; }, {u"Note"}},
      {33228, "what the query finds for a category",
       [&](MPageParms& p) {
         p[u"ArtId"] = a.category;
         p[u"CatTypeView"] = 1L;
       },
       {u"Note"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.view) + " " + c.why);
    MPageParms page(c.view);
    if (c.page) c.page(page);
    MBaseListWnd* list = Open(page);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetViewID(), c.view);
    const TitleSet rows = Titles(*list);
    if (!c.rows.empty() || (c.mustHave.empty() && c.mustNot.empty())) EXPECT_EQ(rows, c.rows);
    for (const std::u16string& t : c.mustHave) EXPECT_TRUE(rows.count(t)) << CString(t.c_str()).ToUtf8();
    for (const std::u16string& t : c.mustNot) EXPECT_FALSE(rows.count(t)) << CString(t.c_str()).ToUtf8();
    if (c.view == 33228) {
      const std::u16string end = page.GetValueL(u"CatTypeView") == 1 ? u" (Work +)" : u" (Work)";
      EXPECT_EQ(list->GetTitle().Str(), TitleOf(c.view) + end);
    } else if (c.view != 33210 && c.view != 32783 && c.view < 33400) {
      // Folder contents take the folder's title; the special views' titles are the
      // navigation's.
      EXPECT_FALSE(TitleOf(c.view).empty());
      EXPECT_EQ(list->GetTitle().Str(), TitleOf(c.view)) << "a mini form takes its full form's title";
      EXPECT_EQ(Frame().GetMainView().GetViewHost().GetCaption().Str(), TitleOf(c.view));
    }
  }
}

TEST_F(ClientViewsTest, AnIdOutsideTheTableMakesNoViewAndKeepsThePage) {
  OpenFixtureTheme();
  ASSERT_NE(Open(MPageParms(33201)), nullptr);
  for (UINT id : {33052u, 33230u, 12345u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(MakeViewItem(id, man.get()), nullptr);
    EXPECT_FALSE(Frame().GetMainView().OpenPage(MPageParms(id)));
    EXPECT_EQ(Frame().GetMainView().GetCurrentViewPage()->GetViewID(), 33201u) << "the page stays";
  }
}

TEST_F(ClientViewsTest, KindColumnsShowTheArticlesValues) {
  const Articles a = OpenFixtureTheme();
  struct Case {
    UINT view;
    long id;
    const char16_t* column;
    std::u16string text;
  };
  const Case cases[] = {
      {33201, a.event, u"StartDate", CDateTime(kEventStart).FormatWithoutSec().Str()},
      {33201, a.event, u"EndDate", CDateTime(kEventStart + 1.0 / 24).FormatWithoutSec().Str()},
      {33201, a.event, u"Location", u"Room 2"},
      {33203, a.mail, u"Sender", u"bob@example.org"},
      {33204, a.contact, u"Company", u"Engines"},
      {33208, a.topic, u"ItemsNum", u"0/0"},
      {33208, a.topic, u"ItemsNum", u"1/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.column).ToUtf8() + " " + CString(c.text.c_str()).ToUtf8());
    if (c.text == u"1/1") {
      // An unread reply to the topic.
      const long reply = Store(artComment, u"Reply", 0, [](MArticleEx& r) { r.PutValue(propUnread, 1L); });
      MArticleEx topic(man.get());
      man->GetArticles(queryAll)->Read(c.id, topic);
      MArticleEx replyArticle(man.get());
      man->GetArticles(queryAll)->Read(reply, replyArticle);
      topic.GetRelations(queryAll)->GetCollection()->Add(replyArticle);
      SendMessageW(Frame().m_hWnd, 2337, 0, 0);
    }
    MBaseListWnd* list = Open(MPageParms(c.view));
    ASSERT_NE(list, nullptr);
    int column = -1;
    for (int i = 0; i < list->GetColumnCount(); ++i)
      if (list->GetColumn(i)->m_name == c.column) column = i;
    ASSERT_GE(column, 0) << "the view's default layout shows the column";
    const int row = list->FindItemByData(c.id);
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->GetItemValue(row, column).Str(), c.text);
  }
  // An event without a reminder keeps an empty reminder cell; the layout's columns
  // can be taken away without touching the others.
  auto* events = dynamic_cast<CEventsListWnd*>(Open(MPageParms(33201)));
  ASSERT_NE(events, nullptr);
  events->DeleteAllColumns();
  for (const char16_t* name : {u"Img", u"Title", u"Reminder", u"StartDate"}) events->InsertColumn(name);
  events->FillRows();
  const int row = events->FindItemByData(a.event);
  ASSERT_GE(row, 0);
  EXPECT_EQ(events->GetItemValue(row, 2).Str(), u"") << "no reminder";
  EXPECT_EQ(events->GetItemValue(row, 3).Str(), CDateTime(kEventStart).FormatWithoutSec().Str());
}

}  // namespace
