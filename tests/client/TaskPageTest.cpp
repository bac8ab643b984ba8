// The task window's editor page over a data manager logged into a theme of the user's
// (a shared theme unless a case makes a local one), on the offscreen platform with
// input through the real widgets: a task typed into the page with dates, priority,
// roles and reminder is stored and read back; what saving a task given to roles
// grants; read-only tasks, free-text roles, priorities out of range, tasks made from
// other articles, the workflow ticket's dialog, the change mark and the questions.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextBrowser>
#include <QWidget>
#include <cmath>
#include <memory>

#include "client/FloatPageWnd.h"
#include "client/TaskPage.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Category.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/html/HtmlView.h"
#include "platform/qtui/Presenter.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/ControlStore.h"
#include "tests/controls/HintRecorder.h"
#include "tests/controls/OleDate.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using kel::test::Fmt;
using namespace QelDataMan;

double TaskOle(int y, int m, int d, int h = 0, int min = 0) { return kel::test::OleDate(y, m, d, h, min); }

CString TaskText(HWND wnd) {
  char16_t buffer[512] = {};
  GetWindowTextW(wnd, buffer, 512);
  return CString(buffer);
}

class TaskPageTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    kel::test::ManLightTestBase::SetUp();
    // The user's and the other member's roles are personal: the roles combos list them.
    Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID IN (%d, %d)", static_cast<int>(me), static_cast<int>(other)));
    for (long role : {me, other, group}) TrackRole(role);
    Relog();
    OpenedThemeGlobalCache::GetCache().SetVyxMan(&man);
    OpenedThemeGlobalCache::GetCache().Clean();
    launcher.answer = false;
  }
  void TearDown() override {
    wnds.clear();
    OpenedThemeGlobalCache::GetCache().SetVyxMan(nullptr);
    OpenedThemeGlobalCache::GetCache().Clean();
    kel::test::ManLightTestBase::TearDown();
  }
  // The creation record a role bound to a task is stored by.
  void TrackRole(long roleId) {
    MModInfo info(m.get());
    info.Read(roleId, entRole, modifyCreated, true);
    info.Store();
  }
  CFloatTaskWnd& Open(long id, const NewItem::CNewItemInit* init = nullptr) {
    wnds.push_back(std::make_unique<CFloatTaskWnd>(id, &man));
    CFloatTaskWnd& wnd = *wnds.back();
    EXPECT_NE(wnd.CreateFloat(nullptr), nullptr);
    if (init) wnd.SetNewItemInit(*init);
    Pump();
    return wnd;
  }
  void Pump() {
    QApplication::processEvents();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      bool handled = false;
      for (const auto& w : wnds)
        if (!handled && w->PreTranslateMessage(&msg)) handled = true;
      if (handled) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    QApplication::processEvents();
  }
  static HWND Item(CFloatTaskWnd& wnd, int id) { return wnd.GetPage().GetDlgItem(id); }
  void Type(CFloatTaskWnd& wnd, int id, const char* text) {
    HWND edit = Item(wnd, id);
    QWidget* widget = kel::qtui::WidgetOf(edit);
    ASSERT_NE(widget, nullptr);
    SetFocus(edit);
    QTest::keyClicks(widget, QString::fromLatin1(text));
    Pump();
  }
  // A date typed into a picker's edit, which takes it when the focus leaves.
  void TypeDate(CFloatTaskWnd& wnd, CDatePicker& picker, const char16_t* text) {
    SetFocus(picker);
    SetWindowTextW(picker.GetEdit(), text);
    SetFocus(Item(wnd, CTaskPage::kTicketNumber));
    Pump();
  }
  void Pick(CFloatTaskWnd& wnd, int id, const char16_t* text) {
    HWND combo = Item(wnd, id);
    int i = static_cast<int>(
        SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)));
    if (i < 0)
      i = static_cast<int>(SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)));
    ASSERT_GE(i, 0) << CString(text).ToUtf8();
    kel::win::controls::ComboPickItem(combo, i);
    Pump();
  }
  void Click(CFloatTaskWnd& wnd, int id) {
    QWidget* button = kel::qtui::WidgetOf(Item(wnd, id));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    Pump();
  }
  void TypeText(CFloatTaskWnd& wnd, const char* text) {
    HWND doc = kel::html::DocumentWindow(wnd.GetPage().Editor().m_hWnd);
    ASSERT_NE(doc, nullptr);
    auto* body = kel::qtui::WidgetOf(doc)->findChild<QTextBrowser*>();
    ASSERT_NE(body, nullptr);
    wnd.GetPage().Editor().SetFocus();
    QTest::keyClicks(body, QString::fromLatin1(text));
    Pump();
  }
  // A stored task of the user's, through the page.
  long SaveNewTask(const char* title, const char16_t* assigned, const char16_t* responsible) {
    CFloatTaskWnd& wnd = Open(0);
    Type(wnd, CTaskPage::kTitle, title);
    // Without a name the role is cleared (a new task starts given to the user).
    for (auto [id, role] : {std::pair{CTaskPage::kAssigned, assigned}, std::pair{CTaskPage::kResponsible, responsible}}) {
      if (role)
        Pick(wnd, id, role);
      else
        SendMessageW(Item(wnd, id), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    }
    EXPECT_TRUE(wnd.SaveModified()) << (BoxTexts().empty() ? std::string() : CString(BoxTexts().back().c_str()).ToUtf8());
    return wnd.GetPage().GetArticleId();
  }
  bool Granted(long task, long role) const {
    const long bits = PermissionOf(task, role);
    return bits >= 0 && (bits & 19) == 19;
  }
  std::vector<std::u16string> BoxTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& b : boxes.Boxes()) texts.push_back(b.text);
    return texts;
  }

  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  kel::test::HintRecorder hints;
  kel::test::RecordingLauncher launcher;  // refuses: no background manager is started for index requests
  std::vector<std::unique_ptr<CFloatTaskWnd>> wnds;
};

