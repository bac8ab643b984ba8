// The message-box service on screen: plain boxes as QMessageBoxes, the warning and the
// information-with-links dialogs from the templates of SarvineRes (295, 1072), and
// boxes asked on a worker thread shown on the GUI thread while the worker waits.
// Each case answers what it shows from a timer on the GUI thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/atl/AtlDialog.h"
#include "platform/qtui/QtUi.h"
#include "platform/shell/ShellRun.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowUi.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/MoreCtrls.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// The library is loaded on the first call and the handle kept in a static, so the cases share it
// and nothing here frees it. A failed load is kept as null too, which SetUp's first assertion
// reports. The function itself is handed to ATL::SetDialogInstanceSource, so its signature has to
// stay the one expected there.
HINSTANCE SarvineRes() {
  static HMODULE res = LoadLibraryW(u"SarvineRes.dll");
  return res;
}

// Stands in for the real launcher: it records each target and reports success, so a clicked link
// can be checked without starting a browser.
class OpenedLinks : public kel::shell::Launcher {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

// The box or dialog on screen now, as the user would answer it.
QMessageBox* ShownBox() {
  // Hidden boxes are passed over, since a box can still be a top-level widget when it is no longer
  // on screen. Null means nothing is up yet, and the polling callbacks then answer false to be
  // called again.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

using kel::test::ShownDialog;

// The buttons carry their Win32 id (IDOK, IDYES and so on) in the property "kelId". A button
// without the property reads as 0, which matches none of the ids asked for here.
QAbstractButton* BoxButton(QMessageBox* box, int id) {
  for (QAbstractButton* b : box->buttons())
    if (b->property("kelId").toInt() == id) return b;
  return nullptr;
}

// Text beyond 511 characters is cut, as the buffer also holds the terminator. It starts zeroed, so
// a window that yields no text gives an empty string.
std::u16string BoxesTextOf(HWND hwnd) {
  char16_t buf[512] = {};
  GetWindowTextW(hwnd, buf, 512);
  return buf;
}

RECT RectIn(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  // The RECT is mapped as two points from the screen to the dialog's client area, so rectangles
  // from two dialogs can be compared wherever each stands on the screen.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Runs the GUI thread's loop until done is set (at most 10 s).
void RunGuiUntil(const std::atomic<bool>& done) {
  // The GUI thread must keep handling events here: the worker's box is shown on this thread, so
  // simply waiting for the worker would leave the box unshown and both threads stuck. The worker
  // only sets the flag, and the poll timer turns that into a quit within about 5 ms.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done) loop.quit();
  });
  poll.start(5);
  // With the loop as its context object, the pending shot is dropped when the loop is destroyed on
  // an earlier return.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
}

// Each modal case first arms AnswerWith, then makes the call that blocks. The box runs an event
// loop while it waits, the timer fires inside that loop, and the callback notes what is on screen
// and presses a button, which lets the call return. What was noted is checked only afterwards,
// when the box has been answered.
class ScreenBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(SarvineRes(), nullptr);
    ASSERT_NE(kel::qtui::ScreenMessageBoxService(), nullptr);
    // The previous source and service are process-wide settings, kept so that TearDown can put
    // them back for other tests.
    previousSource_ = ATL::GetDialogInstanceSource();
    ATL::SetDialogInstanceSource(&SarvineRes);
    previousService_ = kel::ui::SetMessageBoxService(kel::qtui::ScreenMessageBoxService());
  }
  void TearDown() override {
    kel::ui::SetMessageBoxService(previousService_);
    ATL::SetDialogInstanceSource(previousSource_);
    // The timer's callback holds references to the case's locals, so it must not outlive the case.
    // Deleting null does nothing, which covers cases that armed no timer.
    delete timer_;
  }
  // Calls answer every 10 ms on the GUI thread until it answers true; gives up (and
  // closes whatever is open) after 5 s so that a failing case cannot hang.
  void AnswerWith(std::function<bool()> answer) {
    timer_ = new QTimer;
    // The count is shared because this method returns before the first tick, and the callback,
    // which captures by copy, has to change it.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer_, &QTimer::timeout, [this, answer, tries] {
      if (answer()) {
        timer_->stop();
        return;
      }
      // 500 ticks of 10 ms make the 5 s limit: ticks 1 to 499 return here and the 500th goes on to
      // close what is open.
      if (++*tries < 500) return;
      timer_->stop();
      ADD_FAILURE() << "nothing to answer was shown";
      // Closing the box or dialog ends its modal loop, so the blocked call returns and the case
      // fails on its expectations.
      if (QMessageBox* box = ShownBox()) box->done(0);
      if (HWND dialog = ShownDialog()) EndDialog(dialog, IDCANCEL);
    });
    timer_->start(10);
  }
  kel::ui::MessageBoxService& Service() { return *kel::qtui::ScreenMessageBoxService(); }

  QTimer* timer_ = nullptr;
  ATL::DialogInstanceSource previousSource_ = nullptr;
  kel::ui::MessageBoxService* previousService_ = nullptr;
};

