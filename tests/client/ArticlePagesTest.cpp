// The editor pages of events, e-mails and business tickets in their windows, over a
// data manager logged into a shared theme of the user's (offscreen; fields typed
// through the real widgets where the keyboard matters): what each page stores, what
// it refuses and with which message, read-only rules, answers to e-mails and tickets
// made from business cases.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextBrowser>
#include <QWidget>
#include <cmath>
#include <memory>

#include "client/CommentWnd.h"
#include "client/EmailPage.h"
#include "client/EventPage.h"
#include "client/FloatPageWnd.h"
#include "client/TicketPage.h"
#include "client/VoxWnd.h"
#include "client/ViewFactory.h"
#include "client/views/VoxViews.h"
#include "kelmirshare/controls/RefreshHint.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/controls/transfer/KelmirDataObject.h"
#include "kelmirshare/controls/transfer/VyxClipboard.h"
#include "kelmirshare/foundation/StaticTables.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/Message.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/html/HtmlView.h"
#include "platform/ole/DropFiles.h"
#include "platform/ole/OleTransfer.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/qtui/Presenter.h"
#include "platform/ui/MessageBox.h"
#include "tests/controls/HintRecorder.h"
#include "tests/controls/OleDate.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/support/RecordingMenuService.h"
#include "tests/support/TestSupport.h"
#include "tests/client/ArticleWndInput.h"
#include "tests/client/ReceivedMail.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using kel::test::Fmt;
using namespace QelDataMan;

// OLE dates count days, with the time of day as the fraction, so nine in the morning adds 0.375.
// Hour and minute default to 0, which gives the midnight a day begins with; the whole-day event
// test compares against such midnights.
double Ole(int y, int m, int d, int h = 0, int min = 0) { return kel::test::OleDate(y, m, d, h, min); }

CString Text(HWND wnd) { return kel::test::WindowTextOf(wnd); }

// Fixture shared by the tests below. A test opens windows through Open, OpenComment or
// OpenMessage, drives them with typed keys or posted commands, then reads the stored article back
// through the manager. Windows live in the two lists until TearDown, so the references a test
// holds stay valid while further windows are opened.
class ArticlePagesTest : public kel::test::ManLightTestBase {
 protected:
  // The base class has to run first, because the roles updated here and the manager handed to the
  // cache come from it. The cache gets the manager before it is emptied, so the test begins
  // without entries of an earlier one.
  void SetUp() override {
    kel::test::ManLightTestBase::SetUp();
    // Written straight to the table, past the manager's objects, which is why a fresh login
    // follows before any window is opened.
    Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID IN (%d, %d)", static_cast<int>(me), static_cast<int>(other)));
    Relog();
    OpenedThemeGlobalCache::GetCache().SetVyxMan(&man);
    OpenedThemeGlobalCache::GetCache().Clean();
    launcher.answer = false;
  }
  // Windows go first, since they were built with a pointer to the manager that the base class
  // takes down at the end. The theme cache is detached from the manager and emptied before that
  // for the same reason.
  void TearDown() override {
    wnds.clear();
    comments.clear();
    OpenedThemeGlobalCache::GetCache().SetVyxMan(nullptr);
    OpenedThemeGlobalCache::GetCache().Clean();
    kel::test::ManLightTestBase::TearDown();
  }
  // A window kept in the list, created and shown.
  template <class Wnd, class List, class... Args>
  Wnd& Keep(List& list, Args&&... args) {
    // Creation is checked with EXPECT and not ASSERT, as a fatal assertion returns without a value
    // and this function must return a reference. A window that could not be created therefore
    // marks the test as failed but lets it run on.
    bool created = false;
    Wnd& wnd = kel::test::KeepCreated<Wnd>(list, &created, std::forward<Args>(args)...);
    EXPECT_TRUE(created);
    Pump();
    return wnd;
  }
  template <class Wnd>
  Wnd& Open(long id) {
    // An id of 0 opens the window for a new article, any stored id shows that article.
    return Keep<Wnd>(wnds, id, &man);
  }
  // Runs the waiting messages and offers them to the open windows' PreTranslateMessage before they
  // are dispatched, page windows first and then comments and messages. The first window that takes
  // a message ends the search, so a key handled as a shortcut is not handled twice. A window must
  // be in one of the lists to get its turn.
  void Pump() {
    kel::test::PumpThroughFilters([this](MSG* msg) {
      auto offer = [msg](const auto& w) { return w->PreTranslateMessage(msg); };
      return std::any_of(wnds.begin(), wnds.end(), offer) || std::any_of(comments.begin(), comments.end(), offer);
    });
  }
  // Kind 2 is an ordinary comment; the discussion topic test passes 5 instead.
  CFloatArticleWnd& OpenComment(long id, long kind = 2) { return Keep<CFloatArticleWnd>(comments, kind, id, &man); }
  // Message windows derive from the comment window and share its list, so Pump and TearDown handle
  // both alike.
  CVoxWnd& OpenMessage(long id) { return Keep<CVoxWnd>(comments, id, &man); }
  void TypeText(CFloatWndBase& wnd, const char* text) {
    kel::test::TypeIntoEditor(wnd, text);
    Pump();
  }
  void TypeInto(HWND edit, const char* text) {
    kel::test::TypeIntoField(edit, text);
    Pump();
  }
  static HWND Item(CFloatPageWnd& wnd, int id) { return wnd.GetBasePage().GetDlgItem(id); }
  // Sets the text without focus or key strokes and without pumping, for tests in which the way of
  // typing does not matter. Use Type where it does.
  static void Set(CFloatPageWnd& wnd, int id, const char16_t* text) { SetWindowTextW(Item(wnd, id), text); }
  // Types through the Qt widget behind the window handle, so the text must be Latin-1. The
  // assertion on the widget leaves this helper only, not the calling test. The last check catches
  // a field that loses the keyboard while it is being typed into.
  void Type(CFloatPageWnd& wnd, int id, const char* text) {
    HWND edit = Item(wnd, id);
    QWidget* widget = kel::qtui::WidgetOf(edit);
    ASSERT_NE(widget, nullptr);
    SetFocus(edit);
    QTest::keyClicks(widget, QString::fromLatin1(text));
    Pump();
    EXPECT_EQ(GetFocus(), edit);
  }
  // BM_SETCHECK changes the mark without telling the parent, unlike a real click. The BN_CLICKED
  // command is therefore sent to the page by hand; without it the page would not react to the new
  // state.
  void Check(CFloatPageWnd& wnd, int id, bool on) {
    SendMessageW(Item(wnd, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(wnd.GetBasePage().m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(wnd, id)));
  }
  // The user's own contact: a member article the user's role created.
  long OwnContact() {
    // The creator is set on the stored article afterwards, and the login is renewed so that the
    // windows opened next see it.
    const long id = MakeArticle(artMember, u"Me Myself").GetID();
    SetCreator(id, me);
    Relog();
    return id;
  }
  // Gives the texts of the recorded message boxes in the order they were shown, for use in failure
  // messages.
  std::vector<std::u16string> BoxTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& b : boxes.Boxes()) texts.push_back(b.text);
    return texts;
  }

  // Declared before the scoped service that points at it. Members are destroyed in reverse order,
  // so the service is unhooked while the recorder still exists.
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  kel::test::HintRecorder hints;
  kel::test::RecordingLauncher launcher;
  // Answers the requests to the background manager (indexing, synchronising) at once.
  kel::test::CaptureServer manager;
  // Holds the event, e-mail and ticket windows in the order they were opened. The ticket test
  // relies on that order to get back to an earlier window.
  std::vector<std::unique_ptr<CFloatPageWnd>> wnds;
  std::vector<std::unique_ptr<CFloatArticleWnd>> comments;
};

// ---- comments

TEST_F(ArticlePagesTest, TheSubjectFollowsTheTextUntilTheUserTypesAnotherAndTheTitleShowsIt) {
  const long folder = MakeArticle(artFolder, u"Plans").GetID();
  CFloatArticleWnd& wnd = OpenComment(0);
  // The initial folder shows in the caption at once and becomes the comment's folder when it is
  // stored, which the IsFiledIn check below confirms.
  wnd.SetNewItemInit(NewItem::CNewItemInit(std::vector<long>{folder}));
  EXPECT_EQ(Text(wnd.m_hWnd), CString(u"New Comment - Plans"));
  TypeText(wnd, "kickoff on monday");
  EXPECT_EQ(Text(wnd.GetTitleEdit()), CString(u"kickoff on monday")) << "the subject follows the text";
  // The caption is built from the kind, the subject, the folder and a star while there are unsaved
  // changes.
  EXPECT_EQ(Text(wnd.m_hWnd), CString(u"New Comment - kickoff on monday - Plans *"));
  // A subject typed by the user is kept; the text no longer changes it.
  SendMessageW(wnd.GetTitleEdit(), EM_SETSEL, 0, -1);
  // The whole subject has just been selected, so the typed letters replace the text it had
  // followed. From here on the subject counts as the user's own.
  TypeInto(wnd.GetTitleEdit(), "agenda");
  EXPECT_FALSE(wnd.IsFollowingText());
  // The text grows again, which would have changed the subject before; it has to stay as typed.
  TypeText(wnd, " at nine");
  EXPECT_EQ(Text(wnd.GetTitleEdit()), CString(u"agenda"));
  EXPECT_EQ(Text(wnd.m_hWnd), CString(u"New Comment - agenda - Plans *"));
  ASSERT_TRUE(wnd.SaveModified());
  EXPECT_EQ(Text(wnd.m_hWnd), CString(u"Comment - agenda")) << "stored: no change mark";
  // GetStoredId tells which article the save made, while GetArticleId stays 0 for a window opened
  // as new. Code that looks for the window of an article must not expect to find this one.
  const long id = wnd.GetStoredId();
  ASSERT_GT(id, 0);
  EXPECT_TRUE(IsFiledIn(id, folder));
  EXPECT_EQ(wnd.GetArticleId(), 0) << "the window of a new comment is never found by id";
}

