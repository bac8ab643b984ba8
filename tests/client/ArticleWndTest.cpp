// The article windows of every kind on a client frame in this process (offscreen,
// input through the real widgets, a recording manager frame so that no background
// manager starts): each new-item command of the frame opens its kind's window or
// property sheet and stores nothing until it ends with OK; a changed window asks
// before it closes, however the close comes, and the question is the window's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <QApplication>
#include <QTest>
#include <QTextBrowser>
#include <QWidget>
#include <functional>

#include "client/BusyPlanDlg.h"
#include "client/ClientProgram.h"
#include "client/ClientSharingDlg.h"
#include "client/MessageWindows.h"
#include "client/EmailPage.h"
#include "client/FloatPage.h"
#include "client/MainFrame.h"
#include "client/NewItemDlg.h"
#include "client/TicketPage.h"
#include "client/ViewFactory.h"
#include "client/ViewInit.h"
#include "client/VoxWnd.h"
#include "client/views/ListCommandIds.h"
#include "client/views/TypeViews.h"
#include "client/EventPage.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "platform/html/HtmlView.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirWnds.h"
#include "kelmirshare/services/ManLight.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "platform/qtui/Presenter.h"
#include "platform/win/Keyboard.h"
#include "platform/win/PropSheet.h"
#include "platform/ui/MessageBox.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/controls/OleDate.h"
#include "tests/support/TestSupport.h"
#include "tests/client/ArticleWndInput.h"
#include "tests/ui/ModalSteps.h"

namespace {

using namespace QelDataMan;

using kel::test::FindControl;

CString WndText(HWND wnd) { return kel::test::WindowTextOf(wnd); }

// The recording boxes, with a look at the screen as each box is asked.
class AskingBoxes : public kel::ui::RecordingMessageBoxService {
 public:
  int Show(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override {
    if (onShow) onShow();
    return RecordingMessageBoxService::Show(owner, text, caption, type);
  }
  std::function<void()> onShow;
};

class ArticleWndTest : public kel::test::ManagerFrameTest {
 protected:
  void SetUp() override {
    kel::test::ManagerFrameTest::SetUp();
    StartServer();
    KelmirWnds::RegisterRemoteMessages();
    // The frame's start-up work (a second after the theme opens, later than that
    // under load) must show no dialog of its own in the middle of a case.
    QuietClientStart();
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    man = std::make_unique<MManagerEx>();
    Kelmir::SetManager(man.get());
    MThemeExPtr theme = man->GetThemes()->New();
    theme->SetName(u"Windows");
    theme->Update();
    frame = std::make_unique<CMainFrame>();
    Kelmir::SetMainFrame(frame.get());
    RECT rc{0, 0, 900, 600};
    ASSERT_TRUE(frame->CreateFrame(rc));
    KelmirShare::InitKelmirShareMainWnd(&frame->m_hWnd);
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    ASSERT_EQ(frame->OpenTheme(theme->GetThemeID(), false), 1);
    // A theme whose items may be shared (e-mails and messages need one), the user's
    // role a personal one.
    MThemeExPtr current = man->GetCurrentTheme();
    current->SetType(0);
    current->Update();
    MRoleExPtr role = current->GetCurrentRole();
    role->SetPersonal(1);
    role->SetName(u"Me");
    role->Update();
    // Another member: messages go to others (the user is no recipient of the own).
    MRoleBinder ann;
    ann.SetTheme(current->GetThemeID());
    ann.SetName(u"Ann");
    ann.SetPersonal(1);
    MRecordImpl<MRoleBinder, 0, 1>(man.get()).Update(0, &ann);
    man->ReadCurrThemeData();
    OpenedThemeGlobalCache::GetCache().Clean();
    ASSERT_TRUE(CVyxManLight(*man).IsPossibleShare());
    Pump();
  }
  void TearDown() override {
    if (frame) {
      KelmirShare::InitKelmirShareMainWnd(nullptr);
      frame.reset();
      Kelmir::SetMainFrame(nullptr);
    }
    Kelmir::SetManager(nullptr);
    try {
      man->Logout(ltFullClose);
    } catch (...) {
    }
    man.reset();
    kel::ui::SetMessageBoxService(oldBoxes);
    kel::test::ManagerFrameTest::TearDown();
  }
  // The loop of the program: the frame's filter first. The input the widgets posted
  // is taken before Qt runs again (Qt's own loop would dispatch it unfiltered).
  void Pump() {
    for (int round = 0; round < 2; ++round) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (frame && frame->m_hWnd && frame->PreTranslateMessage(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      QApplication::processEvents();
    }
  }
  bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      Pump();
      if (done()) return true;
      Sleep(10);
    }
    return done();
  }
  CFloatWndManager& Floats() { return frame->GetFloatWnds(); }
  long Count(long kinds) { return man->GetArticles(kinds)->GetEnumeratorCount(); }
  // The stored article of the kinds with the title, or 0.
  long Find(long kinds, const CString& title) {
    for (MArticleEnumPtr all = man->GetArticles(kinds)->GetEnumerator(); all->MoveNext();)
      if (all->GetCurrent()->GetTitleUser() == title) return all->GetCurrent()->GetID();
    return 0;
  }
  // Text typed into a control through its widget, with the keyboard on it.
  void Type(HWND control, const char* text) {
    kel::test::TypeIntoField(control, text);
    Pump();
    EXPECT_EQ(GetFocus(), control) << "the keyboard stays in the field typed into";
  }
  // Text typed into the window's HTML editor, with the keyboard in it.
  void TypeText(CFloatWndBase& wnd, const char* text) {
    kel::test::TypeIntoEditor(wnd, text);
    Pump();
    EXPECT_TRUE(IsChild(wnd.GetEditor()->m_hWnd, GetFocus())) << "the keyboard stays in the text";
  }
  void Click(HWND button) {
    ASSERT_NE(button, nullptr);
    QWidget* widget = kel::qtui::WidgetOf(button);
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
    Pump();
  }
  // The window a new-item command opened (null when none came).
  CFloatWndBase* OpenByCommand(UINT command) {
    const size_t before = Floats().Windows().size();
    SendMessageW(frame->m_hWnd, WM_COMMAND, command, 0);
    if (!PumpUntil([&] { return Floats().Windows().size() == before + 1; }, 3000)) return nullptr;
    return Floats().Windows().back().get();
  }

