// The client's main frame in this process on the offscreen platform, over a theme
// holding an article of every kind: for the tests of the views it opens and of what
// the lists do for the user.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <sqlite3.h>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "client/ArticleListWnd.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/NewItem.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "client/DocFetch.h"
#include "client/DocWatch.h"
#include "platform/dao/Dao.h"
#include "platform/ui/MessageBox.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace kel::test {

class ClientViewsFixture : public ManagerFrameTest {
 protected:
  // The ids of the fixture's articles.
  struct Articles {
    long folder = 0, note = 0, topic = 0, task = 0, event = 0, contact = 0, document = 0, mail = 0, url = 0,
         hidden = 0, expired = 0, category = 0;
  };

  void SetUp() override {
    ManagerFrameTest::SetUp();
    StartServer();
    KelmirWnds::RegisterRemoteMessages();
    QuietClientStart();
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    man = std::make_unique<QelDataMan::MManagerEx>();
    Kelmir::SetManager(man.get());
  }
  void TearDown() override {
    // A fetch the test started (a double click on the server's version of a document)
    // ends within the test: its gauge would otherwise show its answer in the next one.
    EXPECT_TRUE(kel::test::PumpUntil([] { return NoFetchRunning(); })) << "a fetch of the test still runs";
    PumpUi();
    CloseFrameForNextCase();
    // As the program does: the watch of opened documents ends before their manager.
    CDocWatch::Instance().Shutdown();
    Kelmir::SetManager(nullptr);
    try {
      man->Logout(QelDataMan::ltFullClose);
    } catch (const mySTL::Error&) {
    }
    man.reset();
    kel::ui::SetMessageBoxService(oldBoxes);
    ManagerFrameTest::TearDown();
  }