TEST_F(TaskPageTest, ATaskTypedIntoThePageIsStoredFiledAndReadBack) {
  const long folder = MakeArticle(artFolder, u"Projects").GetID();
  const NewItem::CNewItemInit init(std::vector<long>{folder});
  CFloatTaskWnd& wnd = Open(0, &init);
  EXPECT_EQ(TaskText(wnd.m_hWnd), CString(u"New Task - Projects"));
  EXPECT_EQ(wnd.GetPage().IDD, static_cast<UINT>(CTaskPage::kDialog));
  // A new task starts as normal priority, not started, given to the user.
  EXPECT_EQ(TaskText(Item(wnd, CTaskPage::kPriority)), CString(u"Normal"));
  EXPECT_EQ(TaskText(Item(wnd, CTaskPage::kStatus)), CString(u"Not started"));
  EXPECT_EQ(CTaskPage::GetComboSelData(Item(wnd, CTaskPage::kAssigned)), me);
  EXPECT_FALSE(wnd.IsModified()) << "filling the dialog is no change";

  Type(wnd, CTaskPage::kTitle, "order seeds");
  EXPECT_TRUE(wnd.IsModified());
  TypeText(wnd, "tomatoes and beans");
  TypeDate(wnd, wnd.GetPage().Dates().GetStartDateCtrl(), u"12/20/2026");
  TypeDate(wnd, wnd.GetPage().Dates().GetEndDateCtrl(), u"12/24/2026");
  Pick(wnd, CTaskPage::kStatus, u"In progress");
  Pick(wnd, CTaskPage::kPriority, u"High");
  Pick(wnd, CTaskPage::kAssigned, u"Other");
  Pick(wnd, CTaskPage::kResponsible, u"Me");
  TypeDate(wnd, wnd.GetPage().Reminder().GetStartDateCtrl(), u"12/23/2026");
  Pick(wnd, CTaskPage::kReminderTime, u"9:00");
  Type(wnd, CTaskPage::kTicketNumber, "t-17");
  Click(wnd, CFloatPage::kOk);
  EXPECT_TRUE(BoxTexts().empty());
  ASSERT_TRUE(wnd.IsClosing()) << "OK closes the window without a question";
  EXPECT_EQ(wnd.GetPage().m_hWnd, nullptr);

  long id = 0;
  for (MArticleEnumPtr all = man.GetArticles(queryTasks)->GetEnumerator(); all->MoveNext();)
    if (all->GetCurrent()->GetTitleUser() == u"order seeds") id = all->GetCurrent()->GetID();
  ASSERT_GT(id, 0);
  EXPECT_TRUE(IsFiledIn(id, folder));
  MArticleEx stored(&man, id);
  CTask task(&stored);
  EXPECT_DOUBLE_EQ(task.GetStartDate(), TaskOle(2026, 12, 20));
  EXPECT_DOUBLE_EQ(task.GetDueDate(), TaskOle(2026, 12, 24));
  EXPECT_EQ(task.GetStatus(), tskInProgress);
  EXPECT_EQ(task.GetPriority(), tskHigh);
  EXPECT_EQ(task.GetAssignedRoleID(), other);
  EXPECT_EQ(task.GetResponseRoleID(), me);
  EXPECT_NEAR(task.GetReminder(), TaskOle(2026, 12, 23, 9, 0), 1e-6);
  EXPECT_EQ(task.GetTicketNum(), CString(u"t-17"));
  EXPECT_NE(stored.GetText().Find(u"tomatoes and beans"), -1);
  ASSERT_FALSE(hints.hints.empty());
  EXPECT_EQ(hints.hints.back()->action, MRefreshHint::Created);

  // Opened again, the page shows what was stored.
  CFloatTaskWnd& again = Open(id);
  EXPECT_EQ(TaskText(again.m_hWnd), CString(u"Task - order seeds"));
  EXPECT_EQ(TaskText(Item(again, CTaskPage::kTitle)), CString(u"order seeds"));
  EXPECT_EQ(TaskText(Item(again, CTaskPage::kStatus)), CString(u"In progress"));
  EXPECT_EQ(TaskText(Item(again, CTaskPage::kPriority)), CString(u"High"));
  EXPECT_EQ(CTaskPage::GetComboSelData(Item(again, CTaskPage::kAssigned)), other);
  EXPECT_EQ(CTaskPage::GetComboSelData(Item(again, CTaskPage::kResponsible)), me);
  EXPECT_DOUBLE_EQ(again.GetPage().Dates().GetStartDate(), TaskOle(2026, 12, 20));
  EXPECT_DOUBLE_EQ(again.GetPage().Dates().GetEndDate(), TaskOle(2026, 12, 24));
  EXPECT_NEAR(again.GetPage().Reminder().GetStartDate(), TaskOle(2026, 12, 23, 9, 0), 1e-6);
  EXPECT_EQ(TaskText(Item(again, CTaskPage::kTicketNumber)), CString(u"t-17"));
  EXPECT_FALSE(again.IsModified());
}