  std::unique_ptr<MManagerEx> man;
  std::unique_ptr<CMainFrame> frame;
  AskingBoxes boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

// ---- a new item of every kind

// The kinds edited in a window: the command opens the window (the keyboard in its
// title), Cancel or an unchanged close stores nothing, OK stores one article with the
// typed title.
TEST_F(ArticleWndTest, EachNewItemCommandWithAWindowStoresOneArticleOnlyOnOk) {
  struct Case {
    UINT command;
    long kind;
    long kinds;  // the query kind of what it stores
    // More fields to fill before OK (control id, text).
    std::vector<std::pair<int, const char16_t*>> more;
    // What the stored article holds of them.
    std::function<void(MArticleEx&)> check;
  } cases[] = {
      {34122, 2, queryComments, {}, nullptr},
      {32785, 6, queryTasks, {}, nullptr},
      {32786, 7, queryEvents, {{1004, u"room 4"}},
       [](MArticleEx& a) { EXPECT_EQ(QelDataMan::CEvent(&a).GetLocation(), CString(u"room 4")); }},
      {34278, 9, queryEmails, {{1308, u"me@example.org"}, {1124, u"ann@example.org"}},
       [](MArticleEx& a) {
         EXPECT_EQ(CEmail(&a).GetRecipient(), CString(u"ann@example.org"));
         EXPECT_EQ(CEmail(&a).GetSender(), CString(u"me@example.org"));
         EXPECT_EQ(a.GetArtRef(), CString(u"send")) << "stored for the server to send";
       }},
      {34121, 3, queryVOX, {{1124, u"Ann"}},
       [](MArticleEx& a) { EXPECT_EQ(a.GetSharedState(), shrOnHold) << "saved, not sent"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const long before = Count(c.kinds);
    // Cancelled (closed unchanged): nothing stored.
    CFloatWndBase* wnd = OpenByCommand(c.command);
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(wnd->GetKind(), c.kind);
    EXPECT_EQ(Count(c.kinds), before);
    PostMessageW(wnd->m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().empty(); }));
    EXPECT_EQ(Count(c.kinds), before);
    EXPECT_TRUE(boxes.Boxes().empty()) << "an unchanged window closes without a question";

    // Typed and confirmed: one article with the typed fields.
    wnd = OpenByCommand(c.command);
    ASSERT_NE(wnd, nullptr);
    Type(wnd->GetTitleEdit(), "typed title");
    TypeText(*wnd, "typed text");
    for (const auto& [id, text] : c.more) {
      HWND field = FindControl(wnd->m_hWnd, id);
      ASSERT_NE(field, nullptr) << id;
      SetWindowTextW(field, text);
    }
    kel::test::ClickSave(*wnd);
    Pump();
    ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().empty(); })) << "OK closes the window";
    EXPECT_EQ(Count(c.kinds), before + 1);
    const long id = Find(c.kinds, u"typed title");
    ASSERT_GT(id, 0);
    MArticleEx stored(man.get(), id);
    EXPECT_NE(stored.GetText().Find(u"typed text"), -1);
    if (c.check) c.check(stored);
    EXPECT_TRUE(boxes.Boxes().empty());
  }
}

// The kinds without a window: their property sheet; Cancel leaves the database as it
// was, OK stores one article under the typed title (a contact's name is its title).
TEST_F(ArticleWndTest, EachNewItemCommandWithoutAWindowStoresNothingUnlessItsSheetEndsWithOk) {
  struct Case {
    UINT command;
    long kinds;
    int titleField;
  } cases[] = {{32813, queryUrls, 1003}, {34124, queryFolders, 1003}, {32828, queryContacts, 1021}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const long all = Count(queryAll);
    const long before = Count(c.kinds);
    {
      kel::test::ActiveModalStep cancel(frame->m_hWnd, [&](HWND sheet) { SendMessageW(sheet, WM_COMMAND, IDCANCEL, 0); }, u"KELMIR_FloatWnd");
      SendMessageW(frame->m_hWnd, WM_COMMAND, c.command, 0);
      EXPECT_TRUE(cancel.Ran());
    }
    Pump();
    EXPECT_EQ(Count(c.kinds), before);
    EXPECT_EQ(Count(queryAll), all) << "nothing at all is stored";
    EXPECT_TRUE(Floats().Windows().empty());
    {
      kel::test::ActiveModalStep ok(frame->m_hWnd, [&](HWND sheet) {
        HWND field = FindControl(sheet, c.titleField, true);
        ASSERT_NE(field, nullptr);
        // Typed, then left (a card takes its name when the field loses the keyboard,
        // through its name dialog, confirmed here).
        SetFocus(field);
        SetWindowTextW(field, u"typed title");
        kel::test::ActiveModalStep nameDialog(sheet, [](HWND dlg) { SendMessageW(dlg, WM_COMMAND, IDOK, 0); });
        SetFocus(GetDlgItem(sheet, IDOK));
        SendMessageW(sheet, WM_COMMAND, IDOK, 0);
        if (IsWindow(sheet) && IsWindowVisible(sheet)) {
          ADD_FAILURE() << "the sheet refused OK: "
                        << (boxes.Boxes().empty() ? std::string() : CString(boxes.Boxes().back().text.c_str()).ToUtf8());
          SendMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
        }
      }, u"KELMIR_FloatWnd");
      SendMessageW(frame->m_hWnd, WM_COMMAND, c.command, 0);
      EXPECT_TRUE(ok.Ran());
    }
    Pump();
    EXPECT_EQ(Count(c.kinds), before + 1);
    EXPECT_GT(Find(c.kinds, u"typed title"), 0);
    EXPECT_EQ(Find(c.kinds, u"New Folder"), 0);
  }
}