TEST_F(ScreenBoxes, PlainBoxesShowTheButtonsOfTheirTypeAndAnswerTheOneChosen) {
  // Where a button is pressed it differs from the default, so an answer taken from the default
  // would show. For MB_YESNO with MB_DEFBUTTON2 the default is IDNO, but IDYES is clicked and
  // expected. Esc gives IDCANCEL where there is a Cancel button, and IDOK for a box with OK alone.
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int defaultId;
    int press;     // the button clicked; 0: Esc
    int expected;
  } cases[] = {
      {MB_OK | MB_ICONINFORMATION, {IDOK}, IDOK, 0, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, 0, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, {IDYES, IDNO}, IDNO, IDYES, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDNO, IDNO},
      {MB_ABORTRETRYIGNORE | MB_ICONHAND, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, IDIGNORE, IDIGNORE},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, 0, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<int> shown;
    int shownDefault = 0;
    QString text;
    AnswerWith([&] {
      QMessageBox* box = ShownBox();
      if (!box) return false;
      text = box->text();
      for (QAbstractButton* b : box->buttons()) shown.push_back(b->property("kelId").toInt());
      if (box->defaultButton()) shownDefault = box->defaultButton()->property("kelId").toInt();
      if (c.press) {
        BoxButton(box, c.press)->click();
      } else {
        // The key goes straight to the box, so the case does not depend on which window has the
        // focus.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &esc);
      }
      return true;
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Save the changes?", u"Kelmir", c.type), c.expected);
    EXPECT_EQ(text, QStringLiteral("Save the changes?"));
    // The order of the buttons in a box can follow the platform's layout, so both lists are sorted
    // and only the set of ids is compared.
    std::sort(shown.begin(), shown.end());
    std::vector<int> expected = c.buttons;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(shownDefault, c.defaultId);
    // The next round's AnswerWith overwrites the pointer, so the old timer is freed first. Null
    // keeps TearDown from deleting the last one twice.
    delete timer_;
    timer_ = nullptr;
  }
}

TEST_F(ScreenBoxes, TheWarningDialogComesFromItsTemplateWithTheButtonsAndCheckBoxAsked) {
  HWND owner = CreateWindowExW(0, kel::test::WindowClass(u"KelBoxOwner", DefWindowProcW), u"Owner",
                               WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 400, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  kel::ui::WarningDialog d;
  d.owner = owner;
  d.templateId = 295;
  d.text = u"The file is open in another program.";
  d.buttons = {{IDYES, 0}, {IDNO, 0}};
  d.defaultButton = IDNO;
  d.showCheckBox = true;
  bool ownerDisabled = false, okHidden = false, cancelHidden = false, checkShown = false;
  std::u16string text;
  int defId = 0;
  AnswerWith([&] {
    HWND dialog = ShownDialog();
    if (!dialog) return false;
    // The owner has to be looked at while the dialog is up; after the call it must be enabled
    // again.
    ownerDisabled = !IsWindowEnabled(owner);
    text = BoxesTextOf(GetDlgItem(dialog, 1002));
    okHidden = !IsWindowVisible(GetDlgItem(dialog, IDOK));
    cancelHidden = !IsWindowVisible(GetDlgItem(dialog, IDCANCEL));
    checkShown = IsWindowVisible(GetDlgItem(dialog, 1001));
    // DM_GETDEFID returns the id in the low word and a flag in the high word, hence LOWORD.
    defId = LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0));
    // The check box is clicked before the button, because the button ends the dialog and the
    // answer carries the state at that point.
    SendDlgItemMessageW(dialog, 1001, BM_CLICK, 0, 0);
    SendDlgItemMessageW(dialog, IDNO, BM_CLICK, 0, 0);
    return true;
  });
  const kel::ui::WarningAnswer answer = Service().ShowWarning(d);
  EXPECT_EQ(answer.button, IDNO);
  EXPECT_TRUE(answer.checked);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(text, d.text);
  EXPECT_TRUE(okHidden);
  EXPECT_TRUE(cancelHidden);
  EXPECT_TRUE(checkShown);
  EXPECT_EQ(defId, IDNO);
  DestroyWindow(owner);
}

