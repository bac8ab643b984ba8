// The views the client opens by their ids, over a theme with an article of every kind:
// each id makes its view with the rows of its kind and the title of its command
// string, mini forms take their full form's title; the lists' columns of each kind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>

#include "client/EventPage.h"
#include "client/FloatPageWnd.h"
#include "client/ViewFactory.h"
#include "client/views/CalendarView.h"
#include "client/views/ItemListViews.h"
#include "client/views/MainContextTree.h"
#include "tests/support/RecordingMenuService.h"
#include "platform/qtui/Presenter.h"
#include "kelmirshare/controls/calendar/CalendarWeekList.h"
#include "kelmirshare/controls/calendar/CalendarList.h"
#include "platform/time/Clock.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/interchange/VCard.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "kelmirshare/services/ShareTool.h"
#include "kelmirshare/interchange/Skype.h"
#include "platform/paths/Folders.h"
#include "kelmirshare/controls/progress/ProgressBar.h"
#include "tests/client/ArticleWndInput.h"
#include "tests/client/ClientLogCapture.h"
#include "tests/client/ClientViewsFixture.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "platform/win/Menu.h"
#include "tests/client/ListRowMenu.h"
#include "platform/paths/PathText.h"
#include "platform/win/PropSheet.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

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
      {34014, "the discussion page of a topic", [&](MPageParms& p) { p[u"ArtId"] = a.topic; }, {u"Topic"}},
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
    if (!c.rows.empty() || (c.mustHave.empty() && c.mustNot.empty())) {
      EXPECT_EQ(rows, c.rows);
    }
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

// A view chosen from the frame's View menu is titled as its menu item names it (the
// item views' titles are plural, as the items are).
TEST_F(ClientViewsTest, TheViewsOfTheViewMenuAreTitledAsItsItemsNameThem) {
  HMENU menu = ::LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(128));
  ASSERT_NE(menu, nullptr);
  int checked = 0;
  std::function<void(HMENU)> walk = [&](HMENU popup) {
    for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
      if (HMENU sub = ::GetSubMenu(popup, i)) {
        walk(sub);
        continue;
      }
      const UINT id = ::GetMenuItemID(popup, i);
      if (id < 33200 || id > 33299) continue;
      WCHAR text[128] = {};
      ::GetMenuStringW(popup, i, text, 128, MF_BYPOSITION);
      std::u16string item;
      for (const char16_t* c = text; *c && *c != u'\t'; ++c)
        if (*c != u'&') item += *c;
      SCOPED_TRACE(id);
      EXPECT_EQ(CString(TitleOf(id).c_str()).MakeLower(), CString(item.c_str()).MakeLower());
      ++checked;
    }
  };
  walk(menu);
  ::DestroyMenu(menu);
  EXPECT_GE(checked, 10) << "the item views of the View menu";
}

// Every id of the factory's table makes its view in the frame, titled, and the lists
// among them show rows of the fixture theme (or say why they have none).
TEST_F(ClientViewsTest, EveryIdOfTheTableMakesItsView) {
  const Articles a = OpenFixtureTheme();
  // A document whose last sync failed: the sync problems' list is not empty (an empty
  // one goes back to the theme top page).
  const long failed = Store(artDocument, u"Failed", 0, [](MArticleEx& d) { d.PutValue(0x10019L, CString(u"refused")); });
  std::vector<UINT> ids = {32782, 33210, 34351, 32783, 33000, 33001, 33002, 33204, 33227, 33005, 33049, 33099, 33209, 33309,
                           33112, 33198, 33199, 33200, 33201, 33226, 33202, 33203, 33205, 33206, 33207, 33208,
                           33220, 33222, 33221, 33223, 33224, 33225, 33228, 33229, 33320, 33322, 33321,
                           33600, 34014, 34240, 34288};
  for (UINT id = 33212; id <= 33217; ++id) ids.push_back(id);
  for (UINT id = 33300; id <= 33308; ++id) ids.push_back(id);
  for (UINT id = 33400; id <= 33499; ++id) ids.push_back(id);
  // The views that list what the fixture theme holds.
  const std::map<UINT, long> rowOf = {
      {33210, a.note},   {32783, a.note},     {33200, a.task},  {33201, a.event},   {33203, a.mail},
      {33205, a.document}, {33206, a.note}, {33208, a.topic}, {33202, a.url},     {33204, a.contact},
      {33224, a.hidden}, {33223, a.expired}, {33225, a.task},   {33199, a.note},    {33198, a.task},
      {34014, a.topic},  {33228, a.note},    {33300, a.task},   {33301, a.event},   {33302, a.url},
      {33303, a.mail},   {33305, a.document}, {33306, a.note},  {34351, a.note},    {32782, a.note},
      {33005, failed}};
  for (UINT id : ids) {
    SCOPED_TRACE(id);
    MPageParms page(id);
    if (id == 33210 || id == 32783) page[u"FldId"] = a.folder;
    if (id == 34014 || id == 33228) page[u"ArtId"] = id == 34014 ? a.topic : a.category;
    if (id == 33198) page[u"FindXML"] = u"<KelmirFind><Articles><Type>Task</Type></Articles></KelmirFind>";
    if (id == 34351 || id == 32782) page[u"text"] = u"Note";
    std::unique_ptr<IViewContainerItem> view = MakeViewItem(id, man.get());
    ASSERT_NE(view, nullptr) << "no view";
    view.reset();
    ASSERT_TRUE(Frame().GetMainView().OpenPage(page));
    Pump();
    IViewContainerItem* shown = Frame().GetMainView().GetCurrentViewPage();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetViewID(), id);
    // The theme top page's forms of the special selections take their titles; ids
    // beyond the selections have no title of their own.
    const bool titled = id < 33400 || id > 33499 || (id <= 33412 && id != 33406) || id >= 33498;
    if (titled) {
      EXPECT_FALSE(shown->GetTitle().IsEmpty()) << "every view has a title";
    }
    auto* list = dynamic_cast<MBaseListWnd*>(shown);
    if (!list) continue;
    while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    const auto expected = rowOf.find(id);
    if (expected != rowOf.end() && id != 34351 && id != 32782) {
      EXPECT_GE(list->FindItemByData(expected->second), 0) << "the fixture's article is listed";
    }
    if (list->GetItemCount() == 0) {
      EXPECT_FALSE(list->GetEmptyText().IsEmpty()) << "an empty list says so";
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

// View > Item Views as the menu bar opens it: each item's command is the id of the
// view its text names, and choosing it shows that view with the article of its kind.
TEST_F(ClientViewsTest, EachItemOfTheItemViewsMenuOpensTheViewItNames) {
  const Articles a = OpenFixtureTheme();
  const struct Case {
    const char16_t* text;
    UINT view;
    long row;  // 0: the fixture has no article of the kind
  } cases[] = {
      {u"Tasks", 33200, a.task},         {u"Events", 33201, a.event},
      {u"Contacts", 33204, a.contact},   {u"Documents", 33205, a.document},
      {u"E-mails", 33203, a.mail},       {u"Web Links", 33202, a.url},
      {u"Comments", 33206, a.note},      {u"Discussions", 33208, a.topic},
      {u"Folders", 33207, a.folder},     {u"Internal Messages", 33209, 0},
      {u"Business Cases", 33221, 0},     {u"Business Tickets", 33222, 0},
      {u"Hidden Items", 33224, a.hidden}, {u"Expired Items", 33223, a.expired},
  };
  // The menu bar's View button, pressed with the mouse; the menu service answers.
  const HWND bar = GetDlgItem(Frame().GetReBar(), 0xE802);
  RECT button{};
  ASSERT_TRUE(SendMessageW(bar, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&button)));
  QWidget* widget = kel::qtui::WidgetOf(bar);
  ASSERT_NE(widget, nullptr);
  widget->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
  auto openViewMenu = [&](UINT answer) {
    kel::test::RecordingMenuService menus;
    menus.Answer(answer);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier,
                      QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    Pump();
    return menus.shown;
  };
  const auto shown = openViewMenu(0);
  ASSERT_EQ(shown.size(), 1u);
  const auto popup = std::find_if(shown[0].items.begin(), shown[0].items.end(),
                                  [](const kel::ui::MenuItemSnapshot& i) { return i.text == u"&Item Views"; });
  ASSERT_NE(popup, shown[0].items.end());
  std::set<UINT> seen;
  for (const kel::ui::MenuItemSnapshot& item : popup->submenu) {
    if (item.separator) continue;
    std::u16string text = item.text;
    text.erase(std::remove(text.begin(), text.end(), u'&'), text.end());
    SCOPED_TRACE(CString(text.c_str()).ToUtf8());
    const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return text == k.text; });
    ASSERT_NE(c, std::end(cases)) << "an item the table knows";
    EXPECT_EQ(item.id, c->view) << "the command is the id of the view its text names";
    seen.insert(c->view);
    // The business views need a theme of the work flow: the frame does not run them
    // in this one.
    if (Frame().UIGetState(static_cast<int>(item.id)) & UPDUI_DISABLED) {
      EXPECT_TRUE(c->view == 33221 || c->view == 33222);
      continue;
    }
    openViewMenu(item.id);
    auto* list = dynamic_cast<MBaseListWnd*>(Frame().GetMainView().GetCurrentViewPage());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetViewID(), c->view);
    while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    if (c->row) {
      EXPECT_GE(RowOf(*list, c->row), 0) << "the article of its kind is listed";
    }
  }
  EXPECT_EQ(seen.size(), std::size(cases)) << "every item view has its item";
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