// The edits of both roles combos of a new task show the user's own role by its name,
// here the name a new local theme gives that role when the user has set none.
TEST_F(TaskPageTest, ANewTaskShowsTheUsersOwnRoleByNameInBothRolesCombos) {
  MRoleBinder named;
  named.MakeDefRoleForLocalTheme(theme);
  MRoleRecord role(m.get());
  ASSERT_TRUE(role.Read(me));
  role.SetName(named.GetName());
  role.Update(0);
  Relog();
  CFloatTaskWnd& wnd = Open(0);
  for (int id : {static_cast<int>(CTaskPage::kAssigned), static_cast<int>(CTaskPage::kResponsible)}) {
    EXPECT_EQ(CTaskPage::GetComboSelData(Item(wnd, id)), me) << id;
    EXPECT_EQ(TaskText(Item(wnd, id)), CString(u"Me")) << id;
  }
}

TEST_F(TaskPageTest, SavingATaskGivenToRolesSharesItAndGrantsTheNewRoles) {
  // The theme's group may take tasks too.
  Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID=%d", static_cast<int>(group)));
  Relog();
  // Given to its creator and nobody responsible: published and granted.
  const long mine = SaveNewTask("mine", u"Me", nullptr);
  MArticleEx a(&man, mine);
  EXPECT_EQ(a.GetSharedState(), shrPublished);
  EXPECT_TRUE(Granted(mine, me));

  // Responsible another member, assigned the group: both granted.
  const long shared = SaveNewTask("shared", u"Team", u"Other");
  EXPECT_TRUE(Granted(shared, other));
  EXPECT_TRUE(Granted(shared, group));

  // Changing only the title grants nothing again: the roles are unchanged.
  Sql(Fmt(u"DELETE FROM Permission WHERE ArtID=%d AND RoleID IN (%d, %d)", static_cast<int>(shared),
          static_cast<int>(other), static_cast<int>(group)));
  Relog();
  CFloatTaskWnd& wnd = Open(shared);
  Type(wnd, CTaskPage::kTitle, " again");
  ASSERT_TRUE(wnd.SaveModified());
  EXPECT_EQ(PermissionOf(shared, other), -1);
  EXPECT_EQ(PermissionOf(shared, group), -1);

  // No role: nothing is published.
  const long loose = SaveNewTask("loose", nullptr, nullptr);
  EXPECT_NE(MArticleEx(&man, loose).GetSharedState(), shrPublished);
}