TEST_F(ArticlePagesTest, ACommentNeedsASubjectAndATextAndRelatesWhatWasAddedBeforeItsFirstSave) {
  const long note = MakeArticle(artComment, u"Earlier note").GetID();
  CFloatArticleWnd& wnd = OpenComment(0, 5);
  // There is no article yet to relate the note to, so the window has to remember it until the
  // first save succeeds. The relation is checked only after the second attempt below.
  wnd.AddRelatedArticles({note});
  TypeInto(wnd.GetTitleEdit(), "subject only");
  SendMessageW(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CFloatWndBase::kSaveClose, BN_CLICKED), 0);
  Pump();
  // Fatal, because the next line reads the first box and would reach past the end of an empty
  // list.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(CStringResource(2091).GetString()));
  // A refused save keeps the window open with what was typed. The same window is completed below,
  // which shows that the failed attempt leaves it usable.
  EXPECT_FALSE(wnd.IsClosing());
  TypeText(wnd, "and a text");
  SendMessageW(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CFloatWndBase::kSaveClose, BN_CLICKED), 0);
  Pump();
  EXPECT_TRUE(wnd.IsClosing());
  const long id = wnd.GetStoredId();
  ASSERT_GT(id, 0);
  EXPECT_EQ(Relations(id, note, relReferedBy), 1);
  // The kind given when the window was opened has to end up in the stored article, read here
  // through a fresh object and not from the window.
  EXPECT_EQ(MArticleEx(&man, id).GetValueL(56, 0), 1) << "a comment of kind 5 is a discussion topic";
}

TEST_F(ArticlePagesTest, TheExpiryPeriodIsWrittenFromTodayOnlyWithTheDeleteRight) {
  // The label is built from the number of days, so it works for periods the menu does not offer,
  // such as the 12 of the next line.
  EXPECT_EQ(CFloatArticleWnd::ExpiryLabel(7), CString(u"7 days"));
  EXPECT_EQ(CFloatArticleWnd::ExpiryLabel(12), CString(u"12 days")) << "a period of no menu entry";
  CFloatArticleWnd& wnd = OpenComment(0);
  TypeText(wnd, "expires");
  // The period is chosen by its menu command. At this point only the window shows it; the date is
  // written by the save below.
  SendMessageW(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CFloatArticleWnd::kExpiry7, BN_CLICKED), 0);
  EXPECT_EQ(wnd.GetExpiryText(), CString(u"Expires: 7 days"));
  ASSERT_TRUE(wnd.SaveModified());
  // Cuts off the time of day, because the expiry is kept as a whole date: a comment saved at 15:00
  // with 7 days expires on today's day number plus 7, not plus 7.625.
  const double today = std::floor(static_cast<double>(CDateTime()));
  MArticleEx stored(&man, wnd.GetStoredId());
  EXPECT_DOUBLE_EQ(stored.GetExpiry(), today + 7);
  // A second window on the same article works the period out from the stored date, so choosing 7
  // days and opening the comment on the same day gives 7 again.
  CFloatArticleWnd& again = OpenComment(stored.GetID());
  EXPECT_EQ(again.GetExpiryDays(), 7) << "shown again as the period left";

  // Without the delete right the date stays as it is.
  MArticleEx theirs = MakeArticle(artComment, u"Theirs", shrPublished, u"text");
  // The right is taken away after the article was made, and the login is renewed so that the next
  // window is opened with the reduced rights.
  MakeReadOnlyForMe(theirs.GetID());
  Relog();
  CFloatArticleWnd& readOnly = OpenComment(theirs.GetID());
  EXPECT_TRUE(readOnly.IsReadOnly());
  EXPECT_FALSE(readOnly.IsCommandEnabled(CFloatArticleWnd::kExpiry));
  EXPECT_FALSE(readOnly.IsCommandEnabled(CFloatWndBase::kSaveClose));
  // The caption tells the user that the comment is read-only; the text is searched for anywhere in
  // it, as the title stands there too.
  EXPECT_NE(Text(readOnly.m_hWnd).Find(CStringResource(2067)), -1);
}

// Another window changes the shown comment (here: marks it read, as a list does)
// while this one holds typed text: the text stays, and the user is asked, once the
// change's notice has gone round, whether to store it (Yes: stored over the other
// change, which stays; No: the comment as stored now; Cancel: typing goes on, and a
// later save keeps the other change too).
TEST_F(ArticlePagesTest, AChangeOfTheShownCommentMadeElsewhereKeepsUnsavedEditsAndAsks) {
  // Only the beginning of the box's text is compared with this string below, so the box may go on
  // after it.
  const std::u16string question(CStringResArray(2142, true)[0].GetString());
  // Each answer gets its own comment and window, so no round depends on what the one before left
  // behind.
  for (int answer : {IDCANCEL, IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    MArticleEx made = MakeArticle(artComment, u"Shared", 0, u"first");
    // Stored as unread at first, so that the change made elsewhere leaves a trace: the value must
    // go from 1 to 0 and stay there through whatever this window stores.
    made.PutValue(propUnread, 1L);
    made.Update();
    CFloatArticleWnd& wnd = OpenComment(made.GetID());
    TypeText(wnd, " edited");
    ASSERT_TRUE(wnd.IsModified());
    // A separate object for the same article stands for the other window. It writes to the store
    // while the open window still holds the state it was opened with.
    MArticleEx elsewhere(&man, made.GetID());
    elsewhere.PutValue(propUnread, 0L);
    elsewhere.Update();
    boxes.Clear();
    // The answer is queued before the notice is delivered, because the box is answered at the
    // moment it is shown.
    boxes.QueueAnswer(answer);
    // The notice is handed to the window directly. The question does not come inside this call's
    // handling alone but once the queue has run, hence the Pump before the boxes are counted.
    wnd.OnRefreshHint(MRefreshHint(MRefreshHint::Changed, made.GetID(), entArticle));
    Pump();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, question.size()), question);
    // After Cancel the window must still hold the edit and count as modified. It is then saved
    // here, so that the checks below hold for all three answers.
    if (answer == IDCANCEL) {
      EXPECT_TRUE(wnd.IsModified()) << "nothing typed is dropped by the notice";
      EXPECT_NE(wnd.GetBodyText().Find(u"edited"), -1);
      ASSERT_TRUE(wnd.SaveModified());
    }
    MArticleEx stored(&man, made.GetID());
    EXPECT_EQ(stored.GetValueL(propUnread, 1), 0) << "the other window's change stays";
    EXPECT_FALSE(wnd.IsModified());
    // No throws the typed text away on both sides: the window shows the stored text again, and the
    // store has not received the edit.
    if (answer == IDNO) {
      EXPECT_EQ(wnd.GetBodyText(), CString(u"first"));
      EXPECT_EQ(stored.GetText().Find(u"edited"), -1);
    } else {
      EXPECT_NE(stored.GetText().Find(u"edited"), -1) << "the typed text is stored";
    }
  }
}