// The sheets of the kinds without a window, typed into and closed by the window
// manager, ask as the article windows do: Cancel keeps the sheet and what was typed,
// No closes it storing nothing, Yes stores as OK does. Their Cancel button closes
// without asking.
TEST_F(ArticleWndTest, ATypedSheetClosedByTheWindowManagerAsksFirst) {
  const struct {
    UINT command;
    long kinds;
    int titleField;
  } kinds[] = {{32813, queryUrls, 1003}, {32828, queryContacts, 1021}};
  const std::u16string question(CStringResArray(2142, true)[0].GetString());
  for (const auto& k : kinds) {
    {
      for (int answer : {IDCANCEL, IDNO, IDYES}) {
        SCOPED_TRACE(testing::Message() << k.command << " " << answer);
        boxes.Clear();
        const long before = Count(k.kinds);
        bool stayed = false;
        size_t asked = 0;
        {
          kel::test::ActiveModalStep step(frame->m_hWnd, [&](HWND sheet) {
            HWND field = FindControl(sheet, k.titleField, true);
            ASSERT_NE(field, nullptr);
            kel::test::TypeIntoField(field, "Typed Name");
            boxes.QueueAnswer(answer);
            kel::qtui::WidgetOf(sheet)->close();
            for (int i = 0; i < 50 && IsWindow(sheet) && IsWindowVisible(sheet); ++i) {
              QApplication::processEvents();
              MSG msg;
              while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (IsDialogMessageW(sheet, &msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
              }
              if (!boxes.Boxes().empty() && answer == IDCANCEL) break;
              Sleep(5);
            }
            asked = boxes.Boxes().size();
            stayed = IsWindow(sheet) && IsWindowVisible(sheet);
            if (stayed) {
              EXPECT_EQ(WndText(field), CString(u"Typed Name")) << "what was typed stays";
              // The Cancel button closes without asking.
              QTest::mouseClick(kel::qtui::WidgetOf(GetDlgItem(sheet, IDCANCEL)), Qt::LeftButton);
              for (int i = 0; i < 50 && IsWindow(sheet) && IsWindowVisible(sheet); ++i) {
                QApplication::processEvents();
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                  if (IsDialogMessageW(sheet, &msg)) continue;
                  TranslateMessage(&msg);
                  DispatchMessageW(&msg);
                }
                Sleep(5);
              }
            }
          }, u"KELMIR_FloatWnd");
          SendMessageW(frame->m_hWnd, WM_COMMAND, k.command, 0);
          EXPECT_TRUE(step.Ran());
        }
        Pump();
        ASSERT_EQ(asked, 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.substr(0, question.size()), question);
        EXPECT_EQ(boxes.Boxes().size(), 1u) << "the Cancel button asks nothing";
        EXPECT_EQ(stayed, answer == IDCANCEL);
        EXPECT_EQ(Count(k.kinds), answer == IDYES ? before + 1 : before);
      }
    }
  }
}

// ---- the question before closing