TEST_F(TaskPageTest, TheCreatorMadeResponsibleIsNotGrantedAndTheAssignedRoleOnlyWhenItDiffers) {
  // A task the other member created, stored without roles.
  const long task = SaveNewTask("theirs", nullptr, nullptr);
  SetCreator(task, other);
  Relog();
  CFloatTaskWnd& wnd = Open(task);
  {
    MModInfoEx info(&man);
    ASSERT_TRUE(wnd.GetPage().Article()->GetModifyInfo(info));
    ASSERT_EQ(info.GetCreator(), other);
  }
  Pick(wnd, CTaskPage::kResponsible, u"Other");
  Pick(wnd, CTaskPage::kAssigned, u"Other");
  ASSERT_TRUE(wnd.SaveModified());
  EXPECT_EQ(MArticleEx(&man, task).GetSharedState(), shrPublished);
  EXPECT_EQ(PermissionOf(task, other), -1) << "the creator is not granted as responsible, nor as assigned (same role)";
  // Another assigned role than the responsible creator is granted.
  Pick(wnd, CTaskPage::kAssigned, u"Me");
  ASSERT_TRUE(wnd.SaveModified());
  EXPECT_TRUE(Granted(task, me));
  EXPECT_EQ(PermissionOf(task, other), -1);
}

TEST_F(TaskPageTest, InALocalThemeNoSharingAndNoGrantsHappen) {
  long mine = 0;
  const long local = AddTheme(u"Private", stLocal, 0, &mine);
  Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID=%d", static_cast<int>(mine)));
  LoginTo(local);
  TrackRole(mine);
  man.Logout(true);
  man.Open(CString::FromUtf8(m.path));
  man.Login(local, false);
  OpenedThemeGlobalCache::GetCache().Clean();
  ASSERT_TRUE(OpenedThemeGlobalCache::GetCache().IsLocalThemeMode());
  const long task = SaveNewTask("at home", u"Me", u"Me");
  EXPECT_NE(MArticleEx(&man, task).GetSharedState(), shrPublished);
  EXPECT_EQ(PermissionOf(task, mine), -1);
}