// Dragged articles and files land on the comment window (its editor included): rows of
// a new comment, to be related when it is stored; relations of a stored one at once.
TEST_F(ArticlePagesTest, WhatIsDroppedOnACommentBecomesItsRelatedArticles) {
  // A drag of articles, or of files as the desktop gives them.
  struct Dragged : CKelmirDataObject {
    // Builds what a file manager offers for dragged files: a movable global memory block with the
    // path list, stored under CF_HDROP. The block has to be locked while it is filled and unlocked
    // before it is handed to the data object.
    void Files(const std::vector<std::u16string>& paths) {
      const std::string bytes = kel::ole::MakeDropFiles(paths);
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
      std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
      GlobalUnlock(block);
      CreateNew(CF_HDROP, block);
    }
  };
  const long a = MakeArticle(artComment, u"First").GetID(), b = MakeArticle(artURL, u"Second").GetID();
  const std::string file = MakeFile("minutes.txt", "the minutes");
  Relog();
  // Plays a drag with the left button over the editor, the way OLE calls a target, and tells
  // whether the drop was accepted. A target refuses by failing DragEnter or by setting the effect
  // to none; then DragLeave ends the drag and false is returned without a drop.
  auto drop = [&](CFloatArticleWnd& wnd, _com_ptr_t<IDataObject> data) {
    _com_ptr_t<IDropTarget> target = kel::ole::DropTargetAt(wnd.GetEditor()->m_hWnd);
    EXPECT_TRUE(target) << "the editor's drops go to the window";
    // On entry this holds what the source allows; the target writes back what it would do. It
    // offers all three effects, so a refusal comes from the window and not from the source.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    if (!target || target->DragEnter(data.GetInterfacePtr(), MK_LBUTTON, POINTL{20, 20}, &effect) != S_OK ||
        effect == DROPEFFECT_NONE) {
      if (target) target->DragLeave();
      return false;
    }
    target->Drop(data.GetInterfacePtr(), MK_LBUTTON, POINTL{20, 20}, &effect);
    Pump();
    return true;
  };
  auto articles = [&](const std::vector<long>& ids) {
    // A new COM object already counts one reference, so the pointer takes it over with false
    // instead of adding another, which would leave the object behind.
    _com_ptr_t<Dragged> data(new Dragged(), false);
    data->SetVyxMan(man);
    data->SetData(ids, gKelmirArtsClipFrmt, 0);
    return _com_ptr_t<IDataObject>(data.GetInterfacePtr());
  };

  // A new comment only lists what is dropped, and relates it when it is stored.
  CFloatArticleWnd& fresh = OpenComment(0);
  ASSERT_TRUE(drop(fresh, articles({a, b})));
  // The rows keep the order in which the articles were dragged. Nothing is related yet, since the
  // new comment has no id.
  EXPECT_EQ(fresh.Pane().Relations().GetArticles(), (std::vector<long>{a, b}));
  HWND focus = GetFocus();
  EXPECT_TRUE(focus && IsChild(fresh.GetEditor()->m_hWnd, focus)) << "the keyboard goes back to the text";
  TypeText(fresh, "dropped two");
  ASSERT_TRUE(fresh.SaveModified());
  // One relation to either article is expected, which adds up to 2.
  EXPECT_EQ(Relations(fresh.GetStoredId(), a, relReferedBy) + Relations(fresh.GetStoredId(), b, relReferedBy), 2);

  // A stored comment relates at once: a dropped file becomes a new document, its own
  // article and one listed already are passed over.
  MArticleEx stored = MakeArticle(artComment, u"Stored", 0, u"text");
  Relog();
  CFloatArticleWnd& wnd = OpenComment(stored.GetID());
  // Emptied so that the check after the drops counts only notices they caused.
  hints.hints.clear();
  // Drags the comment's own article along with another one; it must not become related to itself.
  // The second drop repeats the first article, and the single relation counted below shows that it
  // was not added again.
  ASSERT_TRUE(drop(wnd, articles({a, stored.GetID()})));
  ASSERT_TRUE(drop(wnd, articles({a})));
  EXPECT_EQ(Relations(stored.GetID(), a, relReferedBy), 1);
  EXPECT_EQ(wnd.Pane().Relations().GetArticles(), std::vector<long>{a});
  EXPECT_FALSE(hints.hints.empty()) << "the views hear of the new relation";
  _com_ptr_t<Dragged> files(new Dragged(), false);
  files->Files({kel::FromPosixPath(file).Str()});
  ASSERT_TRUE(drop(wnd, _com_ptr_t<IDataObject>(files.GetInterfacePtr())));
  // The list held one article before, so the document made from the file stands second, at index
  // 1.
  const std::vector<long> listed = wnd.Pane().Relations().GetArticles();
  ASSERT_EQ(listed.size(), 2u);
  MArticleEx document(&man, listed[1]);
  EXPECT_EQ(document.GetType(), artDocument);
  EXPECT_EQ(Relations(stored.GetID(), document.GetID(), relReferedBy), 1);

  // Articles of another theme relate nothing.
  std::unique_ptr<VyxClipboard::CItems> foreign(CVyxClipboard::GetClipItems(0, std::vector<long>{b}));
  // Any number other than the open theme's makes the items foreign. The article id itself exists
  // here, so without the theme check it would be related to the comment.
  foreign->SetThemeID(theme + 1);
  wnd.Pane().Relations().RelateItems(*foreign);
  // The items convert to the global memory block they stand in, and the test gives that block back
  // itself.
  GlobalFree(static_cast<HGLOBAL>(static_cast<void*>(*foreign)));
  EXPECT_EQ(Relations(stored.GetID(), b, relReferedBy), 0);

  // Without the right to change the comment's relations, nothing may be dropped.
  MArticleEx theirs = MakeArticle(artComment, u"Theirs", shrPublished, u"text");
  MakeReadOnlyForMe(theirs.GetID());
  Relog();
  CFloatArticleWnd& readOnly = OpenComment(theirs.GetID());
  // The refusal is checked twice, as the window's own answer and as the outcome of a real drag,
  // and the store confirms that no relation was made.
  EXPECT_FALSE(readOnly.CanDropRelated());
  EXPECT_FALSE(drop(readOnly, articles({a})));
  EXPECT_EQ(Relations(theirs.GetID(), a, relReferedBy), 0);
}

// ---- internal messages

TEST_F(ArticlePagesTest, SendingPublishesTheMessageToItsRolesWhileSavingKeepsItOnHold) {
  MRoleEx otherRole(&man);
  otherRole.Initialize(other);
  // The two buttons differ in one stored value, the shared state; recipients and permissions must
  // come out the same for both.
  struct Case {
    UINT command;
    short state;
  } cases[] = {{CVoxWnd::kSend, shrPublished}, {CFloatWndBase::kSaveClose, shrOnHold}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    boxes.Clear();
    auto made = std::make_unique<CVoxWnd>(0, &man);
    // The reference is taken before the window moves into the list. Only ownership moves, the
    // window itself stays where it is.
    CVoxWnd& wnd = *made;
    comments.push_back(std::move(made));
    ASSERT_NE(wnd.CreateFloat(nullptr), nullptr);
    Pump();
    EXPECT_EQ(Text(wnd.m_hWnd), CString(u"New Internal Message"));
    // Recipients are entered by the role's name, which the window has to resolve to the role when
    // it stores the message.
    SetWindowTextW(wnd.GetRecipientsEdit(), otherRole.GetName().GetString());
    TypeText(wnd, "see you at nine");
    SendMessageW(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(c.command, BN_CLICKED), 0);
    Pump();
    EXPECT_TRUE(boxes.Boxes().empty()) << (boxes.Boxes().empty() ? std::string() : CString(boxes.Boxes()[0].text.c_str()).ToUtf8());
    ASSERT_TRUE(wnd.IsClosing());
    const long id = wnd.GetStoredId();
    ASSERT_GT(id, 0);
    MArticleEx stored(&man, id);
    EXPECT_EQ(stored.GetType(), artVOX);
    EXPECT_EQ(stored.GetSharedState(), c.state);
    // 17 is 16 plus 1, and comparing with 17 demands both bits; a test for non-zero would accept
    // either one alone.
    EXPECT_EQ(PermissionOf(id, other) & 17, 17) << "the recipient role may read it";
  }
  // Without any recipient nothing is stored.
  auto made = std::make_unique<CVoxWnd>(0, &man);
  // The same send without a recipient: one message, the keyboard placed in the recipients field so
  // that the user can go on there, and the window stays open with its text.
  CVoxWnd& empty = *made;
  comments.push_back(std::move(made));
  ASSERT_NE(empty.CreateFloat(nullptr), nullptr);
  Pump();
  boxes.Clear();
  TypeText(empty, "to nobody");
  SendMessageW(empty.m_hWnd, WM_COMMAND, MAKEWPARAM(CVoxWnd::kSend, BN_CLICKED), 0);
  Pump();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(CStringResource(CVoxWnd::kInfoNoRecipient).GetString()));
  EXPECT_EQ(GetFocus(), empty.GetRecipientsEdit());
  EXPECT_FALSE(empty.IsClosing());
}