namespace {

// The calendar page on Wednesday 2026-12-16, noon: the week of the fixture's meeting.
class CalendarViewTest : public kel::test::ClientViewsFixture {
 protected:
  void SetUp() override {
    ClientViewsFixture::SetUp();
    int64_t local = 0;
    kel::OleToSeconds(kMonday + 2 + 0.5, &local);
    kel::SetFixedClock(kel::LocalToUtcSeconds(local) * 1000000);
    CCalendarSimpleWnd::m_LastShowedFrom = CCalendarSimpleWnd::m_LastShowedTo = 0;
    WriteAppLong(u"Views", u"CalendarType", CalendarData::vtWeek);
    WriteAppLong(u"Views", u"CalendarEventsType", CCalendarSimpleWnd::selAll);
  }
  void TearDown() override {
    ClientViewsFixture::TearDown();
    kel::ResetClock();
  }
  static constexpr LONG kMonday = 46370;
};

TEST_F(CalendarViewTest, AWeekOfTheThemesEventsAndADayOpenedByItsDate) {
  const Articles a = OpenFixtureTheme();
  // Two more events of the week, one of them another day.
  Store(artEvent, u"Lunch", 0, [](MArticleEx& e) {
    QelDataMan::CEvent event(&e);
    event.SetStartTime(kMonday + 12.5 / 24);
    event.SetEndTime(kMonday + 13.5 / 24);
  });
  const long review = Store(artEvent, u"Review", 0, [](MArticleEx& e) {
    QelDataMan::CEvent event(&e);
    event.SetStartTime(kMonday + 2 + 15.0 / 24);
    event.SetEndTime(kMonday + 2 + 16.0 / 24);
  });
  ASSERT_TRUE(Frame().GetMainView().OpenPage(MPageParms(34240)));
  auto* calendar = dynamic_cast<CCalendarViewWnd*>(Frame().GetMainView().GetCurrentViewPage());
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(Frame().GetMainView().GetViewHost().GetCaption(), CString(u"Calendar"));
  ASSERT_EQ(calendar->GetViewType(), CalendarData::vtWeek);
  std::set<long> shown;
  for (const auto& e : calendar->GetDayList().GetData().m_events) shown.insert(e.GetID());
  EXPECT_TRUE(shown.count(a.event) && shown.count(review)) << "the week's events";
  ::SetWindowPos(calendar->m_hWnd, nullptr, 0, 0, 700, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  kel::test::ExpectMatchesGolden(kel::test::GrabWindow(calendar->GetWeekList().m_hWnd), "client_calendar_week.png");

  // A change to an event reaches the calendar through the refresh hint.
  MArticleEx review2(man.get());
  ASSERT_TRUE(man->GetArticles(queryAll)->Read(review, review2));
  review2.SetTitleUser(u"Review moved");
  QelDataMan::CEvent(&review2).SetStartTime(kMonday + 3 + 9.0 / 24);
  QelDataMan::CEvent(&review2).SetEndTime(kMonday + 3 + 10.0 / 24);
  review2.Update();
  MRefreshHint changed(MRefreshHint::Changed, review, entArticle);
  SendMessageW(Frame().m_hWnd, 2337, 0, reinterpret_cast<LPARAM>(&changed));
  bool moved = false;
  for (const auto& e : calendar->GetDayList().GetData().m_events)
    if (e.GetID() == review) moved = CalendarData::DayOf(CDateTime(e.GetBegin())) == kMonday + 3;
  EXPECT_TRUE(moved);

  // A click below a day's date selects it; a click on Wednesday's date opens Wednesday.
  CCalendarWeekList& weeks = calendar->GetWeekList();
  // A point on the day's date line: near the top of its box.
  auto dateOf = [&](LONG wanted) {
    for (int y = 0; y < 400; y += 2)
      for (int x = 2; x < 700; x += 8) {
        LONG day = -1, event = -1;
        RECT cell{};
        if (weeks.HitTest(POINT{x, y}, day, event, &cell) && day == wanted) return POINT{x + 20, cell.top + 6};
      }
    return POINT{-1, -1};
  };
  auto click = [&](POINT pt) {
    SendMessageW(weeks.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    SendMessageW(weeks.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    Pump();
  };
  RECT box{};
  LONG day = -1, event = -1;
  const POINT date = dateOf(kMonday + 2);
  ASSERT_GE(date.x, 0);
  ASSERT_TRUE(weeks.HitTest(date, day, event, &box));
  click(POINT{date.x, box.bottom - 3});
  EXPECT_EQ(calendar->GetViewType(), CalendarData::vtWeek) << "the day's body only selects it";
  click(date);
  EXPECT_EQ(calendar->GetViewType(), CalendarData::vtDay);
  EXPECT_EQ(calendar->GetDayList().GetShowedPeriodFrom(), kMonday + 2);
  EXPECT_EQ(calendar->GetDayList().GetShowedPeriodTill(), kMonday + 2);
}

// A double click on a free half hour (day and work-week lists) or on a free place of a
// day's box (week list: the first working hour) opens a new event window for that half
// hour with the keyboard in its subject; its Cancel stores nothing, its Save stores the
// event with those times and the calendar shows it. A double click that names no half
// hour (below the last row) opens nothing.
TEST_F(CalendarViewTest, ADoubleClickOnAFreeTimeOpensANewEventForItsHalfHour) {
  OpenFixtureTheme();
  ASSERT_TRUE(Frame().GetMainView().OpenPage(MPageParms(34240)));
  auto* calendar = dynamic_cast<CCalendarViewWnd*>(Frame().GetMainView().GetCurrentViewPage());
  ASSERT_NE(calendar, nullptr);
  ::SetWindowPos(calendar->m_hWnd, nullptr, 0, 0, 700, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  CFloatWndManager& floats = Frame().GetFloatWnds();
  // A double click at a half hour of a column of the day list.
  auto onDayList = [&](int row, int column) {
    CCalendarList& list = calendar->GetDayList();
    list.SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    RECT header{};
    ::SendMessageW(list.GetHeader(), HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&header));
    RECT cell{LVIR_BOUNDS, column, 0, 0};
    list.SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    const LPARAM at = MAKELPARAM((header.left + header.right) / 2, (cell.top + cell.bottom) / 2);
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    list.SendMessage(WM_LBUTTONUP, 0, at);
    list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  };
  // A double click on the body of a day's box of the week list, clear of its events.
  auto onWeekList = [&](LONG wanted) {
    CCalendarWeekList& weeks = calendar->GetWeekList();
    for (int y = 0; y < 400; y += 2)
      for (int x = 2; x < 700; x += 8) {
        LONG day = -1, event = -1;
        RECT box{};
        if (weeks.HitTest(POINT{x, y}, day, event, &box) && day == wanted) {
          const LPARAM at = MAKELPARAM(x + 20, box.bottom - 3);
          weeks.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
          return;
        }
      }
    ADD_FAILURE() << "no box for the day";
  };
  const double kHour = 1.0 / 24;
  struct Case {
    const char* what;
    CalendarData::ViewType view;
    std::function<void()> doubleClick;
    double start;  // 0: no window
  } cases[] = {
      {"day list, 8:30 of the shown Wednesday", CalendarData::vtDay, [&] { onDayList(17, 1); },
       kMonday + 2 + 8.5 * kHour},
      {"work week, 14:00 of the second day", CalendarData::vtWorkWeek, [&] { onDayList(28, 2); },
       kMonday + 1 + 14 * kHour},
      {"work week, 23:30 of Friday", CalendarData::vtWorkWeek, [&] { onDayList(47, 5); }, kMonday + 4 + 23.5 * kHour},
      {"week list, Thursday's box", CalendarData::vtWeek, [&] { onWeekList(kMonday + 3); }, kMonday + 3 + 8 * kHour},
      {"below the last row", CalendarData::vtDay,
       [&] { ::SendMessageW(calendar->m_hWnd, CalendarData::CLN_NEW_EVENT, kMonday + 2, static_cast<LPARAM>(-1)); }, 0},
  };
  const long events = man->GetArticles(queryEvents)->GetEnumeratorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calendar->SetViewType(c.view);
    Pump();
    c.doubleClick();
    Pump();
    if (c.start == 0) {
      EXPECT_TRUE(floats.Windows().empty());
      continue;
    }
    ASSERT_EQ(floats.Windows().size(), 1u) << "one new event window";
    auto* wnd = dynamic_cast<CFloatEventWnd*>(floats.Windows().front().get());
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(wnd->GetArticleId(), 0) << "a new event, not stored";
    EXPECT_NEAR(wnd->GetPage().Times().GetStartDate(), c.start, 1e-6) << CDateTime(wnd->GetPage().Times().GetStartDate()).FormatWithoutSec().ToUtf8();
    EXPECT_NEAR(wnd->GetPage().Times().GetEndDate(), c.start + kHour / 2, 1e-6) << "half an hour";
    EXPECT_EQ(::GetFocus(), wnd->GetTitleEdit()) << "the keyboard is in the subject";
    HWND cancel = kel::test::FindControl(wnd->m_hWnd, IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    ::SendMessageW(cancel, BM_CLICK, 0, 0);
    ASSERT_TRUE(kel::test::PumpUntil([&] { return floats.Windows().empty(); }, 5000)) << "Cancel closes the window";
    EXPECT_EQ(man->GetArticles(queryEvents)->GetEnumeratorCount(), events) << "and stores nothing";
    EXPECT_TRUE(boxes.Boxes().empty()) << "without a question";
  }

  // Saved, the new event is stored with the slot's times and the calendar shows it.
  calendar->SetViewType(CalendarData::vtDay);
  Pump();
  const LONG day = calendar->GetDayList().GetShowedPeriodFrom();
  onDayList(28, 1);
  Pump();
  ASSERT_EQ(floats.Windows().size(), 1u);
  CFloatWndBase& wnd = *floats.Windows().front();
  kel::test::TypeIntoField(wnd.GetTitleEdit(), "Dentist");
  Pump();
  kel::test::ClickSave(wnd);
  ASSERT_TRUE(kel::test::PumpUntil([&] { return floats.Windows().empty(); }, 5000)) << "saving closes the window";
  ASSERT_EQ(man->GetArticles(queryEvents)->GetEnumeratorCount(), events + 1);
  long stored = 0;
  for (MArticleEnumPtr all = man->GetArticles(queryEvents)->GetEnumerator(); all->MoveNext();)
    if (all->GetCurrent()->GetTitleUser() == CString(u"Dentist")) stored = all->GetCurrent()->GetID();
  ASSERT_GT(stored, 0);
  MArticleEx dentist(man.get(), stored);
  EXPECT_NEAR(QelDataMan::CEvent(&dentist).GetStartTime(), day + 14 * kHour, 1e-6);
  EXPECT_NEAR(QelDataMan::CEvent(&dentist).GetEndTime(), day + 14.5 * kHour, 1e-6);
  bool shown = false;
  for (const auto& e : calendar->GetDayList().GetData().m_events) shown = shown || e.GetID() == stored;
  EXPECT_TRUE(shown) << "the calendar shows the stored event";
}

TEST_F(ClientViewsTest, TheContactsListLooksAsAUserSeesIt) {
  OpenFixtureTheme();
  Store(artContact, u"Grace Hopper", 0, [](MArticleEx& c) {
    CContact(&c).SetValue(4, u"Navy");
    CContact(&c).SetValue(5, u"grace@example.org");
  });
  MBaseListWnd* list = Open(MPageParms(33204));
  ASSERT_NE(list, nullptr);
  ::SetWindowPos(list->m_hWnd, nullptr, 0, 0, 640, 160, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  kel::test::ExpectMatchesGolden(kel::test::GrabWindow(list->m_hWnd), "client_contacts_list.png");
}

}  // namespace

namespace {

TEST_F(ClientViewsTest, TheContextPaneShowsWhereTheChosenArticleStandsAndOffersItsCommands) {
  const Articles a = OpenFixtureTheme();
  MBaseListWnd* list = Open(FolderPage(a.folder));
  ASSERT_NE(list, nullptr);
  CMainContextTree* tree = Frame().GetMainView().GetContextTree();
  ASSERT_NE(tree, nullptr);
  list->SelectSingleItem(list->FindItemByData(a.note));
  list->SendOnListboxSelChange();
  Pump();
  EXPECT_EQ(tree->GetShownID(), a.note);
  tree->FillTree();
  HTREEITEM folderNode = tree->SearchItemByData(a.folder, false);
  HTREEITEM noteNode = tree->SearchItemByData(a.note, false);
  ASSERT_TRUE(folderNode) << "the note's folder above it";
  ASSERT_TRUE(noteNode);
  EXPECT_EQ(tree->GetParentItem(noteNode), folderNode);
  // An entry chosen in the pane is shown (the note in its window), half a second
  // later.
  const auto& windows = Frame().GetFloatWnds().Windows();
  tree->SelectItem(nullptr);
  tree->SelectItem(noteNode);
  ASSERT_TRUE(kel::test::PumpUntil([&] { return windows.size() == 1; }, 10000)) << "the chosen note is shown";
  // The article's menu: a new comment about it opens a comment window.
  kel::test::RecordingMenuService menus;
  menus.Answer(32810);
  SetFocus(tree->m_hWnd);
  SendMessageW(tree->m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree->m_hWnd), MAKELPARAM(-1, -1));
  ASSERT_EQ(menus.shown.size(), 1u);
  EXPECT_NE(kel::test::FindItem(menus.shown[0].items, 32835), nullptr);
  EXPECT_EQ(kel::test::FindItem(menus.shown[0].items, 34126), nullptr) << "history only for documents";
  Pump();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows.back()->GetKind(), 2);
}

TEST_F(ClientViewsTest, TheDiscussionMessageOpensTheDiscussionPage) {
  const Articles a = OpenFixtureTheme();
  SendMessageW(Frame().m_hWnd, 2346, static_cast<WPARAM>(a.topic), 0);
  IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetViewID(), 34014u);
  EXPECT_EQ(view->GetParams().GetValueL(u"ArtId"), a.topic);
}

}  // namespace

namespace {

std::u16string ToU16(int n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The status bar's information pane.
std::u16string StatusText(HWND bar) {
  char16_t text[256] = {};
  SendMessageW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
  return text;
}

TEST_F(ClientViewsTest, TheStatusBarCountsTheRowsAndTheSelectedOnes) {
  OpenFixtureTheme();
  MBaseListWnd* list = Open(MPageParms(33206));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(StatusText(Frame().GetStatusBar()), u"Items: 2");
  list->SelectSingleItem(0);
  list->SendOnListboxSelChange();
  EXPECT_EQ(StatusText(Frame().GetStatusBar()), u"Selected: 1 of 2");
}

// Rows that come while a row is chosen (stored here or brought by a sync, told by a
// hint with the new ids, by one without ids, or by a plain refresh) are counted in the
// text "Selected: x of y" as in the count alone.
TEST_F(ClientViewsTest, TheSelectedCountFollowsTheRowsThatCome) {
  OpenFixtureTheme();
  struct Case {
    const char* name;
    std::function<void(MBaseListWnd&, long id)> tell;
  } cases[] = {
      {"a hint with the new row",
       [](MBaseListWnd& list, long id) {
         MRefreshHint hint(MRefreshHint::Created, std::vector<long>{id}, entArticle, nullptr);
         list.Refresh(&hint);
       }},
      {"a hint without ids",
       [](MBaseListWnd& list, long) {
         MRefreshHint hint(MRefreshHint::Created);
         list.Refresh(&hint);
       }},
      {"a refresh of everything",
       [](MBaseListWnd& list, long) {
         MRefreshHint hint(MRefreshHint::StateChanged);
         list.Refresh(&hint);
       }},
      {"a plain refresh", [](MBaseListWnd& list, long) { list.Refresh(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MBaseListWnd* list = Open(MPageParms(33206));
    ASSERT_NE(list, nullptr);
    const int before = list->GetItemCount();
    list->SelectSingleItem(0);
    list->SendOnListboxSelChange();
    ASSERT_EQ(StatusText(Frame().GetStatusBar()), u"Selected: 1 of " + ToU16(before));
    c.tell(*list, Store(artComment, u"Came later"));
    Pump();
    ASSERT_EQ(list->GetItemCount(), before + 1);
    ASSERT_GT(list->GetSelCount(), 0);
    EXPECT_EQ(StatusText(Frame().GetStatusBar()),
              u"Selected: " + ToU16(list->GetSelCount()) + u" of " + ToU16(before + 1));
  }
}

TEST_F(ClientViewsTest, WithTheCountOnlyWhileFocusedTheListCountsWhenItGetsTheKeyboard) {
  OpenFixtureTheme();
  SharedProgressBar::CProgress::ShowInfo(CString(u"before"));
  MPageParms page(33206);
  page[u"SBInfoOnlyFocused"] = 1L;
  MBaseListWnd* list = Open(page);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(StatusText(Frame().GetStatusBar()), u"")
      << "opening the page clears the information text, and the fill writes no count into it";
  SetFocus(nullptr);
  SetFocus(list->GetListHwnd());
  Pump();
  EXPECT_EQ(StatusText(Frame().GetStatusBar()), u"Items: 2");
}

TEST_F(ClientViewsTest, ANewArticleGetsItsRowWhereTheViewsQueryFindsIt) {
  const Articles a = OpenFixtureTheme();
  MBaseListWnd* list = Open(MPageParms(33206));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetItemCount(), 2);
  const struct {
    long type;
    const char16_t* title;
    bool listed;
  } cases[] = {{artComment, u"Late note", true}, {artTask, u"Late task", false}};
  for (const auto& c : cases) {
    const long id = Store(c.type, c.title);
    MRefreshHint hint(MRefreshHint::Created, std::vector<long>{id}, entArticle, nullptr);
    list->Refresh(&hint);
    EXPECT_EQ(RowOf(*list, id) >= 0, c.listed) << CString(c.title).ToUtf8();
    if (c.listed) {
      EXPECT_TRUE(list->IsItemSelect(RowOf(*list, id))) << "the new row is selected";
    }
  }
  EXPECT_EQ(list->GetItemCount(), 3) << "no refill: the other rows stay";
  EXPECT_GE(RowOf(*list, a.note), 0);
}

TEST_F(ClientViewsTest, TheModifierShowsTheRolesPicture) {
  const Articles a = OpenFixtureTheme();
  {
    MRoleExPtr role = man->GetCurrentTheme()->GetCurrentRole();
    role->SetIcon(3);
    role->Update();
    RoleCache::Clear();
  }
  MBaseListWnd* list = Open(MPageParms(33206));
  ASSERT_NE(list, nullptr);
  int modifier = -1;
  for (int i = 0; i < list->GetColumnCount(); ++i)
    if (list->GetColumn(i)->m_name == u"Modifier") modifier = i;
  ASSERT_GE(modifier, 0);
  const auto* cell = list->GetItemP(RowOf(*list, a.note))->FindCell(modifier);
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(cell->size(), 1u);
  EXPECT_EQ(cell->front().m_image, 3);
  EXPECT_NE(cell->front().m_imageList, 0) << "the faces, not the list's icons";
  RoleCache::Clear();
}

TEST_F(ClientViewsTest, AFolderKeepsItsListsLayoutWhereItsUserMayChangeIt) {
  const Articles a = OpenFixtureTheme();
  auto folderLayout = [&] {
    MArticleEx f(man.get());
    man->GetArticles(queryFolders)->Read(a.folder, f);
    return f.GetValue(70);
  };
  {
    MArticleEx f(man.get());
    man->GetArticles(queryFolders)->Read(a.folder, f);
    f.PutValue(70, u"Img=20,fixed;Title=200;Created=90");
    f.Update();
  }
  MPageParms page = FolderPage(a.folder);
  page[u"PersistColumnsSetting"] = 1L;
  page[u"PersistColumnsFolderID"] = a.folder;
  MBaseListWnd* list = Open(page);
  ASSERT_NE(list, nullptr);
  std::vector<std::u16string> names;
  for (int i = 0; i < list->GetColumnCount(); ++i) names.push_back(list->GetColumn(i)->m_name.Str());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Img", u"Title", u"Created"})) << "the folder's layout";
  // A narrower title column is kept in the folder when the list goes, not in the
  // settings of the view.
  list->SetColumnOrigWidth(1, 150);
  ASSERT_TRUE(Frame().GetMainView().OpenPage(MPageParms(33206)));
  EXPECT_NE(folderLayout().Find(u"Title=150"), -1) << folderLayout().ToUtf8();
  EXPECT_EQ(ReadAppString(u"Views", u"33210", u""), CString());
  // A user who may not change the folder leaves its layout as it is.
  MakeOthersReadOnly(a.folder);
  list = Open(page);
  ASSERT_NE(list, nullptr);
  list->SetColumnOrigWidth(1, 120);
  ASSERT_TRUE(Frame().GetMainView().OpenPage(MPageParms(33206)));
  EXPECT_NE(folderLayout().Find(u"Title=150"), -1) << folderLayout().ToUtf8();
}

}  // namespace

namespace {

TEST_F(ClientViewsTest, AFolderListFollowsTheArticlesFiledIntoAndTakenOutOfItsFolder) {
  const Articles a = OpenFixtureTheme();
  MBaseListWnd* list = Open(FolderPage(a.folder));
  ASSERT_NE(list, nullptr);
  MArticleEx folder(man.get()), mail(man.get());
  man->GetArticles(queryFolders)->Read(a.folder, folder);
  man->GetArticles(queryAll)->Read(a.mail, mail);
  CFolder(&folder).GetArticles(queryAllTypes)->Add(mail);
  SendRefreshHintAddTo(a.folder + 1000, {a.mail});
  EXPECT_LT(list->FindItemByData(a.mail), 0) << "another folder's hint changes nothing";
  SendRefreshHintAddTo(a.folder, {a.mail});
  while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
  }
  EXPECT_GE(list->FindItemByData(a.mail), 0);
  SendRefreshHintRemoveFrom(a.folder, {a.note});
  EXPECT_LT(list->FindItemByData(a.note), 0);
  EXPECT_GE(list->FindItemByData(a.mail), 0);
}

TEST_F(ClientViewsTest, MakingExpiredAndHiddenItemsVisibleAgain) {
  const Articles a = OpenFixtureTheme();
  {
    MArticleEx old(man.get());
    man->GetArticles(queryAll | queryAllHidden)->Read(a.expired, old);
    old.SetExpiry(46000);
    old.Update();
  }
  for (UINT view : {33223u, 33224u}) {
    SCOPED_TRACE(view);
    const long id = view == 33223 ? a.expired : a.hidden;
    MBaseListWnd* list = Open(MPageParms(view));
    ASSERT_NE(list, nullptr);
    const int row = list->FindItemByData(id);
    ASSERT_GE(row, 0);
    list->SelectSingleItem(row);
    SendMessageW(list->m_hWnd, WM_COMMAND, CHiddenItemsListWnd::kMakeVisible, 0);
    EXPECT_LT(list->FindItemByData(id), 0) << "no longer hidden";
    MArticleEx shown(man.get());
    ASSERT_TRUE(man->GetArticles(queryAll)->Read(id, shown));
    EXPECT_EQ(shown.GetHidden(), hdnNon);
    EXPECT_EQ(shown.GetExpiry(), 0.0) << "an expired article loses its expiry";
  }
  MBaseListWnd* comments = Open(MPageParms(33206));
  ASSERT_NE(comments, nullptr);
  EXPECT_GE(comments->FindItemByData(a.hidden), 0);
  EXPECT_GE(comments->FindItemByData(a.expired), 0);
}

// A list fills its rows, is refreshed, and gives way to a search's list, as a user
// sees it: no error is logged on the way (the pump's last message, which finds the
// fill done, is no error).
TEST_F(ClientViewsTest, ListsFilledRefreshedAndSearchedLogNoError) {
  const Articles a = OpenFixtureTheme();
  for (int i = 0; i < 60; ++i) Store(artComment, CString(u"Entry ") + sitoa(i), a.folder);
  kel::test::ClientLogCapture log;
  const auto settle = [&] {
    for (int i = 0; i < 100; ++i) {
      Pump();
      auto* list = dynamic_cast<MBaseListWnd*>(Frame().GetMainView().GetCurrentViewPage());
      if (list && !list->IsFilling() && i > 10) break;
      Sleep(5);
    }
  };
  ASSERT_TRUE(Frame().GetMainView().OpenPage(FolderPage(a.folder)));
  settle();
  auto* list = dynamic_cast<MBaseListWnd*>(Frame().GetMainView().GetCurrentViewPage());
  ASSERT_NE(list, nullptr);
  EXPECT_GE(list->GetItemCount(), 60);
  list->Refresh(static_cast<MRefreshHint*>(nullptr));
  settle();
  MPageParms search(32782);
  search[u"text"] = u"Entry";
  Frame().GetMainView().OpenPage(search);
  settle();
  // A pump message that arrives once the fill is over (a stopped pump's last one) is
  // answered "no more rows" without an error.
  auto* found = dynamic_cast<MBaseListWnd*>(Frame().GetMainView().GetCurrentViewPage());
  ASSERT_NE(found, nullptr);
  ASSERT_FALSE(found->IsFilling());
  EXPECT_EQ(SendMessageW(found->m_hWnd, kMsgListPump, 0, 0), 0);
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find("filling the rows"), std::string::npos) << line;
  }
}

// The contacts list's row menu on one contact, as right-clicked: an SMS to its cell
// number (this local theme sends no messages and says so), a call to its Skype name
// through the desktop's program for callto links, an online meeting (for members
// only: a contact is refused with a message). A contact without a cell number or a
// Skype name, or a desktop without a program for the calls, is not offered them.
TEST_F(ClientViewsTest, TheContactsCommandsReachTheSelectedContact) {
  OpenFixtureTheme();
  const long ann = Store(artContact, u"Ann Caller", 0, [](MArticleEx& c) {
    vCard::CVcard card;
    card.SetPhone(vCard::phoneCell, u"+49 170 5550");
    card.SetIM(vCard::imSkype, u"ann.caller");
    CContact(&c).SetUserVCard(card.GetVal());
  });
  const long bea = Store(artContact, u"Bea Plain");
  // A desktop of its own, whose program for callto links can be taken away.
  const kel::test::PrivateDesktop desktop;
  const std::string apps = kel::DataHomeFolder() + "/applications";
  kel::MakeDirs(apps);
  kel::test::WriteFile(apps + "/caller.desktop", "[Desktop Entry]\nExec=caller %u\n");
  const auto callProgram = [&](bool present) {
    kel::test::WriteFile(apps + "/mimeapps.list", present ? "[Default Applications]\nx-scheme-handler/callto=caller.desktop\n"
                                                          : "[Default Applications]\n");
    Skype::CSkype::LookAgain();
  };
  auto* contacts = dynamic_cast<CContactsListWnd*>(Open(MPageParms(33204)));
  ASSERT_NE(contacts, nullptr);
  kel::test::RecordingLauncher launcher;
  const size_t windows = Frame().GetFloatWnds().Windows().size();
  struct Case {
    const char* what;
    long contact;
    bool callProgram;
    UINT command;
    bool offered;
    std::vector<std::u16string> boxes;  // the messages shown
    std::vector<std::string> opened;    // the links handed to the desktop
  } cases[] = {
      {"SMS to the cell number", ann, true, CContactsListWnd::kSms, true, {CStringResource(VoxDefEvent::kNoMessagesText).Str()}, {}},
      {"a call to the Skype name", ann, true, CContactsListWnd::kSkype, true, {}, {"callto://ann.caller"}},
      {"a meeting with a contact", ann, true, CContactsListWnd::kMeeting, true, {CStringResource(1581).Str()}, {}},
      {"no program for calls", ann, false, CContactsListWnd::kSkype, false, {}, {}},
      {"no cell number", bea, true, CContactsListWnd::kSms, false, {}, {}},
      {"no Skype name", bea, true, CContactsListWnd::kSkype, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    callProgram(c.callProgram);
    boxes.Clear();
    launcher.opened.clear();
    contacts->UnSelectItem(-1);
    kel::test::RecordingMenuService menus;
    if (c.offered) menus.Answer(c.command);
    kel::test::RightClickRow(*contacts, contacts->FindItemByData(c.contact));
    Pump();
    ASSERT_EQ(menus.shown.size(), 1u) << "the row menu";
    const kel::ui::MenuItemSnapshot* item = kel::test::FindItem(menus.shown[0].items, c.command);
    EXPECT_EQ(item != nullptr && !item->grayed, c.offered);
    std::vector<std::u16string> shown;
    for (const auto& box : boxes.Boxes()) shown.push_back(box.text);
    EXPECT_EQ(shown, c.boxes);
    EXPECT_EQ(launcher.opened, c.opened);
    EXPECT_EQ(Frame().GetFloatWnds().Windows().size(), windows) << "no message window in this theme";
  }
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_CONFIG_DIRS");
  unsetenv("XDG_DATA_DIRS");
  std::remove((apps + "/mimeapps.list").c_str());
  std::remove((apps + "/caller.desktop").c_str());
  Skype::CSkype::LookAgain();
}

// The contacts list sorted by name goes one way or the other as the header's menu
// says, and keeps that way when it is filled anew.
TEST_F(ClientViewsTest, TheContactsSortByNameFollowsTheChosenDirection) {
  OpenFixtureTheme();
  Store(artContact, u"Bea Adams");
  Store(artContact, u"Carl Zorn");
  auto* contacts = dynamic_cast<CContactsListWnd*>(Open(MPageParms(33204)));
  ASSERT_NE(contacts, nullptr);
  const auto names = [&] {
    std::vector<std::u16string> order;
    for (int row = 0; row < contacts->GetItemCount(); ++row)
      order.push_back(contacts->GetItemValue(row, contacts->GetTitleColumn()).Str());
    return order;
  };
  const auto before = [&](const std::vector<std::u16string>& order, const char16_t* a, const char16_t* b) {
    const auto pa = std::find(order.begin(), order.end(), a), pb = std::find(order.begin(), order.end(), b);
    return pa != order.end() && pb != order.end() && pa < pb;
  };
  // The header's menu on the name column, right-clicked, chooses the direction.
  kel::test::RecordingMenuService menus;
  for (const bool descending : {false, true, false}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    menus.Answer(descending ? MBaseListWnd::ID_SORT_DESC : MBaseListWnd::ID_SORT_ASC);
    const size_t shown = menus.shown.size();
    kel::test::RightClickHeader(*contacts, contacts->GetTitleColumn());
    Pump();
    ASSERT_EQ(menus.shown.size(), shown + 1) << "the header's menu";
    // The order as chosen, and again once the list is filled anew (a contact
    // changed): the query itself then gives the order.
    for (const bool refilled : {false, true}) {
      SCOPED_TRACE(refilled ? "filled anew" : "as chosen");
      if (refilled) {
        contacts->Refresh(static_cast<MRefreshHint*>(nullptr));
        for (int i = 0; i < 200 && (i < 5 || contacts->IsFilling()); ++i) {
          Pump();
          Sleep(5);
        }
      }
      const std::vector<std::u16string> order = names();
      EXPECT_EQ(before(order, u"Bea Adams", u"Carl Zorn"), !descending);
      EXPECT_EQ(before(order, u"Carl Zorn", u"Bea Adams"), descending);
    }
  }
}

TEST_F(ClientViewsTest, ContactsGoByTheirNamesAndTheMembersViewMakesNoNewItem) {
  OpenFixtureTheme();
  Store(artContact, u"S r");
  Store(artContact, u"P Q R");
  Store(artContact, u"r");
  auto* contacts = dynamic_cast<CContactsListWnd*>(Open(MPageParms(33204)));
  ASSERT_NE(contacts, nullptr);
  std::vector<std::u16string> order;
  for (int row = 0; row < contacts->GetItemCount(); ++row)
    order.push_back(contacts->GetItemValue(row, contacts->GetTitleColumn()).Str());
  const auto at = [&](const std::u16string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
  // Surnames first ("R", "r" and "r" are one), then what stands before them.
  EXPECT_LT(at(u"Ada Lovelace"), at(u"r"));
  EXPECT_LT(at(u"r"), at(u"P Q R")) << "no first name before any";
  EXPECT_LT(at(u"P Q R"), at(u"S r"));
  auto* members = dynamic_cast<CContactsListWnd*>(Open(MPageParms(33227)));
  ASSERT_NE(members, nullptr);
  HMENU holder = LoadMenuW(GetShareBaseModule().GetResourceInstance(), MAKEINTRESOURCEW(230));
  ASSERT_TRUE(holder);
  members->InitSelectionMenu(GetSubMenu(holder, 0), {});
  EXPECT_EQ(GetMenuState(GetSubMenu(holder, 0), 57600, MF_BYCOMMAND), static_cast<UINT>(-1));
  DestroyMenu(holder);
  const size_t before = Frame().GetFloatWnds().Windows().size();
  members->NewItemOfView();
  EXPECT_EQ(Frame().GetFloatWnds().Windows().size(), before);
}

}  // namespace

namespace {

TEST_F(ClientViewsTest, RelatedArticlesHotLinksAndCategoriesHaveTheirColumns) {
  const Articles a = OpenFixtureTheme();
  {
    MArticleEx note(man.get()), topic(man.get());
    man->GetArticles(queryAll)->Read(a.note, note);
    man->GetArticles(queryAll)->Read(a.topic, topic);
    note.GetRelations(queryAll)->GetCollection()->Add(topic);
    note.PutValue(0x10001, u"http://example.org/plan");
    note.Update();
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->Read(a.folder, folder);
    folder.PutValue(70, u"Img=20,fixed;Title=200;SeeAlso=80;HotLink=20;Categories=100");
    folder.Update();
  }
  MPageParms page = FolderPage(a.folder);
  page[u"PersistColumnsSetting"] = 1L;
  page[u"PersistColumnsFolderID"] = a.folder;
  auto* list = dynamic_cast<CArticleListWnd*>(Open(page));
  ASSERT_NE(list, nullptr);
  auto column = [&](const char16_t* name) {
    for (int i = 0; i < list->GetColumnCount(); ++i)
      if (list->GetColumn(i)->m_name == name) return i;
    return -1;
  };
  const int row = list->FindItemByData(a.note);
  ASSERT_GE(row, 0);
  const CMultiLinesListBoxImpl::CColumn* seeAlso = list->GetItemP(row)->FindCell(column(u"SeeAlso"));
  ASSERT_NE(seeAlso, nullptr);
  ASSERT_EQ(seeAlso->size(), 1u);
  EXPECT_EQ(seeAlso->front().m_data, a.topic);
  const CMultiLinesListBoxImpl::CColumn* hot = list->GetItemP(row)->FindCell(column(u"HotLink"));
  ASSERT_NE(hot, nullptr);
  ASSERT_FALSE(hot->empty());
  EXPECT_EQ(hot->front().m_image, 48);
  EXPECT_EQ(list->GetItemValue(row, column(u"Categories")), CString(u"Work")) << "a category without a shape by name";
  // The related article's image opens it: the topic's discussion page.
  CMultiLinesListBoxImpl::NOTIFYPOSITION pos;
  pos.m_row = row;
  pos.m_column = column(u"SeeAlso");
  pos.m_image = 0;
  pos.m_imageData = a.topic;
  list->OnDoubleClickItem(pos);
  Pump();
  IViewContainerItem* view = Frame().GetMainView().GetCurrentViewPage();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetViewID(), 34014u);
}

}  // namespace

namespace {

TEST_F(ClientViewsTest, APictureDocumentShowsItsPictureUnderItsTitle) {
  OpenFixtureTheme();
  const std::string folder = CString(MManagerEx::GetDataDir()).ToUtf8();
  std::filesystem::create_directories(folder);
  const std::string png = (std::filesystem::path(folder) / "view-picture.png").string();
  const std::string txt = (std::filesystem::path(folder) / "view-notes.txt").string();
  QImage picture(32, 16, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  ASSERT_TRUE(picture.save(QString::fromStdString(png)));
  { std::ofstream(txt) << "notes"; }
  const long withPicture = Store(artDocument, u"Picture", 0, [&](MArticleEx& d) { d.SetDocLink(CString::FromUtf8(png)); });
  const long withText = Store(artDocument, u"Notes", 0, [&](MArticleEx& d) { d.SetDocLink(CString::FromUtf8(txt)); });
  MBaseListWnd* list = Open(MPageParms(33205));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->IsPreviewMode());
  EXPECT_EQ(list->GetItemP(list->FindItemByData(withPicture))->GetThumbnailFile(), CString::FromUtf8(png));
  EXPECT_TRUE(list->GetItemP(list->FindItemByData(withText))->GetThumbnailFile().IsEmpty()) << "a text file has no picture";
}

}  // namespace

namespace {

// The wizard that becomes the active window while the step runs gets the button
// (posted once from a thread timer of its modal loop; the timer ends with the step).
void PressInActiveWizard(UINT button, const std::function<void()>& step) {
  static UINT s_button = 0;
  s_button = button;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    const HWND active = GetActiveWindow();
    if (!s_button || !active || !SendMessageW(active, PSM_GETCURRENTPAGEHWND, 0, 0)) return;
    PostMessageW(active, WM_COMMAND, MAKEWPARAM(s_button, BN_CLICKED), 0);
    s_button = 0;
  });
  step();
  KillTimer(nullptr, timer);
  s_button = 0;
}

// The context pane's Duplicate on a document: the new-item wizard proposes "Copy of"
// and the title, the copy of the file lands in the theme's data folder under that
// title with the source's extension, and the new document is filed where related
// articles of the source go (its folder). Other articles are not offered it.
TEST_F(ClientViewsTest, ADocumentIsDuplicatedFromTheContextPaneThroughTheNewItemWizard) {
  const Articles a = OpenFixtureTheme();
  const std::string disk = kel::test::NewTempDir("duplicate");
  {
    std::ofstream(disk + "/report.txt") << "Quarterly figures";
  }
  const long source = Store(artDocument, u"Budget", a.folder,
                            [&](MArticleEx& d) { d.SetLinkUser(CString::FromUtf8(disk + "/report.txt")); });
  kel::test::RecordingLauncher launcher;
  kel::test::RecordingMenuService menus;
  CMainContextTree* tree = Frame().GetMainView().GetContextTree();
  ASSERT_NE(tree, nullptr);
  // The menu on the article in the pane, answered; the wizard it opens gets the button.
  size_t openedBeforeMenu = 0;
  auto menuOn = [&](long id, UINT answer, UINT wizardButton) {
    MBaseListWnd* list = Open(FolderPage(a.folder));
    EXPECT_NE(list, nullptr);
    if (!list) return false;
    list->SelectSingleItem(list->FindItemByData(id));
    list->SendOnListboxSelChange();
    Pump();
    tree->FillTree();
    HTREEITEM node = tree->SearchItemByData(id, false);
    EXPECT_TRUE(node);
    if (!node) return false;
    // The chosen entry is shown half a second later (the note in its window, the
    // document opened); then its menu.
    const size_t shownBefore = launcher.opened.size() + Frame().GetFloatWnds().Windows().size();
    tree->SelectItem(nullptr);
    tree->SelectItem(node);
    EXPECT_TRUE(kel::test::PumpUntil(
        [&] { return launcher.opened.size() + Frame().GetFloatWnds().Windows().size() > shownBefore; }, 10000))
        << "the chosen entry is shown";
    openedBeforeMenu = launcher.opened.size();
    menus.shown.clear();
    menus.Answer(answer);
    PressInActiveWizard(wizardButton, [&] {
      SendMessageW(tree->m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree->m_hWnd), MAKELPARAM(-1, -1));
    });
    Pump();
    return !menus.shown.empty() && kel::test::FindItem(menus.shown[0].items, 34150) != nullptr;
  };
  EXPECT_FALSE(menuOn(a.note, 0, 0)) << "only documents are duplicated";