// Every window kind, changed, and every way it can be closed: the window's own
// question 2142; Cancel keeps the window and what was typed, No closes it without
// storing, Yes stores and closes.
TEST_F(ArticleWndTest, AChangedWindowAsksBeforeItClosesHoweverTheCloseComes) {
  enum Way { kWindowManager, kEscape, kCloseMessage };
  const struct {
    Way way;
    const char* name;
  } ways[] = {{kWindowManager, "window manager"}, {kEscape, "Esc"}, {kCloseMessage, "WM_CLOSE"}};
  const struct {
    UINT command;
    long kinds;
    // Fields a save needs besides the title.
    std::vector<std::pair<int, const char16_t*>> more;
  } kinds[] = {{34122, queryComments, {}},
               {32785, queryTasks, {}},
               {32786, queryEvents, {}},
               {34278, queryEmails, {{1308, u"me@example.org"}, {1124, u"ann@example.org"}}},
               {34121, queryVOX, {{1124, u"Ann"}}}};
  const std::u16string question(CStringResArray(2142, true)[0].GetString());
  for (const auto& k : kinds) {
    for (const auto& w : ways) {
      for (int answer : {IDCANCEL, IDNO, IDYES}) {
        SCOPED_TRACE(testing::Message() << k.command << " " << w.name << " " << answer);
        boxes.Clear();
        const long before = Count(k.kinds);
        CFloatWndBase* wnd = OpenByCommand(k.command);
        ASSERT_NE(wnd, nullptr);
        for (const auto& [id, text] : k.more) SetWindowTextW(FindControl(wnd->m_hWnd, id), text);
        Type(wnd->GetTitleEdit(), "unsaved");
        TypeText(*wnd, "unsaved text");
        ASSERT_TRUE(wnd->IsModified());
        boxes.QueueAnswer(answer);
        switch (w.way) {
          case kWindowManager:
            kel::qtui::WidgetOf(wnd->m_hWnd)->close();
            break;
          case kEscape:
            QTest::keyClick(kel::qtui::WidgetOf(wnd->GetTitleEdit()), Qt::Key_Escape);
            break;
          case kCloseMessage:
            PostMessageW(wnd->m_hWnd, WM_CLOSE, 0, 0);
            break;
        }
        Pump();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.substr(0, question.size()), question) << "the window's own question";
        if (answer == IDCANCEL) {
          ASSERT_EQ(Floats().Windows().size(), 1u) << "Cancel keeps the window";
          EXPECT_EQ(WndText(wnd->GetTitleEdit()), CString(u"unsaved"));
          EXPECT_TRUE(wnd->IsModified());
          EXPECT_NE(wnd->GetBodyText().Find(u"unsaved text"), -1);
          EXPECT_TRUE(IsChild(wnd->GetEditor()->m_hWnd, GetFocus())) << "the keyboard stays where it was";
          Floats().CloseAll();
          EXPECT_EQ(Count(k.kinds), before);
          continue;
        }
        ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().empty(); }));
        EXPECT_EQ(Count(k.kinds), answer == IDYES ? before + 1 : before);
      }
    }
  }
}

// Where the keyboard is once a new-item command opened its window: in the subject of
// a page, in the text of a comment (whose subject follows it), in the recipients of a
// message and of an e-mail.
TEST_F(ArticleWndTest, ANewWindowOpensWithTheKeyboardWhereTheUserStarts) {
  struct Case {
    UINT command;
    int control;  // 0: the HTML editor
  } cases[] = {{32785, 1003}, {32786, 1003}, {34122, 0}, {34278, 1124}, {34121, 1124}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    CFloatWndBase* wnd = OpenByCommand(c.command);
    ASSERT_NE(wnd, nullptr);
    Pump();
    HWND focus = GetFocus();
    ASSERT_NE(focus, nullptr);
    if (c.control)
      EXPECT_EQ(GetDlgCtrlID(focus), c.control);
    else
      EXPECT_TRUE(IsChild(wnd->GetEditor()->m_hWnd, focus) || focus == wnd->GetEditor()->m_hWnd);
    Floats().CloseAll();
  }
}

// New Event as a user does it by keyboard alone: the keyboard is in the subject,
// the subject and the text are typed, Ctrl+S stores the event and closes the window.
// The same Ctrl+S saves a comment and sends a message.
TEST_F(ArticleWndTest, CtrlSStoresWhatWasTypedAndClosesTheWindow) {
  struct Case {
    UINT command;
    long kinds;
    const char16_t* recipients;
  } cases[] = {{32786, queryEvents, nullptr}, {34122, queryComments, nullptr}, {34121, queryVOX, u"Ann"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    CFloatWndBase* wnd = OpenByCommand(c.command);
    ASSERT_NE(wnd, nullptr);
    if (c.recipients) Type(FindControl(wnd->m_hWnd, 1124), "ann");
    Type(wnd->GetTitleEdit(), "by keys");
    TypeText(*wnd, "typed only");
    // Ctrl held while S is pressed (the key's state as the program reads it).
    QWidget* keys = kel::qtui::WidgetOf(GetFocus());
    ASSERT_NE(keys, nullptr);
    kel::win::SetKeyStateSource([](int vk) { return vk == VK_CONTROL; });
    QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
    Pump();
    kel::win::SetKeyStateSource(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().empty(); })) << "stored and closed";
    const long id = Find(c.kinds, u"by keys");
    ASSERT_GT(id, 0);
    EXPECT_NE(MArticleEx(man.get(), id).GetText().Find(u"typed only"), -1);
    if (c.kinds == queryVOX) {
      EXPECT_EQ(MArticleEx(man.get(), id).GetSharedState(), shrPublished) << "Ctrl+S sends a message";
    }
    EXPECT_TRUE(boxes.Boxes().empty());
  }
}