// The toolbar of the comment and message windows offers what the article allows: a
// command it cannot do now is greyed or not shown at all.
TEST_F(ArticlePagesTest, TheToolbarOffersWhatTheArticleAllows) {
  MArticleEx stored = MakeArticle(artComment, u"Stored", 0, u"text");
  MArticleEx theirs = MakeArticle(artComment, u"Theirs", shrPublished, u"text");
  MakeReadOnlyForMe(theirs.GetID());
  MArticleEx synced = MakeArticle(artVOX, u"Sent", shrPublished, u"text");
  // Synchronisation is what closes a sent message to changes, so this one stands for a message
  // that has really left.
  MarkSynced(synced.GetID(), entArticle);
  Relog();
  // A hidden command has no visible button, a greyed one is visible but disabled, an offered one
  // is visible and enabled. The checks below derive both facts from this one value.
  enum State { hidden, greyed, offered };
  using W = CFloatArticleWnd;
  struct Case {
    const char* what;
    long kind;
    long id;
    std::vector<std::pair<UINT, State>> commands;
  } cases[] = {
      {"a new comment", 2, 0,
       {{W::kSaveClose, offered}, {W::kPrint, hidden}, {W::kNewComment, greyed}, {W::kBold, offered},
        {W::kExpiry, offered}, {W::kPrevious, hidden}, {W::kParentMessage, hidden}, {W::kSendCommand, hidden},
        {W::kForward, hidden}}},
      {"a stored comment", 2, stored.GetID(),
       {{W::kSaveClose, offered}, {W::kPrint, offered}, {W::kNewComment, offered}, {W::kPrevious, greyed}}},
      {"another's comment", 2, theirs.GetID(),
       {{W::kSaveClose, greyed}, {W::kBold, greyed}, {W::kExpiry, greyed}, {W::kPrint, offered}}},
      {"a new message", 3, 0,
       {{W::kSendCommand, offered}, {W::kSaveClose, offered}, {CVoxWnd::kReply, greyed}, {W::kForward, hidden},
        {W::kPrint, hidden}, {W::kPrevious, hidden}, {W::kParentMessage, greyed}, {W::kChildMessage, greyed}}},
      {"a sent message", 3, synced.GetID(),
       {{W::kSendCommand, hidden}, {W::kSaveClose, hidden}, {CVoxWnd::kReply, offered}, {W::kForward, offered},
        {W::kReplyAll, hidden}, {W::kBold, greyed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cast gives both branches of the choice the same type, so that one reference serves
    // comment and message windows.
    CFloatArticleWnd& wnd = c.kind == 3 ? static_cast<CFloatArticleWnd&>(OpenMessage(c.id)) : OpenComment(c.id);
    WTL::CToolBarCtrl toolbar(wnd.GetToolbar());
    ASSERT_NE(toolbar.m_hWnd, nullptr);
    for (const auto& [id, state] : c.commands) {
      // CommandToIndex gives -1 for a command without a button. A missing button and a hidden one
      // both count as not shown.
      const int index = toolbar.CommandToIndex(id);
      const bool shown = index >= 0 && !toolbar.IsButtonHidden(static_cast<int>(id));
      EXPECT_EQ(shown, state != hidden) << id;
      EXPECT_EQ(shown && toolbar.IsButtonEnabled(static_cast<int>(id)), state == offered) << id;
      // The window's own answer has to agree with the toolbar, also for hidden commands: these
      // must be refused when they arrive by another way, such as a shortcut.
      EXPECT_EQ(wnd.IsCommandEnabled(id), state == offered) << id;
    }
  }
}

// The send button's drop-down sends with a read receipt: the recipients' rows ask for
// one.
TEST_F(ArticlePagesTest, SendWithAReadReceiptFromTheSendButtonsMenu) {
  MRoleEx otherRole(&man);
  otherRole.Initialize(other);
  CVoxWnd& wnd = OpenMessage(0);
  SetWindowTextW(wnd.GetRecipientsEdit(), otherRole.GetName().GetString());
  TypeText(wnd, "read this");
  kel::test::RecordingMenuService menus;
  // The answer is laid down before the click, since the menu is answered as soon as it opens.
  menus.Answer(CVoxWnd::kSendWithReceipt);
  WTL::CToolBarCtrl toolbar(wnd.GetToolbar());
  RECT rc{};
  ASSERT_TRUE(toolbar.GetItemRect(toolbar.CommandToIndex(CVoxWnd::kSend), &rc));
  // The arrow at the button's right end opens its menu.
  QTest::mouseClick(kel::qtui::WidgetOf(toolbar.m_hWnd), Qt::LeftButton, Qt::NoModifier, QPoint(rc.right - 4, (rc.top + rc.bottom) / 2));
  Pump();
  // Exactly one menu must have opened. Had the click hit the main part of the button, the message
  // would have been sent at once and no menu recorded.
  ASSERT_EQ(menus.shown.size(), 1u);
  EXPECT_NE(kel::test::FindItem(menus.shown[0].items, CVoxWnd::kSendWithReceipt), nullptr);
  ASSERT_TRUE(wnd.IsClosing()) << "sent";
  VyxFlowControlType flow{};
  GetEffectivePermission(&man, wnd.GetStoredId(), other, &flow);
  // The receipt is kept with the recipient's permission, in the bit of value 4 of its flow
  // control, and not in the message itself. Other bits may be set as well.
  EXPECT_EQ(static_cast<long>(flow) & 4, 4);
  EXPECT_EQ(MArticleEx(&man, wnd.GetStoredId()).GetSharedState(), shrPublished);
}

// A message sent to typed e-mail addresses is mailed to those addresses (not to the
// members among its recipients, who read it in the theme), with its participants line,
// its text and the files of its related documents; one only saved, or sent to members
// only, mails nothing; a related document whose file is not here stops the send with
// its title, and nothing is stored or mailed. Typed and clicked as the user does,
// through the real mail bridge.
TEST_F(ArticlePagesTest, ASentMessageIsMailedToItsAddressesWithItsDocumentsAndOnlyWhenSent) {
  kel::test::FakeSendmail sendmail;
  // The mail bridge is a real program of the program folder; the background manager is
  // a window of this process, so that sending starts none.
  struct RealPrograms {
    // Puts the fixture's recording launcher aside, because the mail bridge has to be started as a
    // program here. The replaced one is remembered and set again at the end, also when an
    // assertion leaves the test early.
    kel::shell::Launcher* previous = kel::shell::SetLauncher(nullptr);
    // A window of the class by which the background manager is recognised, so that sending takes
    // it for running.
    HWND managerWnd = kel::test::RecordingWindows::Get().Create(Quandel::kManagerFrameClass);
    ~RealPrograms() {
      DestroyWindow(managerWnd);
      kel::shell::SetLauncher(previous);
    }
  } realPrograms;
  MRoleEx otherRole(&man);
  otherRole.Initialize(other);
  const std::string member = otherRole.GetName().ToUtf8();
  const std::string path = MakeFile("minutes.txt", "the minutes\n");
  const long here = LinkDocument(CString::FromUtf8(path));
  // The document exists in the theme, but no file exists under its path.
  const long gone = LinkDocument(CString::FromUtf8(path + ".gone"));
  Relog();
  const CStringResArray participants(2089, true);
  // Says which document a case relates to its message: none, the one with its file, or the one
  // whose file is missing.
  enum Related { none, present, missing };
  struct Case {
    const char* what;
    std::string recipients;
    Related related;
    UINT button;
    std::vector<std::string> mailedTo;  // empty: nothing mailed
    std::string line;                   // the participants line of the mail
    int box;                            // the message shown, 0: none (the window closes)
  } cases[] = {
      {"saved, not sent", member + "; ann@example.org", present, CFloatWndBase::kSaveClose, {}, "", 0},
      {"sent to a member only", member, present, CVoxWnd::kSend, {}, "", 0},
      {"a related document not here", member + "; ann@example.org", missing, CVoxWnd::kSend, {}, "",
       CVoxWnd::kInfoMissingDocument},
      {"a related document not here, only saved", "ann@example.org", missing, CFloatWndBase::kSaveClose, {}, "", 0},
      {"sent to a member and two addresses", member + "; ann@example.org; bob@example.org", present, CVoxWnd::kSend,
       {"ann@example.org", "bob@example.org"}, member + ";ann@example.org;bob@example.org", 0},
      {"sent to an address only, nothing related", "ann@example.org", none, CVoxWnd::kSend, {"ann@example.org"},
       "ann@example.org", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.Clear();
    // The fake mail program counts over the whole test, so a case compares with the count at its
    // own start.
    const size_t mailsBefore = sendmail.Count();
    CVoxWnd& wnd = OpenMessage(0);
    // Related before the recipients and the text are typed, as the message is not stored yet; the
    // window takes the documents along when it is saved or sent.
    if (c.related != none) wnd.AddRelatedArticles({c.related == present ? here : gone});
    TypeInto(wnd.GetRecipientsEdit(), c.recipients.c_str());
    TypeText(wnd, "lunch at noon");
    // The toolbar's button, clicked at its left end (the send button's arrow, at its
    // right end, opens its menu).
    WTL::CToolBarCtrl toolbar(wnd.GetToolbar());
    RECT rc{};
    ASSERT_TRUE(toolbar.GetItemRect(toolbar.CommandToIndex(c.button), &rc));
    QTest::mouseClick(kel::qtui::WidgetOf(toolbar.m_hWnd), Qt::LeftButton, Qt::NoModifier,
                      QPoint(rc.left + 4, (rc.top + rc.bottom) / 2));
    Pump();
    if (c.box) {
      ASSERT_EQ(boxes.Boxes().size(), 1u);
      // The message is a pattern with a place for the title of the document that is missing, which
      // is doc here.
      CString told;
      told.Format(CStringResource(c.box).GetString(), u"doc");
      EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(told.GetString()));
      EXPECT_FALSE(wnd.IsClosing());
      // The files are looked for before anything is written: a refused send leaves neither an
      // article nor a mail.
      EXPECT_LE(wnd.GetStoredId(), 0) << "nothing stored";
    } else {
      EXPECT_TRUE(boxes.Boxes().empty()) << (boxes.Boxes().empty() ? std::string()
                                                                    : CString(boxes.Boxes()[0].text.c_str()).ToUtf8());
      EXPECT_TRUE(wnd.IsClosing());
    }
    // This catches a mail sent at once. One that arrives late would slip through here and is
    // caught by the total after the loop.
    if (c.mailedTo.empty()) {
      EXPECT_EQ(sendmail.Count(), mailsBefore);
      continue;
    }
    const kel::test::ReceivedMail mail = sendmail.Next();
    EXPECT_EQ(mail.to, c.mailedTo);
    MArticleEx stored(&man, wnd.GetStoredId());
    EXPECT_EQ(mail.subject, stored.GetTitleUser().ToUtf8());
    // The mail begins with the participants label and the recipients, then a line break and the
    // text. The recipients typed with a semicolon and a space come out joined by a bare semicolon,
    // as the line column of the cases shows. Only the start is compared, so the body may go on
    // after it.
    const std::string start = participants[0].ToUtf8() + c.line + "\n\rlunch at noon";
    EXPECT_EQ(mail.body.substr(0, start.size()), start) << mail.body;
    if (c.related == present) {
      // Compares file name and contents, so the document has to travel whole and under its own
      // name, without its folder.
      EXPECT_EQ(mail.attachments, (std::vector<std::pair<std::string, std::string>>{{"minutes.txt", "the minutes\n"}}));
    } else {
      EXPECT_TRUE(mail.attachments.empty());
    }
  }
  // A mail of a case that should send none would have come by now, after the last.
  EXPECT_EQ(sendmail.Count(), 2u);
}

TEST_F(ArticlePagesTest, AnSmsSenderIsANumberOrAShortNameAndALongTextIsAskedAbout) {
  // The pairs mark the limits: Gardener with 8 characters passes and Gardeners with 9 does not. A
  // blank inside, a leading plus or a leading digit followed by letters is refused. An empty or
  // blank sender passes, as the sender need not be given.
  struct Case {
    const char16_t* sender;
    bool ok;
  } cases[] = {{u"Garden", true},   {u"Gardener", true},  {u"Gardeners", false}, {u"My team", false},
               {u"+team", false},   {u"1team", false},    {u"   ", true},        {u"", true}};
  for (const Case& c : cases) {
    CString sender(c.sender);
    EXPECT_EQ(CVoxWnd::CheckSender(sender), c.ok) << CString(c.sender).ToUtf8();
  }
  // A message to a contact's mobile: the SMS controls show, the counter counts down.
  MArticleEx ann = MakeArticle(artContact, u"Ann Lee");
  // The mobile number is what makes an SMS to this contact possible; it is stored and the login
  // renewed before the recipient is entered.
  ann.PutValue(9, u"+491701234567");
  ann.Update();
  Relog();
  auto made = std::make_unique<CVoxWnd>(0, &man);
  CVoxWnd& wnd = *made;
  comments.push_back(std::move(made));
  ASSERT_NE(wnd.CreateFloat(nullptr), nullptr);
  Pump();
  EXPECT_FALSE(IsWindowVisible(wnd.Pane().GetDlgItem(CVoxWnd::kSender))) << "no SMS recipient yet";
  // Setting the text does not move the keyboard, so the lost-focus notice that makes the window
  // look at its recipients is sent by hand right after. The SMS controls appear in answer to it.
  SetWindowTextW(wnd.GetRecipientsEdit(), u"Ann Lee!");
  SendMessageW(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CVoxWnd::kRecipients, EN_KILLFOCUS),
               reinterpret_cast<LPARAM>(wnd.GetRecipientsEdit()));
  TypeText(wnd, "see you");
  EXPECT_TRUE(IsWindowVisible(wnd.Pane().GetDlgItem(CVoxWnd::kSender)));
  // One SMS holds 160 characters and the typed text has 7, which leaves 153.
  EXPECT_EQ(Text(wnd.Pane().GetDlgItem(CVoxWnd::kSmsCounter)), CString(u"153"));
  // A bad sender is refused with the keyboard on it; a long text is asked about.
  SetDlgItemTextW(wnd.Pane().m_hWnd, CVoxWnd::kSender, u"9 lives");
  SendMessageW(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CVoxWnd::kSend, BN_CLICKED), 0);
  Pump();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(CStringResource(CVoxWnd::kInfoBadSender).GetString()));
  // The control holds an inner edit field that takes the keyboard, so the focused window's parent
  // is compared and not the focused window.
  EXPECT_EQ(GetParent(GetFocus()), wnd.Pane().GetDlgItem(CVoxWnd::kSender)) << "the sender's edit";
  SetDlgItemTextW(wnd.Pane().m_hWnd, CVoxWnd::kSender, u"Garden");
  // With the 7 characters from before the text has 167, 7 beyond the 160 of one SMS, and the
  // counter turns negative. The check looks at the minus sign only.
  TypeText(wnd, std::string(160, 'x').c_str());
  EXPECT_EQ(Text(wnd.Pane().GetDlgItem(CVoxWnd::kSmsCounter)).Left(1), CString(u"-")) << "beyond an SMS";
  // One answer is queued and used up by the first send. The second send below finds none and gets
  // the recorder's default.
  boxes.QueueAnswer(IDNO);
  SendMessageW(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CVoxWnd::kSend, BN_CLICKED), 0);
  Pump();
  // The recorder was not cleared, so the box about the bad sender is the first and the question
  // about the length the second.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_FALSE(wnd.IsClosing()) << "No keeps the message";
  SendMessageW(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(CVoxWnd::kSend, BN_CLICKED), 0);
  Pump();
  ASSERT_TRUE(wnd.IsClosing()) << "Yes (the default answer here) sends";
  MArticleEx stored(&man, wnd.GetStoredId());
  // The sender accepted in the end is stored with the message, not the one that was refused.
  EXPECT_EQ(stored.GetValue(67), CString(u"Garden"));
}