  // A table's next case starts with a new frame.
  void CloseFrameForNextCase() {
    if (!frame) return;
    KelmirShare::InitKelmirShareMainWnd(nullptr);
    frame.reset();
    Kelmir::SetMainFrame(nullptr);
    boxes.Clear();
  }
  CMainFrame& Frame() {
    if (!frame) {
      frame = std::make_unique<CMainFrame>();
      Kelmir::SetMainFrame(frame.get());
      RECT rc{0, 0, 900, 600};
      EXPECT_TRUE(frame->CreateFrame(rc));
      KelmirShare::InitKelmirShareMainWnd(&frame->m_hWnd);
      ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    }
    return *frame;
  }
  void Pump() {
    QApplication::processEvents();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (frame && frame->m_hWnd && frame->PreTranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    QApplication::processEvents();
  }

  // A stored article of the kind, filed in the folder when one is given.
  long Store(long type, const CString& title, long folder = 0,
             const std::function<void(QelDataMan::MArticleEx&)>& fill = nullptr) {
    QelDataMan::MArticleEx a(man.get());
    a.SetType(type);
    a.SetTitleUser(title);
    if (fill) fill(a);
    a.Update2(QelDataMan::autNoAutoSharing);
    if (folder > 0) {
      QelDataMan::MArticleEx f(man.get());
      man->GetArticles(QelDataMan::queryFolders)->Read(folder, f);
      QelDataMan::CFolder(&f).GetArticles(QelDataMan::queryAllTypes)->Add(a);
    }
    return a.GetID();
  }

  // A theme with an article of every kind, shown in the frame: the folder "Plans"
  // holding the comment "Note" (of category "Work"), the discussion topic "Topic", a
  // task, an event on 2026-12-14 from 10:00 to 11:00, a contact, a document, an e-mail,
  // a web link, a hidden and an expired comment.
  Articles OpenFixtureTheme() {
    using namespace QelDataMan;
    Articles a;
    QelDataMan::MThemeExPtr theme = man->GetThemes()->New();
    theme->SetName(u"Every kind");
    theme->Update();
    EXPECT_EQ(Frame().OpenTheme(theme->GetThemeID(), false), 1);
    MArticleEx folder(man.get());
    man->GetArticles(queryFolders)->New(folder);
    folder.SetTitleUser(u"Plans");
    folder.Update();
    man->GetArticles(queryFolders)->Add(folder);
    a.folder = folder.GetID();
    a.note = Store(artComment, u"Note", a.folder);
    a.topic = Store(artComment, u"Topic", 0, [](MArticleEx& t) { t.PutValue(kPropDiscussionTopic, 1L); });
    a.task = Store(artTask, u"Call back");
    a.event = Store(artEvent, u"Meeting", 0, [](MArticleEx& e) {
      QelDataMan::CEvent event(&e);
      event.SetStartTime(kEventStart);
      event.SetEndTime(kEventStart + 1.0 / 24);
      event.SetLocation(u"Room 2");
    });
    a.contact = Store(artContact, u"Ada Lovelace", 0, [](MArticleEx& c) { CContact(&c).SetValue(4, u"Engines"); });
    a.document = Store(artDocument, u"Report");
    a.mail = Store(artEmail, u"Hello", 0, [](MArticleEx& m) { CEmail(&m).SetSender(u"bob@example.org"); });
    a.url = Store(artURL, u"Home page");
    a.hidden = Store(artComment, u"Hidden note", 0, [](MArticleEx& h) { h.SetHidden(hdnHidden); });
    a.expired = Store(artComment, u"Old note", 0, [](MArticleEx& h) { h.SetHidden(hdnExpired); });
    MCategoryEx category;
    man->GetCategories(ctyGeneric)->New(category);
    category.SetName(u"Work");
    category.Update();
    a.category = category.GetID();
    MArticleEx note(man.get());
    man->GetArticles(queryAll)->Read(a.note, note);
    note.GetCategories(ctyGeneric)->Add(a.category);
    Pump();
    return a;
  }
  // 2026-12-14 10:00 as an OLE date.
  static constexpr double kEventStart = 46370 + 10.0 / 24;
  // A comment that opens a discussion.
  static constexpr long kPropDiscussionTopic = 56;

  // The page of a folder's contents.
  static MPageParms FolderPage(long folderId) {
    MPageParms page(33210);
    page[u"FldId"] = folderId;
    return page;
  }
  // The article made another member's and shared; the user keeps only the right to
  // read it.
  void MakeOthersReadOnly(long articleId) {
    const int role = static_cast<int>(man->GetCurrentTheme()->GetCurrentRoleID());
    const int id = static_cast<int>(articleId);
    CString sql;
    sql.Format(u"UPDATE ModInfo SET ModCreator=%d, ModUpdator=%d WHERE ModEntType=1 AND ModEntID=%d", role + 1000,
               role + 1000, id);
    Sql(sql);
    sql.Format(u"UPDATE Article SET ArtShareState=1 WHERE ArtID=%d", id);
    Sql(sql);
    sql.Format(u"DELETE FROM Permission WHERE ArtID=%d", id);
    Sql(sql);
    sql.Format(u"INSERT INTO Permission (ArtID, RoleID, PermRead, PermWrite, PermRelation, PermDelete) "
               u"VALUES (%d, %d, 1, 0, 0, 0)",
               id, role);
    Sql(sql);
  }
  void Sql(const CString& sql) { man->GetDatabase()->GetDatabase()->Execute(sql); }
  // A statement run straight on the database file (a trigger that makes a step fail).
  void Trigger(const char* sql) {
    ASSERT_EQ(sqlite3_exec(man->GetDatabase()->GetDatabase()->Handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sql;
  }

  // Opens the page; the list of it filled to the end (null for a view that is no list).
  MBaseListWnd* Open(const MPageParms& page) {
    // A page equal to the current one keeps its view.
    IViewContainerItem* current = Frame().GetMainView().GetCurrentViewPage();
    if (!Frame().GetMainView().OpenPage(page) && !(current && current->GetParams() == page)) return nullptr;
    auto* list = dynamic_cast<MBaseListWnd*>(Frame().GetMainView().GetCurrentViewPage());
    if (list)
      while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
      }
    return list;
  }
  // The titles of the list's rows.
  static std::set<std::u16string> Titles(const MBaseListWnd& list) {
    std::set<std::u16string> titles;
    for (int row = 0; row < list.GetItemCount(); ++row)
      titles.insert(list.GetItemValue(row, list.GetTitleColumn()).Str());
    return titles;
  }
  int RowOf(const MBaseListWnd& list, long id) { return list.FindItemByData(id); }

  std::unique_ptr<QelDataMan::MManagerEx> man;
  std::unique_ptr<CMainFrame> frame;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

}  // namespace kel::test