// Typing in the text alone changes a window: its title gets the change mark and a
// close asks first.
TEST_F(ArticleWndTest, TypingOnlyInTheTextMarksEveryKindChanged) {
  for (UINT command : {34122u, 32785u, 32786u, 34278u, 34121u}) {
    SCOPED_TRACE(command);
    boxes.Clear();
    CFloatWndBase* wnd = OpenByCommand(command);
    ASSERT_NE(wnd, nullptr);
    EXPECT_FALSE(wnd->IsModified());
    TypeText(*wnd, "words");
    EXPECT_TRUE(wnd->IsModified());
    EXPECT_EQ(WndText(wnd->m_hWnd).Right(2), CString(u" *"));
    boxes.QueueAnswer(IDCANCEL);
    PostMessageW(wnd->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    Floats().CloseAll();
  }
}

// Reply in a received e-mail's window: a new e-mail window through the frame (2358),
// addressed to the sender; the received one's unchanged window goes.
TEST_F(ArticleWndTest, ReplyInAReceivedEMailOpensTheAnswerAndClosesTheUnchangedOne) {
  MArticleEx mail(man.get());
  man->GetArticles(queryEmails)->New(mail);
  CEmail(&mail).SetSubject(u"Seeds");
  CEmail(&mail).SetSender(u"Ann Lee <ann@example.org>");
  mail.Update();
  SendMessageW(frame->m_hWnd, CMainFrame::kMsgOpenArticleWnd, static_cast<WPARAM>(mail.GetID()), 9);
  ASSERT_EQ(Floats().Windows().size(), 1u);
  CFloatWndBase* received = Floats().Windows().back().get();
  HWND reply = FindControl(received->m_hWnd, CEmailPage::kReply);
  ASSERT_NE(reply, nullptr);
  EXPECT_TRUE(IsWindowEnabled(reply)) << "a received e-mail is read-only, and answered";
  Click(reply);
  ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().size() == 1 && Floats().Windows().back()->GetArticleId() == 0; }));
  CFloatWndBase* answer = Floats().Windows().back().get();
  EXPECT_EQ(answer->GetKind(), 9);
  EXPECT_EQ(WndText(FindControl(answer->m_hWnd, CEmailPage::kTo)), CString(u"ann@example.org"));
  EXPECT_EQ(WndText(answer->GetTitleEdit()), CString(u"Re: Seeds"));
}

// A business ticket started from a case in the new-item dialog: its window opens set
// up from the case, filed where the dialog files, related to the dialog's links.
struct TicketStarter : CNewItemDlg {
  using CNewItemDlg::CNewItemDlg;
  using CNewItemDlg::OnCreateTicket;
};

TEST_F(ArticleWndTest, ATicketStartedFromACaseOpensSetUpFromItAndKeepsTheDialogsLinks) {
  auto store = [&](long kinds, long type, const char16_t* title) {
    MArticleEx a(man.get());
    man->GetArticles(kinds)->New(a);
    a.SetType(type);
    a.SetTitleUser(title);
    a.Update();
    return a.GetID();
  };
  const long folder = store(queryFolders, artFolder, u"Cases");
  man->GetArticles(queryFolders)->Add(*man->GetArticles(-1)->Read(folder));
  const long businessCase = store(queryAll, artBusinessCase, u"Repair");
  const long note = store(queryComments, artComment, u"Photo notes");
  NewItem::CNewItemInit init(std::vector<long>{folder});
  TicketStarter dlg(*man, init, CNewItemDlg::kTicket);
  const std::vector<long> links{note};
  dlg.SetNewArtLinks(&links);
  dlg.OnCreateTicket(businessCase);
  ASSERT_EQ(Floats().Windows().size(), 1u);
  auto* wnd = dynamic_cast<CFloatTicketWnd*>(Floats().Windows().back().get());
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(dlg.GetTicketWnd(), wnd->m_hWnd);
  EXPECT_EQ(WndText(wnd->GetTitleEdit()).Left(8), CString(u"Repair ("));
  EXPECT_EQ(wnd->GetPage().Relations().GetArticles(), links);
  EXPECT_EQ(wnd->GetPage().CaseId(), businessCase);
  kel::test::ClickSave(*wnd);
    Pump();
  ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().empty(); }));
  long ticket = 0;
  for (MArticleEnumPtr all = man->GetArticles(queryBusinessTickets)->GetEnumerator(); all->MoveNext();)
    ticket = all->GetCurrent()->GetID();
  ASSERT_GT(ticket, 0);
  MArticleEx stored(man.get(), ticket);
  MArticleCol children(man.get(), MArticleEx(man.get(), businessCase).GetRelations(queryRelParentOf | queryBusinessTickets).get());
  MArticleEnumPtr child = children.GetEnumerator();
  ASSERT_TRUE(child->MoveNext()) << "the ticket is a child of its case";
  EXPECT_EQ(child->GetCurrent()->GetID(), ticket);
  MArticleCol filed(man.get(), MArticleEx(man.get(), folder).GetRelations(queryBusinessTickets).get());
  EXPECT_TRUE(filed.GetEnumerator()->MoveNext()) << "filed in the dialog's folder";
}