TEST_F(ArticlePagesTest, ASentMessageIsReadOnlyOnceSynchronisedAndUntilThenEditable) {
  MArticleEx message = MakeArticle(artVOX, u"Note", shrPublished, u"text");
  Relog();
  // Opens a further window on the same message and returns a pointer to it. The list owns the
  // window, and the pointer stays valid when the list grows because the list holds pointers too.
  auto open = [&] {
    auto made = std::make_unique<CVoxWnd>(message.GetID(), &man);
    CVoxWnd& wnd = *made;
    comments.push_back(std::move(made));
    EXPECT_NE(wnd.CreateFloat(nullptr), nullptr);
    Pump();
    return &wnd;
  };
  EXPECT_FALSE(open()->IsReadOnly()) << "sent, not yet synchronised";
  // Nothing but the synchronisation mark changes between the two windows, so the difference in
  // what they allow comes from it.
  MarkSynced(message.GetID(), entArticle);
  Relog();
  CVoxWnd* synced = open();
  EXPECT_TRUE(synced->IsReadOnly());
  EXPECT_FALSE(IsWindowEnabled(synced->GetRecipientsEdit()));
  // A sent message is answered: reply and forward (reply to all only to another's).
  EXPECT_FALSE(synced->IsCommandShown(CVoxWnd::kSend));
  EXPECT_FALSE(synced->IsCommandShown(CFloatWndBase::kSaveClose));
  for (UINT id : {static_cast<UINT>(CVoxWnd::kReply), static_cast<UINT>(CVoxWnd::kForward)})
    EXPECT_TRUE(synced->IsCommandEnabled(id)) << id;
  EXPECT_FALSE(synced->IsCommandShown(CVoxWnd::kReplyAll)) << "one's own message";
}