TEST_F(TaskPageTest, OnAReadOnlyTaskOnlyTheReminderIsStored) {
  MArticleEx made = MakeArticle(artTask, u"Not mine", shrPublished);
  MakeReadOnlyForMe(made.GetID());
  Relog();
  CFloatTaskWnd& wnd = Open(made.GetID());
  EXPECT_TRUE(wnd.GetPage().IsReadOnly());
  EXPECT_TRUE(IsWindowEnabled(Item(wnd, CFloatPage::kCancel)));
  EXPECT_TRUE(IsWindowEnabled(Item(wnd, CFloatPage::kPrint)));
  SetWindowTextW(Item(wnd, CTaskPage::kTitle), u"Changed");
  wnd.GetPage().Reminder().SetStartDate(TaskOle(2026, 12, 30, 8, 0));
  ASSERT_TRUE(wnd.GetPage().Save(false));
  MArticleEx stored(&man, made.GetID());
  EXPECT_EQ(stored.GetTitleUser(), CString(u"Not mine"));
  EXPECT_NEAR(CTask(&stored).GetReminder(), TaskOle(2026, 12, 30, 8, 0), 1e-6);
}

TEST_F(TaskPageTest, ARoleTypedAsTextIsStoredAsTheAssignedTextWithoutRole) {
  CFloatTaskWnd& wnd = Open(0);
  Type(wnd, CTaskPage::kTitle, "call the plumber");
  SendMessageW(Item(wnd, CTaskPage::kAssigned), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  Type(wnd, CTaskPage::kAssigned, "jo from next door");
  ASSERT_TRUE(wnd.SaveModified());
  MArticleEx stored(&man, wnd.GetPage().GetArticleId());
  CTask task(&stored);
  EXPECT_EQ(task.GetAssignedRoleID(), 0);
  EXPECT_EQ(task.GetAssigned(), CString(u"jo from next door"));
  // Opened again, the text stands in the combo box.
  CFloatTaskWnd& again = Open(stored.GetID());
  EXPECT_EQ(TaskText(Item(again, CTaskPage::kAssigned)), CString(u"jo from next door"));
}

TEST_F(TaskPageTest, ThePriorityIsTheChosenCategoryLessOneAndNormalWithoutOne) {
  // The combo box lists the built-in priority categories only (1 to 3).
  EXPECT_EQ(SendMessageW(Item(Open(0), CTaskPage::kPriority), CB_GETCOUNT, 0, 0), 3);
  struct Case {
    const char* title;
    const char16_t* pick;  // null: nothing selected
    VyxTaskPriority stored;
  } cases[] = {{"low", u"Low", tskLow}, {"high", u"High", tskHigh}, {"none", nullptr, tskNormal}};
  for (const Case& c : cases) {
    CFloatTaskWnd& wnd = Open(0);
    Type(wnd, CTaskPage::kTitle, c.title);
    if (c.pick)
      Pick(wnd, CTaskPage::kPriority, c.pick);
    else
      SendMessageW(Item(wnd, CTaskPage::kPriority), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ASSERT_TRUE(wnd.SaveModified()) << c.title;
    MArticleEx stored(&man, wnd.GetPage().GetArticleId());
    EXPECT_EQ(CTask(&stored).GetPriority(), c.stored) << c.title;
  }
}

TEST_F(TaskPageTest, ATaskMadeFromArticlesTakesTheFirstOnesTitleAndTextAndRelatesThemAll) {
  const long first = MakeArticle(artComment, u"Broken gate", 0, u"The hinge is loose.").GetID();
  const long second = MakeArticle(artComment, u"Paint", 0, u"Green").GetID();
  CFloatTaskWnd& wnd = Open(0);
  wnd.AddRelatedArticles({first, second});
  Pump();
  EXPECT_EQ(TaskText(Item(wnd, CTaskPage::kTitle)), CString(u"Broken gate"));
  EXPECT_EQ(wnd.GetPage().Relations().GetArticles(), (std::vector<long>{first, second}));
  ASSERT_TRUE(wnd.SaveModified());
  const long task = wnd.GetPage().GetArticleId();
  EXPECT_EQ(Relations(task, first, relReferedBy), 1);
  EXPECT_EQ(Relations(task, second, relReferedBy), 1);
  EXPECT_NE(MArticleEx(&man, task).GetText().Find(u"hinge"), -1);
  // A stored task takes no articles this way.
  CFloatTaskWnd& stored = Open(task);
  stored.AddRelatedArticles({MakeArticle(artComment, u"Late").GetID()});
  EXPECT_EQ(TaskText(Item(stored, CTaskPage::kTitle)), CString(u"Broken gate"));
  EXPECT_EQ(stored.GetPage().Relations().GetArticles().size(), 2u);
}

TEST_F(TaskPageTest, AStoredTaskOfAWorkflowShowsItsTicketAsALink) {
  const MArticleEx ticket = MakeArticle(artBusinessTicket, u"Ticket 42");
  const long attached = MakeArticle(artComment, u"Ticket note").GetID();
  MArticleBase::CreateRelation(&man, ticket.GetID(), attached, relReferedBy, CString());
  const long task = SaveNewTask("step one", nullptr, nullptr);
  MArticleBase::CreateRelation(&man, ticket.GetID(), task, relParentOf, CString());
  CFloatTaskWnd& wnd = Open(task);
  EXPECT_EQ(wnd.GetPage().IDD, static_cast<UINT>(CTaskPage::kDialogTicket));
  EXPECT_EQ(TaskText(Item(wnd, CTaskPage::kTicketLink)), CString(u"Ticket 42"));
  EXPECT_TRUE(IsWindowVisible(Item(wnd, CTaskPage::kTicketLink)));
  ASSERT_NE(wnd.GetPage().TicketPane(), nullptr);
  EXPECT_EQ(wnd.GetPage().TicketPane()->GetArticles(), std::vector<long>{attached}) << "the ticket's articles but tasks";
  // A new task never shows the ticket dialog.
  EXPECT_EQ(Open(0).GetPage().IDD, static_cast<UINT>(CTaskPage::kDialog));
}

TEST_F(TaskPageTest, TheChangeMarkAndTheQuestionsBeforeClosing) {
  CFloatTaskWnd& wnd = Open(0);
  const CString title = TaskText(wnd.m_hWnd);
  // Closing an untouched new task asks nothing.
  SendMessageW(wnd.m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(wnd.IsClosing());
  EXPECT_TRUE(boxes.Boxes().empty());

  CFloatTaskWnd& typed = Open(0);
  Type(typed, CTaskPage::kTitle, "x");
  EXPECT_EQ(TaskText(typed.m_hWnd), title + u" *");
  Type(typed, CTaskPage::kTitle, "y");
  EXPECT_EQ(TaskText(typed.m_hWnd), title + u" *") << "marked once";
  // Cancel on the question keeps the window; No closes it with nothing stored.
  boxes.QueueAnswer(IDCANCEL);
  SendMessageW(typed.m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(typed.IsClosing());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  // Esc asks the same question; No closes the window.
  boxes.QueueAnswer(IDNO);
  // (Esc as the program's loop hands it to the windows' filter.)
  MSG esc{Item(typed, CTaskPage::kTitle), WM_KEYDOWN, VK_ESCAPE, 1, GetTickCount(), {}};
  EXPECT_TRUE(typed.PreTranslateMessage(&esc));
  Pump();
  EXPECT_TRUE(typed.IsClosing());
  EXPECT_EQ(Articles(artTask), 0);

  // An empty title is refused with the focus on it; print on such a page prints nothing.
  CFloatTaskWnd& empty = Open(0);
  Type(empty, CTaskPage::kTitle, " ");
  Click(empty, CFloatPage::kOk);
  EXPECT_FALSE(empty.IsClosing());
  ASSERT_EQ(boxes.Boxes().size(), 3u);
  EXPECT_EQ(boxes.Boxes()[2].text, std::u16string(u"Please enter a name."));
  EXPECT_EQ(GetFocus(), Item(empty, CTaskPage::kTitle));
  Click(empty, CFloatPage::kPrint);
  ASSERT_EQ(boxes.Boxes().size(), 4u);
  EXPECT_EQ(boxes.Boxes()[3].text, std::u16string(u"Please complete the item before using this command."));
  EXPECT_EQ(Articles(artTask), 0);
}

}  // namespace

namespace {

using namespace QelDataMan;

// A stored task with its dates, priority, roles, reminder and a related article,
// against tests/fixtures/ui/goldens/task_window.png (KELMIR_UPDATE_GOLDENS=1 writes it).
TEST_F(TaskPageTest, AStoredTaskWithEveryField) {
  const long note = MakeArticle(artComment, u"Seed catalogue", 0, u"Beans, tomatoes and peas.").GetID();
  CFloatTaskWnd& made = Open(0);
  made.AddRelatedArticles({note});
  SetWindowTextW(Item(made, CTaskPage::kTitle), u"Order seeds");
  made.GetPage().Dates().SetStartDate(TaskOle(2026, 12, 20));
  made.GetPage().Dates().SetEndDate(TaskOle(2026, 12, 24));
  Pick(made, CTaskPage::kStatus, u"In progress");
  Pick(made, CTaskPage::kPriority, u"High");
  Pick(made, CTaskPage::kAssigned, u"Other");
  Pick(made, CTaskPage::kResponsible, u"Me");
  made.GetPage().Reminder().SetStartDate(TaskOle(2026, 12, 23, 9, 0));
  SetWindowTextW(Item(made, CTaskPage::kTicketNumber), u"T-17");
  ASSERT_TRUE(made.SaveModified());
  CFloatTaskWnd& wnd = Open(made.GetPage().GetArticleId());
  SetFocus(nullptr);
  Pump();
  // The related-articles list completes its rows from its pump thread: the picture is
  // taken once the last row is complete, however loaded the machine.
  const DWORD start = GetTickCount();
  while (wnd.GetPage().Relations().IsFilling() && GetTickCount() - start < 10000) {
    Sleep(5);
    Pump();
  }
  ASSERT_FALSE(wnd.GetPage().Relations().IsFilling());
  Pump();
  kel::test::ExpectMatchesGolden(kel::test::GrabWindow(wnd.m_hWnd), "goldens/task_window.png");
}

}  // namespace

// Clicks as a pointer gives them: to the widget on top at the place, as the toolkit
// finds it in the window (a label over the place is met first).
TEST_F(TaskPageTest, AClickIntoTheSubjectOrTheTextGivesItTheKeyboard) {
  CFloatTaskWnd& wnd = Open(0);
  QWidget* top = kel::qtui::WidgetOf(wnd.m_hWnd);
  ASSERT_NE(top, nullptr);
  top->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
  Pump();
  auto clickAndType = [&](HWND into, const char* text) {
    RECT rc{};
    ::GetWindowRect(into, &rc);
    const QPoint place = top->mapFromGlobal(QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    QWidget* hit = top->childAt(place);
    ASSERT_NE(hit, nullptr);
    QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(top, place));
    Pump();
    QTest::keyClicks(hit, QString::fromLatin1(text));
    Pump();
  };
  clickAndType(Item(wnd, CTaskPage::kTitle), "Book the room");
  clickAndType(wnd.GetPage().Editor().m_hWnd, "For Thursday.");
  EXPECT_EQ(TaskText(Item(wnd, CTaskPage::kTitle)), CString(u"Book the room"));
  EXPECT_EQ(wnd.GetPage().Editor().GetText(false), CString(u"For Thursday."));
  clickAndType(Item(wnd, CTaskPage::kTitle), " now");
  EXPECT_EQ(TaskText(Item(wnd, CTaskPage::kTitle)), CString(u"Book the room now"));
  EXPECT_EQ(wnd.GetPage().Editor().GetText(false), CString(u"For Thursday."));
}