// The lists' commands that start a message or a ticket open those windows: the
// selected links as the text of a new message, a new ticket of the one selected case
// set up from it. Each is offered only while it can work (a theme whose items are
// not shared: QueryViewsTest).
TEST_F(ArticleWndTest, TheLinksMessageAndACasesNewTicketOpenTheirWindows) {
  auto store = [&](long kinds, long type, const char16_t* title, const std::function<void(MArticleEx&)>& fill = {}) {
    MArticleEx a(man.get());
    man->GetArticles(kinds)->New(a);
    a.SetType(type);
    a.SetTitleUser(title);
    if (fill) fill(a);
    a.Update();
    return a;
  };
  store(queryUrls, artURL, u"Home page", [](MArticleEx& a) { CURL(&a).SetURL(u"http://example.org/"); });
  MArticleEx folder = store(queryFolders, artFolder, u"Cases");
  man->GetArticles(queryFolders)->Add(folder);
  MArticleEx businessCase = store(queryAll, artBusinessCase, u"Repair");
  CFolder(&folder).GetArticles(queryAllTypes)->Add(businessCase);

  // The state of a command in the list's menu with the rows selected.
  auto menuState = [](CArticleListWnd& list, int selected, UINT command) {
    list.UnSelectItem(-1);
    for (int row = 0; row < selected; ++row) list.SelectItem(row);
    HMENU holder = nullptr;
    HMENU menu = list.LoadContextMenu(&holder);
    const UINT state = menu ? GetMenuState(menu, command, MF_BYCOMMAND) : static_cast<UINT>(-1);
    if (holder) DestroyMenu(holder);
    return state == static_cast<UINT>(-1) ? CString(u"absent") : (state & MF_GRAYED) ? CString(u"greyed") : CString(u"enabled");
  };
  auto open = [&](UINT viewId, long folderId) {
    std::unique_ptr<IViewContainerItem> view = CreateViewItem(frame->m_hWnd, viewId, WS_CHILD, 0, man.get());
    MPageParms page(viewId);
    if (folderId > 0) page[u"FldId"] = folderId;
    if (view) view->Open(page);
    Pump();
    return view;
  };
  struct Case {
    UINT view;
    long folder;
    UINT command;
    long windowKind;
    const char* what;
  } cases[] = {
      {33202, 0, CUrlsListWnd::kCmdVox, 3, "the links as a message"},
      {33221, folder.GetID(), ListCmd::NewOfView, 8, "a new ticket of the case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<IViewContainerItem> view = open(c.view, c.folder);
    auto* list = dynamic_cast<CArticleListWnd*>(view.get());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == 1; }));
    EXPECT_NE(menuState(*list, 0, c.command), CString(u"enabled")) << "nothing selected: nothing to start from";
    EXPECT_EQ(menuState(*list, 1, c.command), CString(u"enabled"));
    SendMessageW(list->m_hWnd, WM_COMMAND, c.command, 0);
    ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().size() == 1; }));
    CFloatWndBase& wnd = *Floats().Windows().back();
    EXPECT_EQ(wnd.GetKind(), c.windowKind);
    if (c.windowKind == 3) {
      EXPECT_NE(wnd.GetBodyText().Find(u"Home page: http://example.org/"), -1) << wnd.GetBodyText().ToUtf8();
    } else {
      auto* ticket = dynamic_cast<CFloatTicketWnd*>(&wnd);
      ASSERT_NE(ticket, nullptr);
      EXPECT_EQ(ticket->GetPage().CaseId(), businessCase.GetID());
      EXPECT_EQ(WndText(ticket->GetTitleEdit()).Left(8), CString(u"Repair ("));
    }
    boxes.QueueAnswer(IDNO);  // a filled new window asks before it drops its text
    SendMessageW(wnd.m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().empty(); }));
    DestroyWindow(view->getWindow().m_hWnd);
  }
}

// The document other programs send to start a message to a member (the manager's
// members list): a new message window with the member's role as its recipient; a new
// item that names nobody opens nothing and ends the document.
TEST_F(ArticleWndTest, AViewInitNewItemOpensAMessageToItsRole) {
  long ann = 0;
  for (MRoleEnumPtr roles = man->GetRoles()->GetEnumerator(); roles->MoveNext();)
    if (roles->GetCurrent()->GetName() == CString(u"Ann")) ann = roles->GetCurrent()->GetRoleID();
  ASSERT_GT(ann, 0);
  const CString share = CString::FromUtf8(std::to_string(ann));
  struct Case {
    CString document;
    bool opens;
  } cases[] = {
      {u"<KelmirViewInit><NewItem><Type>23</Type><Share>" + share + u"</Share></NewItem></KelmirViewInit>", true},
      {u"<KelmirViewInit><NewItem><Type>23</Type></NewItem><NewItem><Type>23</Type><Share>" + share +
           u"</Share></NewItem></KelmirViewInit>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document.ToUtf8());
    RunViewInit(*frame, c.document);
    Pump();
    ASSERT_EQ(Floats().Windows().size(), c.opens ? 1u : 0u);
    if (!c.opens) continue;
    auto* vox = dynamic_cast<CVoxWnd*>(Floats().Windows().back().get());
    ASSERT_NE(vox, nullptr);
    EXPECT_EQ(vox->Recipients().Ids(), std::vector<long>{ann});
    EXPECT_NE(WndText(vox->GetRecipientsEdit()).Find(u"Ann"), -1);
    Floats().CloseAll();
    Pump();
  }
}

// The list windows (related articles 1, links 4) by the frame's open message, the
// rules of the manager: an open window comes forward (with a warning beep) instead
// of a second, another kind of the same article opens its own, kinds 0 and 11 and
// above open nothing, and a late close request for a gone window does nothing.
TEST_F(ArticleWndTest, ListWindowsAndTheManagersRulesOfOpening) {
  MArticleEx doc(man.get());
  man->GetArticles(queryDocuments)->New(doc);
  doc.SetTitleUser(u"Plan");
  doc.Update();
  MArticleEx note(man.get());
  man->GetArticles(queryComments)->New(note);
  note.SetTitleUser(u"Remark");
  note.Update();
  MArticleBase::CreateRelation(man.get(), doc.GetID(), note.GetID(), relReferedBy, CString());
  const CStringResArray titles(2087, true);
  struct Case {
    long kind;
    CString title;
  } cases[] = {{1, titles[4] + u" - Plan"}, {4, titles[5] + u" - Plan"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto* wnd = reinterpret_cast<CFloatWndBase*>(
        SendMessageW(frame->m_hWnd, CMainFrame::kMsgOpenArticleWnd, static_cast<WPARAM>(doc.GetID()), c.kind));
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(WndText(wnd->m_hWnd), c.title);
    EXPECT_FALSE(wnd->IsModified());
    boxes.Clear();
    auto* again = reinterpret_cast<CFloatWndBase*>(
        SendMessageW(frame->m_hWnd, CMainFrame::kMsgOpenArticleWnd, static_cast<WPARAM>(doc.GetID()), c.kind));
    EXPECT_EQ(again, wnd) << "the open window, not a second one";
    EXPECT_FALSE(boxes.PendingBeeps().empty()) << "with a warning beep";
  }
  EXPECT_EQ(Floats().Windows().size(), 2u) << "one window per kind of the article";
  auto* related = dynamic_cast<CFloatRelationsWnd*>(Floats().FindWnd(doc.GetID(), 1));
  ASSERT_NE(related, nullptr);
  EXPECT_EQ(related->List().GetArticles(), std::vector<long>{note.GetID()});
  for (long kind : {0L, 11L})
    EXPECT_EQ(SendMessageW(frame->m_hWnd, CMainFrame::kMsgOpenArticleWnd, static_cast<WPARAM>(doc.GetID()), kind), 0)
        << kind;
  // Closing asks nothing; a close request that comes again later changes nothing.
  CFloatWndBase* gone = Floats().Windows().front().get();
  PostMessageW(gone->m_hWnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().size() == 1; }));
  SendMessageW(frame->m_hWnd, CFloatWndBase::kMsgCloseMe, reinterpret_cast<WPARAM>(gone), 0);
  EXPECT_EQ(Floats().Windows().size(), 1u);
  EXPECT_TRUE(boxes.Boxes().empty()) << CString(boxes.Boxes().empty() ? u"" : boxes.Boxes()[0].text.c_str()).ToUtf8();
}