TEST_F(ArticlePagesTest, TheMessageListShowsEachMessagesStateParticipantsAndAttachments) {
  // The creator is 0 for the user and 1 for the other role. A message published but not yet
  // synchronised shows the same state line as one on hold, namely 0; the user's sent one has 1 and
  // a received one 2.
  struct Case {
    const char16_t* title;
    long creator;
    short share;
    bool synced;
    int stateLine;  // of string list 2109
  } cases[] = {{u"Mine on hold", 0, shrOnHold, true, 0},
               {u"Mine unsynced", 0, shrPublished, false, 0},
               {u"Mine sent", 0, shrPublished, true, 1},
               {u"Theirs", 1, shrPublished, true, 2}};
  MRoleEx otherRole(&man);
  otherRole.Initialize(other);
  MRoleEx meRole(&man);
  meRole.Initialize(me);
  const long note = MakeArticle(artComment, u"Agenda").GetID();
  for (const Case& c : cases) {
    MArticleEx message = MakeArticle(artVOX, c.title, c.share, u"text");
    // The permission goes to the other side of the conversation: to the other role for the user's
    // messages, to the user for the received one. The participants column is built from this
    // pairing.
    message.GrantPermission(c.creator ? me : other, static_cast<VyxPermissionType>(17));
    message.Update();
    SetCreator(message.GetID(), c.creator ? other : me);
    if (c.synced) MarkSynced(message.GetID(), entArticle);
    // Only the received message gets a related article, so the attachment column must show an
    // image in that one row.
    if (c.creator) MArticleBase::CreateRelation(&man, message.GetID(), note, relReferedBy, CString());
  }
  Relog();
  // A parent without WS_VISIBLE, there to carry the views; nothing has to appear on the screen.
  HWND parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 700, 400, nullptr, nullptr, nullptr, nullptr);
  // The same four messages are checked in both forms of the list, which have to agree on states,
  // participants and attachments.
  for (UINT id : {33209u, 33309u}) {
    SCOPED_TRACE(id);
    std::unique_ptr<IViewContainerItem> view = CreateViewItem(parent, id, WS_CHILD, 0, &man);
    auto* list = dynamic_cast<CVoxListWnd*>(view.get());
    ASSERT_NE(list, nullptr);
    view->Open(MPageParms(id));
    if (id == 33309) { EXPECT_TRUE(list->IsPreviewMode()) << "the theme-top form shows preview rows"; }
    list->FillRows();
    // The list loads its rows in steps and answers non-zero while some are left. Counting before
    // it answers 0 could see an incomplete list.
    while (SendMessageW(list->m_hWnd, kMsgListPump, 0, 0) != 0) {
    }
    ASSERT_EQ(list->GetItemCount(), 4);
    // Columns are looked up by name, so the test does not depend on their places in either form.
    // An index left at -1 fails the check after the loop instead of being used as a column.
    int title = -1, recipient = -1, state = -1, attach = -1;
    for (int col = 0; col < list->GetColumnCount(); ++col) {
      const CString name = list->GetColumn(col)->m_name;
      if (name == u"Title") title = col;
      if (name == u"Recipient") recipient = col;
      if (name == u"VoxState") state = col;
      if (name == u"Attach") attach = col;
    }
    ASSERT_TRUE(title >= 0 && recipient >= 0 && state >= 0 && attach >= 0);
    // Rows are matched to their cases by title, since the order in which the list sorts them is
    // not part of this test.
    for (int row = 0; row < list->GetItemCount(); ++row) {
      const CString shown = list->GetItemValue(row, title);
      const Case* c = nullptr;
      for (const Case& k : cases)
        if (shown == k.title) c = &k;
      ASSERT_NE(c, nullptr) << shown.ToUtf8();
      SCOPED_TRACE(shown.ToUtf8());
      auto* images = list->GetImages(row, state);
      ASSERT_TRUE(images && !images->empty()) << "a state image";
      MArticleEx message(&man, list->GetItemData(row));
      int line = -1;
      CVoxListWnd::StateImage(message, &line);
      EXPECT_EQ(line, c->stateLine);
      const CString participants = list->GetItemValue(row, recipient);
      const CStringResArray lines(2089, true);
      EXPECT_EQ(participants, lines[c->creator ? 1 : 0] + otherRole.GetName()) << "to whom the user wrote, or from whom";
      auto* attached = list->GetImages(row, attach);
      EXPECT_EQ(attached && !attached->empty(), c->creator != 0) << "only the message with a related article";
    }
  }
  // The views are gone by now, as each is released at the end of its round, before the parent.
  DestroyWindow(parent);
}

// ---- events