  EXPECT_TRUE(menuOn(source, 34150, ID_WIZFINISH));
  long copyId = 0;
  for (MArticleEnumPtr e = man->GetArticles(queryDocuments)->GetEnumerator(); e->MoveNext();)
    if (e->GetCurrent()->GetTitleUser() == CString(u"Copy of Budget")) copyId = e->GetCurrent()->GetID();
  ASSERT_GT(copyId, 0) << "the proposed title kept";
  MArticleEx copy(man.get());
  ASSERT_TRUE(man->GetArticles(queryAll)->Read(copyId, copy));
  EXPECT_EQ(launcher.opened.size(), openedBeforeMenu + 1) << "the new document opened";
  EXPECT_TRUE(CDocWatch::Instance().IsWatching(copyId)) << "and watched for edits";
  const std::string link = copy.GetDocLink().ToUtf8();
  EXPECT_EQ(std::filesystem::path(kel::ToPosixPath(copy.GetDocLink())).filename().string(), "Copy of Budget.txt");
  const std::string posix = kel::ToPosixPath(copy.GetDocLink());
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(posix).parent_path(),
                                          kel::ToPosixPath(man->GetCurrentTheme()->GetDataDir())))
      << link << ": in the theme's data folder";
  std::ifstream in(posix);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "Quarterly figures");
  MArticleEx folder(man.get());
  ASSERT_TRUE(man->GetArticles(queryFolders)->Read(a.folder, folder));
  bool filed = false;
  for (MArticleEnumPtr e = CFolder(&folder).GetArticles(queryAll)->GetEnumerator(); e->MoveNext();)
    filed = filed || e->GetCurrent()->GetID() == copyId;
  EXPECT_TRUE(filed) << "filed into the source's folder";
  MArticleEx original(man.get());
  ASSERT_TRUE(man->GetArticles(queryAll)->Read(source, original));
  EXPECT_EQ(original.GetDocLink().ToUtf8(), disk + "/report.txt") << "the source stays as it was";

  // Cancelled: no document is made.
  const long documents = man->GetArticles(queryDocuments)->GetEnumeratorCount();
  EXPECT_TRUE(menuOn(source, 34150, IDCANCEL));
  EXPECT_EQ(man->GetArticles(queryDocuments)->GetEnumeratorCount(), documents);
}

}  // namespace