// The ways other parts of the client open a new window: an event prepared by the
// calendar, a task made from articles, a comment with a text under an article.
TEST_F(ArticleWndTest, NewWindowsForPreparedEventsLinkedTasksAndTitledComments) {
  auto event = std::make_unique<MArticleEx>(man.get());
  man->GetArticles(queryEvents)->New(*event);
  event->SetTitleUser(u"Planning");
  QelDataMan::CEvent(event.get()).SetStartTime(kel::test::OleDate(2026, 12, 21, 10, 0));
  QelDataMan::CEvent(event.get()).SetEndTime(kel::test::OleDate(2026, 12, 21, 11, 0));
  auto* eventWnd = dynamic_cast<CFloatEventWnd*>(NewEventWnd(*man, std::move(event)));
  ASSERT_NE(eventWnd, nullptr);
  EXPECT_EQ(WndText(eventWnd->GetTitleEdit()), CString(u"Planning"));
  EXPECT_DOUBLE_EQ(eventWnd->GetPage().Times().GetStartDate(), kel::test::OleDate(2026, 12, 21, 10, 0));

  MArticleEx source(man.get());
  man->GetArticles(queryComments)->New(source);
  source.SetTitleUser(u"Leaking tap");
  source.SetTextUser(u"In the kitchen.");
  source.Update();
  CFloatWndBase* task = NewTaskWndLinked(*man, {source.GetID()});
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->GetKind(), 6);
  EXPECT_EQ(WndText(task->GetTitleEdit()), CString(u"Leaking tap"));

  const CString text(u"About the tap");
  CFloatWndBase* comment = NewArticleWndTitled(*man, &text, {source.GetID()}, static_cast<VyxPermissionType>(17),
                                               static_cast<VyxFlowControlType>(4));
  ASSERT_NE(comment, nullptr);
  Pump();
  EXPECT_EQ(comment->GetBodyText(), text);
  EXPECT_NE(WndText(comment->m_hWnd).Find(u"Leaking tap"), -1) << "titled by its parent";
  EXPECT_EQ(Floats().Windows().size(), 3u);
}

// The frame that closes with changed windows asks once for all of them (they are
// hidden meanwhile); Cancel keeps the frame and every window.
TEST_F(ArticleWndTest, ClosingTheFrameAsksOnceForAllChangedWindows) {
  for (int answer : {IDCANCEL, IDNO}) {
    SCOPED_TRACE(answer);
    boxes.Clear();
    CFloatWndBase* comment = OpenByCommand(34122);
    CFloatWndBase* task = OpenByCommand(32785);
    ASSERT_TRUE(comment && task);
    Type(comment->GetTitleEdit(), "comment");
    Type(task->GetTitleEdit(), "task");
    boxes.QueueAnswer(answer);
    bool hiddenWhileAsked = false;
    boxes.onShow = [&] { hiddenWhileAsked = !IsWindowVisible(comment->m_hWnd) && !IsWindowVisible(task->m_hWnd); };
    SendMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(hiddenWhileAsked);
    if (answer == IDCANCEL) {
      ASSERT_TRUE(IsWindow(frame->m_hWnd));
      EXPECT_EQ(Floats().Windows().size(), 2u);
      EXPECT_TRUE(IsWindowVisible(comment->m_hWnd));
      Floats().CloseAll();
      continue;
    }
    EXPECT_FALSE(IsWindow(frame->m_hWnd));
    EXPECT_EQ(Count(queryComments | queryTasks), 0);
  }
}