TEST_F(ScreenBoxes, WarningButtonsTakeThePlacesTheyNameAndEscEndsAOneButtonWarning) {
  // OK and Cancel at the places of Yes and No, no check box.
  kel::ui::WarningDialog d;
  d.templateId = 295;
  d.text = u"Remove the item?";
  // The second value names the control whose place the button takes: OK is expected where the
  // template has Yes, Cancel where it has No.
  d.buttons = {{IDOK, IDYES}, {IDCANCEL, IDNO}};
  d.defaultButton = IDOK;
  RECT yes{}, no{}, ok{}, cancel{};
  bool checkHidden = false, yesHidden = false;
  AnswerWith([&] {
    HWND dialog = ShownDialog();
    if (!dialog) return false;
    ok = RectIn(dialog, IDOK);
    cancel = RectIn(dialog, IDCANCEL);
    yesHidden = !IsWindowVisible(GetDlgItem(dialog, IDYES));
    checkHidden = !IsWindowVisible(GetDlgItem(dialog, 1001));
    SendDlgItemMessageW(dialog, IDCANCEL, BM_CLICK, 0, 0);
    return true;
  });
  EXPECT_EQ(Service().ShowWarning(d).button, IDCANCEL);
  // The template's own places of Yes and No, read from a dialog made from it.
  HWND plain = CreateDialogParamW(SarvineRes(), MAKEINTRESOURCEW(295), nullptr, nullptr, 0);
  ASSERT_NE(plain, nullptr);
  yes = RectIn(plain, IDYES);
  no = RectIn(plain, IDNO);
  DestroyWindow(plain);
  EXPECT_EQ(ok.left, yes.left);
  EXPECT_EQ(ok.top, yes.top);
  EXPECT_EQ(cancel.left, no.left);
  EXPECT_TRUE(yesHidden);
  EXPECT_TRUE(checkHidden);
  delete timer_;

  // OK alone, centred: Esc answers OK.
  d.buttons = {{IDOK, kel::ui::DialogButton::kCentred}};
  // Starts above the allowed gap of 1, so the check fails if the callback never measures.
  int centreGap = 99;
  AnswerWith([&] {
    HWND dialog = ShownDialog();
    if (!dialog) return false;
    RECT client{}, r = RectIn(dialog, IDOK);
    GetClientRect(dialog, &client);
    // The left margin less the right one. A 75 wide button at 62 to 137 in a client area 200 wide
    // has margins 62 and 63, a gap of 1, which rounding may cause and the check accepts.
    centreGap = std::abs((r.left - client.left) - (client.right - r.right));
    // This is the command a dialog gets for Esc. Although it carries IDCANCEL, the answer must be
    // IDOK, the one button offered.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return true;
  });
  EXPECT_EQ(Service().ShowWarning(d).button, IDOK);
  EXPECT_LE(centreGap, 1);
}

TEST_F(ScreenBoxes, AWarningWithoutItsTemplateIsAPlainBoxWithTheSameButtons) {
  kel::ui::WarningDialog d;
  // No template has this id, so the callback waits for a QMessageBox and not for a dialog.
  d.templateId = 9999;
  d.text = u"Replace the file?";
  d.buttons = {{IDYES, 0}, {IDNO, 0}};
  d.defaultButton = IDNO;
  int shownDefault = 0;
  AnswerWith([&] {
    QMessageBox* box = ShownBox();
    if (!box) return false;
    shownDefault = box->defaultButton()->property("kelId").toInt();
    BoxButton(box, IDYES)->click();
    return true;
  });
  const kel::ui::WarningAnswer answer = Service().ShowWarning(d);
  EXPECT_EQ(answer.button, IDYES);
  EXPECT_FALSE(answer.checked);
  EXPECT_EQ(shownDefault, IDNO);
}