TEST_F(ArticlePagesTest, AWholeDayEventIsStoredFromMidnightToTheMidnightAfterAndShownAsItsDays) {
  CFloatEventWnd& wnd = Open<CFloatEventWnd>(0);
  EXPECT_EQ(Text(wnd.m_hWnd), CString(u"New Event"));
  Type(wnd, CEventPage::kTitle, "fair");
  // Times within the day are set on purpose, 10:00 and 12:00, to show that the whole-day box
  // overrules them.
  wnd.GetPage().Times().SetStartDate(Ole(2026, 12, 3, 10, 0));
  wnd.GetPage().Times().SetEndDate(Ole(2026, 12, 4, 12, 0));
  Check(wnd, CEventPage::kAllDay, true);
  ASSERT_TRUE(wnd.SaveModified()) << (BoxTexts().empty() ? std::string() : CString(BoxTexts().back().c_str()).ToUtf8());
  const long id = wnd.GetPage().GetArticleId();
  MArticleEx stored(&man, id);
  QelDataMan::CEvent event(&stored);
  // The end is the midnight after the last day: the 3rd to the 4th of December is stored as the
  // 3rd 0:00 to the 5th 0:00, exactly two days.
  EXPECT_DOUBLE_EQ(event.GetStartTime(), Ole(2026, 12, 3));
  EXPECT_DOUBLE_EQ(event.GetEndTime(), Ole(2026, 12, 5));
  EXPECT_DOUBLE_EQ(event.GetReminderPeriod(), -1.0) << "no reminder distance: none";
  CFloatEventWnd& again = Open<CFloatEventWnd>(id);
  EXPECT_EQ(Text(again.m_hWnd), CString(u"Event - fair"));
  EXPECT_EQ(SendMessageW(Item(again, CEventPage::kAllDay), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_DOUBLE_EQ(again.GetPage().Times().GetStartDate(), Ole(2026, 12, 3));
  // The page turns the stored end back into the last day, the 4th. Converting to long drops the
  // time of day, so only the day is compared.
  EXPECT_DOUBLE_EQ(static_cast<double>(static_cast<long>(again.GetPage().Times().GetEndDate())), Ole(2026, 12, 4));
  // Filling the fields from the store must not count as an edit, or closing the window untouched
  // would ask about changes.
  EXPECT_FALSE(again.IsModified());
}

TEST_F(ArticlePagesTest, ParticipantsBecomeRelationsTextStaysTextAndARemovedOneLosesItsRelation) {
  const long own = OwnContact();
  const long ann = MakeArticle(artContact, u"Ann Lee").GetID();
  const long bob = MakeArticle(artMember, u"Bob Stone").GetID();
  // The member belongs to the other role. That is what the checks on publishing and on that role's
  // permission rest on.
  SetCreator(bob, other);
  Relog();
  CFloatEventWnd& wnd = Open<CFloatEventWnd>(0);
  EXPECT_EQ(wnd.GetPage().OwnContact(), own);
  EXPECT_TRUE(wnd.GetPage().Participants().IsSelect(own)) << "a new event starts with the user";
  EXPECT_TRUE(IsWindowEnabled(Item(wnd, CEventPage::kAnswer)));
  Type(wnd, CEventPage::kTitle, "planning");
  // Known people go in as article ids, free text beside them. The ids are to become relations,
  // while the text is kept with the event as it stands.
  wnd.GetPage().Participants().SetText({static_cast<int>(own), static_cast<int>(ann), static_cast<int>(bob)},
                                       CString(u"the caterer"));
  ASSERT_TRUE(wnd.SaveModified());
  const long id = wnd.GetPage().GetArticleId();
  // Asks the store for the contacts and members taking part in the event, by relation and not from
  // the window. The ids are sorted because the order of the result does not matter.
  auto participants = [&] {
    std::vector<long> ids;
    MArticleCol col;
    col.Initialize(&man, queryContacts | queryMembers, id, qcdEventParticips);
    for (MArticleEnumPtr all = col.GetEnumerator(); all->MoveNext();) ids.push_back(all->GetCurrent()->GetID());
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  std::vector<long> expected{own, ann, bob};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(participants(), expected);
  MArticleEx stored(&man, id);
  EXPECT_EQ(QelDataMan::CEvent(&stored).GetParticipantsEx(), CString(u"the caterer"));
  EXPECT_EQ(stored.GetSharedState(), shrPublished) << "a member taking part publishes the event";
  EXPECT_EQ(PermissionOf(id, other) & 17, 17) << "the member's role may read and refer to it";
  // The user's own participation counts as accepted without the answer having been touched.
  EXPECT_EQ(QelDataMan::CEvent(&stored).GetAcceptParticipation(own), apAccepted);

  // Ann taken out of the field loses her relation; the user out of it, the answer goes
  // grey and is not written.
  CFloatEventWnd& again = Open<CFloatEventWnd>(id);
  // The new selection replaces the old one as a whole: whoever is not named in it loses the
  // relation on saving. The free text is given again so that it stays.
  again.GetPage().Participants().SetText({static_cast<int>(bob)}, CString(u"the caterer"));
  ASSERT_TRUE(again.SaveModified());
  EXPECT_EQ(participants(), std::vector<long>{bob});
  EXPECT_FALSE(IsWindowEnabled(Item(again, CEventPage::kAnswer)));
}

TEST_F(ArticlePagesTest, AReadOnlyEventStoresOnlyTheReminderAndTheBusyStatus) {
  MArticleEx made = MakeArticle(artEvent, u"Not mine", shrPublished);
  // The event wrapper writes into the article it is given, so both times go to the store with the
  // single Update below.
  QelDataMan::CEvent(&made).SetStartTime(Ole(2026, 12, 10, 9, 0));
  QelDataMan::CEvent(&made).SetEndTime(Ole(2026, 12, 10, 10, 0));
  made.Update();
  MakeReadOnlyForMe(made.GetID());
  Relog();
  CFloatEventWnd& wnd = Open<CFloatEventWnd>(made.GetID());
  EXPECT_TRUE(wnd.GetPage().IsReadOnly());
  EXPECT_TRUE(IsWindowEnabled(Item(wnd, CEventPage::kReminder)));
  // Setting the text from code works even on a field the user cannot edit. The title is changed to
  // show that saving leaves it out, not merely that typing is blocked.
  Set(wnd, CEventPage::kTitle, u"Changed");
  Set(wnd, CEventPage::kReminder, CTimeDistCbo::GetHoursText(2).GetString());
  ASSERT_TRUE(wnd.GetBasePage().Save(false));
  MArticleEx stored(&man, made.GetID());
  EXPECT_EQ(stored.GetTitleUser(), CString(u"Not mine"));
  // Reminder distances are kept in days, so two hours are 2/24, about 0.0833. A small tolerance is
  // allowed because the value passes through the text of the field.
  EXPECT_NEAR(QelDataMan::CEvent(&stored).GetReminderPeriod(), 2.0 / 24, 1e-6);
}

// ---- e-mails

TEST_F(ArticlePagesTest, AnEMailIsRefusedFieldByFieldWithTheKeyboardOnTheFieldAtFault) {
  // Every refused case has one fault, so the message and the field can be assigned to it. A blank
  // subject counts as empty, an address needs something after the at sign, and the copy field is
  // checked as strictly as the recipients.
  struct Case {
    const char16_t *sender, *subject, *to, *cc;
    int message;  // 0: stored
    int field;
  } cases[] = {
      {u"", u"Hello", u"ann@example.org", u"", CEmailPage::kInfoNoSender, CEmailPage::kSender},
      {u"me@example.org", u" ", u"ann@example.org", u"", CEmailPage::kInfoEmptySubject, CEmailPage::kSubject},
      {u"me@example.org", u"Hello", u"", u"", CEmailPage::kInfoBadAddress, CEmailPage::kTo},
      {u"me@example.org", u"Hello", u"ann@", u"", CEmailPage::kInfoBadAddress, CEmailPage::kTo},
      {u"me@example.org", u"Hello", u"ann@example.org", u"bob", CEmailPage::kInfoBadAddress, CEmailPage::kCc},
      {u"me@example.org", u"Hello", u"ann@example.org; bob@example.org", u"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.to).ToUtf8() + " " + CString(c.cc).ToUtf8());
    boxes.Clear();
    // Counted anew in each round, because the last case does store an e-mail.
    const long before = Articles(artEmail);
    CFloatEmailWnd& wnd = Open<CFloatEmailWnd>(0);
    Set(wnd, CEmailPage::kSender, c.sender);
    Set(wnd, CEmailPage::kSubject, c.subject);
    Set(wnd, CEmailPage::kTo, c.to);
    Set(wnd, CEmailPage::kCc, c.cc);
    SendMessageW(Item(wnd, CFloatPage::kOk), BM_CLICK, 0, 0);
    Pump();
    if (c.message == 0) {
      EXPECT_TRUE(boxes.Boxes().empty());
      // Two addresses separated by a semicolon are accepted and give one article, not one per
      // address.
      EXPECT_EQ(Articles(artEmail), before + 1);
      continue;
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, std::u16string(CStringResource(c.message).GetString()));
    // The page moves the keyboard to the field to be corrected. The text fields were filled
    // without taking the focus, so it can only have come there through the refusal.
    EXPECT_EQ(GetFocus(), Item(wnd, c.field));
    EXPECT_EQ(Articles(artEmail), before) << "nothing stored";
  }
}

TEST_F(ArticlePagesTest, ANewEMailStartsFromTheUsersOwnContactAndOnlyAnUnsyncedComposedOneStaysEditable) {
  // Must exist before the window opens, because the page takes the sender from it when it is
  // created.
  OwnContact();
  CFloatEmailWnd& fresh = Open<CFloatEmailWnd>(0);
  EXPECT_EQ(Text(Item(fresh, CEmailPage::kSender)), CString(u"\"Me Myself\"")) << "no address: the name alone";
  EXPECT_EQ(Text(Item(fresh, CFloatPage::kOk)), CString(u"Send"));
  EXPECT_FALSE(IsWindowVisible(Item(fresh, CEmailPage::kReply))) << "nothing to answer yet";

  // An e-mail stays editable while it carries the reference of a composed one and has not been
  // synchronised. Without that reference it is read-only even if it is not synchronised, as the
  // third case shows.
  struct Case {
    const char16_t* reference;
    bool synced;
    bool readOnly;
  } cases[] = {{u"send", false, false}, {u"send", true, true}, {u"", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.reference).ToUtf8() + (c.synced ? " synced" : ""));
    MArticleEx mail = MakeArticle(artEmail, u"Minutes");
    mail.SetArtRef(c.reference);
    mail.Update();
    if (c.synced) MarkSynced(mail.GetID(), entArticle);
    Relog();
    CFloatEmailWnd& wnd = Open<CFloatEmailWnd>(mail.GetID());
    EXPECT_EQ(wnd.GetPage().IsReadOnly(), c.readOnly);
    // The button that chooses recipients follows the read-only state, so the addresses cannot be
    // changed by that way either.
    EXPECT_EQ(IsWindowEnabled(Item(wnd, CEmailPage::kChooseTo)) != FALSE, !c.readOnly);
    EXPECT_EQ(Text(wnd.m_hWnd), CString(u"E-mail - Minutes"));
  }
}

// A received e-mail kept as a message file (".mht", any case) opens in the desktop's
// mail program, the file one argument of its own; without such a file, or without a
// mail program, the button is not offered.
TEST_F(ArticlePagesTest, AStoredMessageFileOpensInTheDesktopsMailProgram) {
  // A desktop of its own: configuration and data folders apart from the user's.
  const kel::test::PrivateDesktop desktop;
  // The two files written here make a small desktop: the list names the default program for the
  // message type, the desktop entry tells how to start it. The %f in its Exec line stands for one
  // file.
  const std::string apps = kel::DataHomeFolder() + "/applications";
  kel::MakeDirs(apps);
  kel::test::WriteFile(apps + "/mimeapps.list", "[Default Applications]\nmessage/rfc822=mailer.desktop\n");
  kel::test::WriteFile(apps + "/mailer.desktop", "[Desktop Entry]\nExec=mailer --open %f\n");
  struct Case {
    const char* what;
    std::string file;
    bool offered;
  } cases[] = {{"a message file", "Mail One.MHT", true}, {"another document", "note.txt", false}};
  // The fixture refuses starts by default; here the start has to count as successful.
  launcher.answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launcher.started.clear();
    // The file name has a space and capital letters in its ending. The button must still be
    // offered, and the path must reach the program as one argument and not be split at the space.
    const std::string path = MakeFile(c.file, "From: a@example.org\r\n\r\nbody");
    MArticleEx mail = MakeArticle(artEmail, u"Received", shrPublished, u"body");
    mail.SetLinkUser(kel::FromPosixPath(path));
    mail.Update();
    Relog();
    CFloatEmailWnd& wnd = Open<CFloatEmailWnd>(mail.GetID());
    HWND button = Item(wnd, CEmailPage::kOpenMht);
    EXPECT_EQ(IsWindowVisible(button) != FALSE, c.offered);
    EXPECT_EQ(IsWindowEnabled(button) != FALSE, c.offered);
    if (!c.offered) continue;
    SendMessageW(wnd.GetBasePage().m_hWnd, WM_COMMAND, MAKEWPARAM(CEmailPage::kOpenMht, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    // The list was emptied at the start of the round, so a single entry means that one click
    // started one program.
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].program, "mailer");
    EXPECT_EQ(launcher.started[0].args, (std::vector<std::string>{"--open", path}));
  }
  // The environment belongs to the whole test process, so these settings are taken back for the
  // tests that run after this one, and the two files are removed.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_CONFIG_DIRS");
  unsetenv("XDG_DATA_DIRS");
  std::remove((apps + "/mimeapps.list").c_str());
  std::remove((apps + "/mailer.desktop").c_str());
}

TEST_F(ArticlePagesTest, AnAnswerAddressesTheSenderOrEveryoneButTheUserAndQuotesTheSource) {
  MArticleEx source = MakeArticle(artEmail, u"Re: Budget", 0, u"<p>the numbers</p>");
  CEmail(&source).SetSender(u"Ann Lee <ann@example.org>");
  CEmail(&source).SetRecipient(u"me@example.org; bob@example.org");
  source.Update();
  const long note = MakeArticle(artComment, u"Attached note").GetID();
  // A related article on the source, to tell forwarding, which takes it along, from replying,
  // which does not.
  MArticleBase::CreateRelation(&man, source.GetID(), note, relReferedBy, CString());
  Relog();
  MArticleEx read(&man, source.GetID());
  // For the reply to all the address is left null, which skips the exact comparison; that case
  // looks for the sender somewhere in the field instead. A reply keeps the existing Re: prefix,
  // while a forward puts Fw: in front of it.
  struct Case {
    int kind;  // 0 reply, 1 reply to all, 2 forward
    const char16_t* to;
    const char16_t* subject;
  } cases[] = {{0, u"ann@example.org", u"Re: Budget"},
               {1, nullptr, u"Re: Budget"},
               {2, u"", u"Fw: Re: Budget"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CFloatEmailWnd& wnd = Open<CFloatEmailWnd>(0);
    if (c.kind == 2)
      wnd.GetPage().InitForward(read);
    else
      wnd.GetPage().InitReply(read, c.kind == 1);
    Pump();
    if (c.to) {
      EXPECT_EQ(Text(Item(wnd, CEmailPage::kTo)), CString(c.to));
    }
    if (c.kind == 1) {
      EXPECT_NE(Text(Item(wnd, CEmailPage::kTo)).Find(u"ann@example.org"), -1);
    }
    EXPECT_EQ(Text(Item(wnd, CEmailPage::kSubject)), CString(c.subject)) << "a prefix is never doubled";
    EXPECT_TRUE(wnd.IsModified()) << "an answer counts as changed from the start";
    const CString body = wnd.GetPage().Editor().GetText(false);
    EXPECT_NE(body.Find(u"the numbers"), -1);
    // The quoted header is part of an HTML text. Unescaped, the address in angle brackets would be
    // read as a tag and vanish from what the user sees.
    EXPECT_NE(body.Find(u"Ann Lee &lt;ann@example.org&gt;"), -1) << "the header's fields are escaped";
    // A forward lists the source's related article, both kinds of reply start with none.
    EXPECT_EQ(wnd.GetPage().Relations().GetArticles().size(), c.kind == 2 ? 1u : 0u);
  }
}

// ---- business tickets

TEST_F(ArticlePagesTest, ATicketFromACaseIsTitledByTheCaseTheDayAndTheRoleAndBecomesItsChild) {
  const MArticleEx businessCase = MakeArticle(artBusinessCase, u"Repair", 0, u"<p>the roof</p>");
  CFloatTicketWnd& wnd = Open<CFloatTicketWnd>(0);
  // The id of the case travels in the message's first parameter, and the page fills itself from
  // that article.
  SendMessageW(wnd.m_hWnd, CFloatTicketWnd::kMsgInitFromCase, static_cast<WPARAM>(businessCase.GetID()), 0);
  Pump();
  MRoleEx role(&man);
  role.Initialize(me);
  const CString expected = u"Repair (" + CDateTime().FormatDate() + u", " + role.GetName() + u")";
  EXPECT_EQ(Text(Item(wnd, CTicketPage::kTitle)), expected);
  // A new ticket has no step to show yet, and the field cannot be used. The step is set by the
  // save, as the stored reference below shows.
  EXPECT_EQ(Text(Item(wnd, CTicketPage::kCaseStep)), CString());
  EXPECT_FALSE(IsWindowEnabled(Item(wnd, CTicketPage::kCaseStep)));
  ASSERT_TRUE(wnd.SaveModified());
  const long id = wnd.GetPage().GetArticleId();
  MArticleEx stored(&man, id);
  EXPECT_EQ(stored.GetArtRef(), CStringResArray(2196, true)[3]) << "the first case step";
  EXPECT_NE(stored.GetText().Find(u"the roof"), -1);
  // The relation runs from the case to the ticket, so the case is the parent.
  EXPECT_EQ(Relations(businessCase.GetID(), id, relParentOf), 1);
}

TEST_F(ArticlePagesTest, OnlyAPublishedTicketWithAStepLinksToTheStepOnTheServer) {
  // Publishing and a step are both needed for the link: each of the first two cases lacks one of
  // them, the third has both.
  struct Case {
    const char16_t* step;
    short share;
    const char16_t* shown;
    bool link;
  } cases[] = {{u"", shrPublished, u"(no step)", false},
               {u"Offer", shrNotPublished, u"Offer", false},
               {u"Offer", shrPublished, u"Offer", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.step).ToUtf8());
    MArticleEx ticket = MakeArticle(artBusinessTicket, u"Ticket", c.share);
    ticket.SetArtRef(c.step);
    ticket.Update();
    Relog();
    CFloatTicketWnd& wnd = Open<CFloatTicketWnd>(ticket.GetID());
    EXPECT_EQ(Text(Item(wnd, CTicketPage::kCaseStep)), CString(c.shown));
    EXPECT_EQ(IsWindowVisible(Item(wnd, CTicketPage::kWebLink)) != FALSE, c.link);
    ASSERT_NE(wnd.GetPage().Tasks(), nullptr) << "a stored ticket lists its tasks";
  }
  // The tasks of a ticket: those it is the parent of.
  MArticleEx ticket = MakeArticle(artBusinessTicket, u"With tasks", shrPublished);
  const long task = MakeArticle(artTask, u"Measure the roof").GetID();
  // Without a relation to the ticket this task must stay out of the list, which the count of 1
  // below confirms.
  MakeArticle(artTask, u"Unrelated");
  MArticleBase::CreateRelation(&man, ticket.GetID(), task, relParentOf, CString());
  Relog();
  CFloatTicketWnd& withTasks = Open<CFloatTicketWnd>(ticket.GetID());
  CTicketTasksListWnd* tasks = withTasks.GetPage().Tasks();
  ASSERT_NE(tasks, nullptr);
  // As with the message list, rows arrive in steps; the count is right once the list answers 0.
  while (SendMessageW(tasks->m_hWnd, kMsgListPump, 0, 0) != 0) {
  }
  ASSERT_EQ(tasks->GetItemCount(), 1);
  EXPECT_EQ(tasks->GetItemData(0), task);
  // The newest window is the ticket with tasks, so the one before it is the last case of the loop,
  // published and with the step Offer. Opening another page window in between would break this
  // index.
  CFloatTicketWnd& last = *static_cast<CFloatTicketWnd*>(wnds[wnds.size() - 2].get());
  EXPECT_EQ(last.GetPage().WebLink(CString()), CString()) << "no key, no link";
  const CString link = last.GetPage().WebLink(u"k3y");
  const int dia = link.Find(u"?dia=editcase&lang=");
  const int step = link.Find(u"&casestep=Offer");
  const int auth = link.Find(u"&auth=k3y");
  // The parts are looked for in their order: the page and language first, then the step, then the
  // key. The first must not stand at position 0, as the server's address has to come before it.
  EXPECT_TRUE(dia > 0 && step > dia && auth > step) << link.ToUtf8();
}

}  // namespace

namespace {

using namespace QelDataMan;

// The windows as a user sees them, against tests/fixtures/ui/goldens/<name>.png
// (KELMIR_UPDATE_GOLDENS=1 writes them): every field labelled, nothing cut off.
TEST_F(ArticlePagesTest, TheEventEMailTicketCommentAndMessageWindowsAsAUserSeesThem) {
  MArticleEx event = MakeArticle(artEvent, u"Garden fair", 0, u"Stalls from nine.");
  QelDataMan::CEvent(&event).SetStartTime(kel::test::OleDate(2026, 12, 20, 9, 0));
  QelDataMan::CEvent(&event).SetEndTime(kel::test::OleDate(2026, 12, 20, 17, 0));
  QelDataMan::CEvent(&event).SetLocation(u"Town square");
  event.Update();
  MArticleEx mail = MakeArticle(artEmail, u"Seed order", 0, u"<p>Please send the beans.</p>");
  CEmail(&mail).SetSender(u"Ann Lee <ann@example.org>");
  CEmail(&mail).SetRecipient(u"shop@example.org");
  CEmail(&mail).SetReceivedTime(kel::test::OleDate(2026, 12, 14, 10, 30));
  mail.Update();
  MArticleEx ticket = MakeArticle(artBusinessTicket, u"Roof repair", shrPublished, u"Tiles are loose.");
  ticket.SetArtRef(u"Offer");
  ticket.Update();
  MArticleEx comment = MakeArticle(artComment, u"Kickoff", 0, u"We start on Monday.");
  MArticleEx message = MakeArticle(artVOX, u"Lunch", 0, u"Shall we meet at noon?");
  message.GrantPermission(other, static_cast<VyxPermissionType>(17));
  message.PutValue(67, u"Garden");
  message.Update();
  // An SMS to a contact as well: the window shows its sender and the characters left.
  MArticleEx ann = MakeArticle(artContact, u"Ann Lee");
  ann.PutValue(9, u"+491701234567");
  ann.Update();
  // Besides the role that may read it, the message gets an SMS recipient, so its window is drawn
  // with the SMS controls showing.
  CMessage(&message).GetSMSRecipients()->Add(ann);
  Relog();
  auto vox = std::make_unique<CVoxWnd>(message.GetID(), &man);
  CVoxWnd& messageWnd = *vox;
  comments.push_back(std::move(vox));
  ASSERT_NE(messageWnd.CreateFloat(nullptr), nullptr);
  // The windows are opened while the table is filled, in the order of its rows. The pointers stay
  // good because the fixture's lists own the windows to the end of the test.
  const struct {
    CFloatWndBase* wnd;
    const char* golden;
  } shots[] = {{&Open<CFloatEventWnd>(event.GetID()), "goldens/event_window.png"},
               {&Open<CFloatEmailWnd>(mail.GetID()), "goldens/email_window.png"},
               {&Open<CFloatTicketWnd>(ticket.GetID()), "goldens/ticket_window.png"},
               {&OpenComment(comment.GetID()), "goldens/comment_window.png"},
               {&messageWnd, "goldens/message_window.png"}};
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.golden);
    // Without a focused field there is no blinking caret and no focus frame in the picture, which
    // would otherwise differ from run to run. The Pump lets the windows paint themselves before
    // the grab.
    SetFocus(nullptr);
    Pump();
    kel::test::ExpectMatchesGolden(kel::test::GrabWindow(shot.wnd->m_hWnd), shot.golden);
  }
}

}  // namespace