// The message windows other dialogs open: the busy plan's invitation carries a new
// event that is stored and related to the message only when the message is saved; the
// sharing dialog's message goes to the roles shared with, the shared articles related.
TEST_F(ArticleWndTest, InvitationsAndSharingMessagesOpenMessageWindowsThatStoreOnlyWhenSaved) {
  long ann = 0;
  for (MRoleEnumPtr roles = man->GetRoles()->GetEnumerator(); roles->MoveNext();)
    if (roles->GetCurrent()->GetName() == CString(u"Ann")) ann = roles->GetCurrent()->GetRoleID();
  ASSERT_GT(ann, 0);
  ASSERT_TRUE(MessageWindows::Available()) << "the frame's windows open the messages";
  MArticleEx note(man.get());
  man->GetArticles(queryComments)->New(note);
  note.SetTitleUser(u"Shared note");
  note.Update();

  CBusyPlanDlg::SetBusyTimesSource([](long, const CString&, double, double) { return CString(u"<BusyPlan></BusyPlan>"); });
  std::pair<double, double> slot;
  // The busy plan with Ann among the members, OK pressed on its first slot.
  auto invite = [&] {
    CBusyPlanDlg dlg(*man, nullptr);
    ASSERT_TRUE(dlg.Create(nullptr));
    MRoleEx role(man.get());
    ASSERT_TRUE(man->GetRoles()->Read(ann, role));
    dlg.AddRoleMember(role);
    dlg.OnRequest();
    Pump();
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dlg.m_hWnd, IDOK))) << "a message window can invite";
    dlg.GetInterval(slot.first, slot.second);
    SendMessageW(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
    dlg.DestroyWindow();
  };
  // The sharing dialog sharing the note with Ann, ended by "share and send a message".
  auto share = [&] {
    CClientSharingDlg dlg(*man);
    dlg.AddArticle(std::make_unique<MArticleEx>(man.get(), note.GetID()));
    bool offered = false;
    kel::test::ModalSteps steps([&](HWND d) {
      const int row = dlg.RolesList().FindRole(ann);
      if (row >= 0) dlg.RolesList().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(CSharingDlgBase::kAdd, BN_CLICKED), 0);
      SendMessageW(d, WM_COMMAND, CClientSharingDlg::kShareAndMessage, 0);
      offered = true;
    });
    EXPECT_EQ(dlg.DoModal(frame->m_hWnd), static_cast<int>(CClientSharingDlg::kShareAndMessage));
    EXPECT_TRUE(offered);
  };
  struct Case {
    const char* what;
    std::function<void()> open;
    const char16_t* sentAs;  // the subject typed before sending, or null: closed unsaved
    bool event;
  } cases[] = {
      {"an invitation sent", invite, u"Meet on Tuesday", true},
      {"an invitation closed unsaved", invite, nullptr, true},
      {"a message about what was shared, sent", share, u"About the note", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long events = Count(queryEvents), messages = Count(queryVOX);
    c.open();
    Pump();
    ASSERT_EQ(Floats().Windows().size(), 1u);
    auto* vox = dynamic_cast<CVoxWnd*>(Floats().Windows().back().get());
    ASSERT_NE(vox, nullptr);
    EXPECT_EQ(vox->Recipients().Ids(), std::vector<long>{ann}) << "the user writes it: no recipient of it";
    EXPECT_NE(WndText(vox->GetRecipientsEdit()).Find(u"Ann"), -1);
    EXPECT_EQ(vox->CarriedArticle() != nullptr, c.event);
    EXPECT_EQ(Count(queryEvents), events) << "nothing stored while the message is written";
    if (!c.sentAs) {
      boxes.QueueAnswer(IDNO);
      SendMessageW(vox->m_hWnd, WM_CLOSE, 0, 0);
      ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().empty(); }));
      EXPECT_EQ(Count(queryEvents), events);
      EXPECT_EQ(Count(queryVOX), messages);
      continue;
    }
    SetWindowTextW(vox->GetTitleEdit(), c.sentAs);
    TypeText(*vox, "Please come.");
    SendMessageW(vox->m_hWnd, WM_COMMAND, CVoxWnd::kSend, 0);
    ASSERT_TRUE(PumpUntil([&] { return Floats().Windows().empty(); }))
        << "sent and closed; " << (boxes.Boxes().empty() ? std::string() : CString(boxes.Boxes().back().text).ToUtf8());
    const long id = Find(queryVOX, c.sentAs);
    ASSERT_GT(id, 0);
    MArticleEx message(man.get(), id);
    std::vector<long> related;
    CQueryPtr relations = message.GetRelations(queryAll);
    for (MArticleEnumPtr all = MArticleCol(man.get(), relations.get()).GetEnumerator(); all->MoveNext();)
      related.push_back(all->GetCurrent()->GetID());
    EXPECT_EQ(Count(queryEvents), events + (c.event ? 1 : 0));
    ASSERT_EQ(related.size(), 1u);
    MArticleEx other(man.get(), related[0]);
    EXPECT_NE(other.GetUserPermission(ann) & prmRead, 0) << "the recipient reads what the message relates";
    if (c.event) {
      EXPECT_EQ(other.GetType(), artEvent);
      EXPECT_EQ(other.GetTitleUser(), CString(c.sentAs)) << "the event is titled like the invitation";
      EXPECT_NEAR(QelDataMan::CEvent(&other).GetStartTime(), slot.first, 1e-6);
      EXPECT_NEAR(QelDataMan::CEvent(&other).GetEndTime(), slot.second, 1e-6);
    } else {
      EXPECT_EQ(related[0], note.GetID());
    }
    EXPECT_NE(message.GetUserPermission(ann) & prmRead, 0) << "sent to Ann";
  }
  CBusyPlanDlg::SetBusyTimesSource(nullptr);
}

}  // namespace