TEST_F(ScreenBoxes, TheLinkDialogShowsItsLinksAndOpensOnlyWebLinksClicked) {
  OpenedLinks links;
  kel::shell::Launcher* previous = kel::shell::SetLauncher(&links);
  kel::ui::LinkInfoDialog d;
  d.templateId = 1072;
  d.segments = {{u"See ", u"", false},
                {u"the site", u"https://example.org/help", true},
                {u" or ", u"", false},
                {u"this", u"file:///etc/passwd", true}};
  std::u16string markup;
  AnswerWith([&] {
    HWND dialog = ShownDialog();
    if (!dialog) return false;
    markup = BoxesTextOf(GetDlgItem(dialog, 1147));
    // iLink counts the links from 0 and skips plain text: 0 is the https link, 1 the file link.
    // The notification is built by hand, so no click position has to be worked out.
    for (int link : {0, 1}) {
      NMLINK click{};
      click.hdr.hwndFrom = GetDlgItem(dialog, 1147);
      click.hdr.idFrom = 1147;
      click.hdr.code = NM_CLICK;
      click.item.iLink = link;
      SendMessageW(dialog, WM_NOTIFY, 1147, reinterpret_cast<LPARAM>(&click));
    }
    SendDlgItemMessageW(dialog, IDOK, BM_CLICK, 0, 0);
    return true;
  });
  EXPECT_EQ(Service().ShowLinkInfo(d), IDOK);
  // The recorder is a local of this case, so the previous launcher must be back before it goes out
  // of scope.
  kel::shell::SetLauncher(previous);
  EXPECT_EQ(markup, u"See <a href=\"https://example.org/help\">the site</a> or <a href=\"file:///etc/passwd\">this</a>");
  // Both links appear in the markup and both are clicked, but only the https target may reach the
  // launcher.
  EXPECT_EQ(links.opened, std::vector<std::string>{"https://example.org/help"});
}

TEST_F(ScreenBoxes, ABoxAskedOnAWorkerShowsOnTheGuiThreadWhileTheWorkerWaits) {
  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  bool shownOnGui = false, workerWaited = false;
  AnswerWith([&] {
    QMessageBox* box = ShownBox();
    if (!box) return false;
    shownOnGui = box->thread() == QApplication::instance()->thread() && QThread::currentThread() == box->thread();
    // The worker sets done only after MessageBoxW returns, so a flag still unset while the box is
    // up shows that the worker is held in the call.
    workerWaited = !done.load();
    BoxButton(box, IDNO)->click();
    return true;
  });
  std::thread worker([&] {
    answer = MessageBoxW(nullptr, u"Stop the transfer?", u"Kelmir", MB_YESNO);
    done = true;
  });
  RunGuiUntil(done);
  worker.join();
  EXPECT_EQ(answer.load(), IDNO);
  EXPECT_TRUE(shownOnGui);
  EXPECT_TRUE(workerWaited);
}

TEST_F(ScreenBoxes, AWarningAskedOnAWorkerIsMadeByTheGuiThread) {
  kel::ui::WarningDialog d;
  d.templateId = 295;
  d.text = u"Continue?";
  d.buttons = {{IDYES, 0}, {IDNO, 0}};
  DWORD dialogThread = 0;
  AnswerWith([&] {
    HWND dialog = ShownDialog();
    if (!dialog) return false;
    dialogThread = GetWindowThreadProcessId(dialog, nullptr);
    SendDlgItemMessageW(dialog, IDYES, BM_CLICK, 0, 0);
    return true;
  });
  std::atomic<bool> done{false};
  // A plain value is enough although the worker writes it, because it is read only after join.
  kel::ui::WarningAnswer answer{0, false};
  std::thread worker([&] {
    answer = Service().ShowWarning(d);
    done = true;
  });
  RunGuiUntil(done);
  worker.join();
  EXPECT_EQ(answer.button, IDYES);
  // The case itself runs on the GUI thread, so its own thread id is the one the dialog's window
  // must have.
  EXPECT_EQ(dialogThread, GetCurrentThreadId());
}

TEST_F(ScreenBoxes, AModelessDialogComesFromItsTemplateWithoutButtons) {
  kel::ui::ModelessDialog d;
  d.templateId = 233;
  d.caption = u"Importing";
  d.text = u"Reading the first file";
  // This call returns with the dialog still open, so the case needs no AnswerWith and checks the
  // window directly.
  HWND dialog = Service().CreateModeless(d);
  ASSERT_NE(dialog, nullptr);
  char16_t cls[16] = {};
  GetClassNameW(dialog, cls, 16);
  // "#32770" is the system's window class for dialogs.
  EXPECT_EQ(std::u16string(cls), u"#32770");
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(BoxesTextOf(dialog), u"Importing");
  EXPECT_EQ(BoxesTextOf(GetDlgItem(dialog, 1002)), u"Reading the first file");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDCANCEL)));
  EXPECT_TRUE(Service().SetDialogText(dialog, 1002, u"Reading the second file"));
  EXPECT_EQ(BoxesTextOf(GetDlgItem(dialog, 1002)), u"Reading the second file");
  Service().DestroyModeless(dialog);
  EXPECT_FALSE(IsWindow(dialog));

  d.templateId = 9999;  // no such template: the headless dialog
  HWND headless = Service().CreateModeless(d);
  ASSERT_NE(headless, nullptr);
  EXPECT_EQ(BoxesTextOf(GetDlgItem(headless, 1002)), u"Reading the first file");
  Service().DestroyModeless(headless);
}

}  // namespace
