// The rich-edit control on screen: the widget shows the model's text, formats, links
// and selection; typing goes through the control; a click on a link reaches it.
#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "kelmirshare/controls/TextConvert.h"
#include "kelmirshare/controls/input/RichEditCtrl.h"
#include "platform/qtui/Presenter.h"
#include "platform/text/Codec.h"
#include "platform/win/Keyboard.h"
#include "platform/win/WindowUi.h"
#include "tests/ui/UiTestSupport.h"

namespace {

void PresenterPump() { kel::test::PumpUi(); }

class PresenterParent : public ATL::CWindowImpl<PresenterParent> {
 public:
  BEGIN_MSG_MAP(PresenterParent)
    MESSAGE_HANDLER(WM_RICHEDIT_LINK, OnLink)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
  LRESULT OnLink(UINT, WPARAM wParam, LPARAM, BOOL&) {
    links.emplace_back(reinterpret_cast<const char16_t*>(wParam));
    return 0;
  }
  std::vector<std::u16string> links;
};

bool g_ctrl = false;
bool CtrlOnly(int key) { return key == VK_CONTROL && g_ctrl; }

QTextCharFormat FormatAt(QTextEdit* w, int position) {
  QTextCursor c(w->document());
  c.setPosition(position + 1);  // the format of the character before the caret
  return c.charFormat();
}

TEST(RichEditPresenter, ShowsTheModelTypesThroughTheControlAndClicksItsLinks) {
  PresenterParent parent;
  RECT outer{0, 0, 400, 200}, inner{0, 0, 380, 180};
  ASSERT_TRUE(parent.Create(nullptr, outer, u"", WS_POPUP | WS_VISIBLE));
  MRichEditCtrl edit;
  ASSERT_TRUE(edit.Create(parent.m_hWnd, inner, u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE));
  auto* w = qobject_cast<QTextEdit*>(kel::qtui::WidgetOf(edit.m_hWnd));
  ASSERT_NE(w, nullptr);
  w->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  kel::win::KeyStateSource previous = kel::win::SetKeyStateSource(&CtrlOnly);

  // Text with a paragraph break and a bold word: positions agree with the model's.
  edit.SetWindowText(u"a word\r\nline two");
  edit.SendMessage(EM_SETSEL, 2, 6);
  g_ctrl = true;
  edit.SendMessage(WM_KEYDOWN, 'B', 0);
  edit.SendMessage(WM_KEYUP, 'B', 0);
  g_ctrl = false;
  PresenterPump();
  EXPECT_EQ(w->toPlainText(), QStringLiteral("a word\nline two"));
  EXPECT_EQ(FormatAt(w, 3).fontWeight(), QFont::Bold);
  EXPECT_NE(FormatAt(w, 0).fontWeight(), QFont::Bold);
  EXPECT_EQ(w->textCursor().selectionStart(), 2);
  EXPECT_EQ(w->textCursor().selectionEnd(), 6);

  // Typing goes through the control's own keys into the model, and shows.
  edit.SendMessage(EM_SETSEL, 15, 15);  // the end: one character for the paragraph break
  ::SetFocus(edit.m_hWnd);
  PresenterPump();
  QTest::keyClicks(w, "!?");
  PresenterPump();
  EXPECT_EQ(w->toPlainText(), QStringLiteral("a word\nline two!?"));
  DWORD a = 0, b = 0;
  edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 17u);

  // A click selects in the model; a click on a link goes to the control.
  edit.LoadHLinksText(CString(u"See #app://x/Y the page# now"));
  PresenterPump();
  EXPECT_EQ(w->toPlainText(), QStringLiteral("See the page now"));
  EXPECT_TRUE(FormatAt(w, 5).fontUnderline());
  EXPECT_FALSE(FormatAt(w, 1).fontUnderline());
  QTextCursor over(w->document());
  over.setPosition(1);
  QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, w->cursorRect(over).center() + QPoint(2, 0));
  PresenterPump();
  edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, b);
  EXPECT_LE(a, 2u);
  EXPECT_TRUE(parent.links.empty());
  over.setPosition(6);
  QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, w->cursorRect(over).center() + QPoint(2, 0));
  PresenterPump();
  EXPECT_EQ(parent.links, std::vector<std::u16string>{u"app://x/Y"});

  // RTF made from HTML shows its bold and italic runs.
  const CString rtf = CHTMLToRichEdit(u"x <b>bold</b> <i>it</i>");
  edit.SetRTF(kel::Utf16ToAnsi(rtf.View()).c_str());
  PresenterPump();
  EXPECT_EQ(w->toPlainText(), QStringLiteral("x bold it"));
  EXPECT_EQ(FormatAt(w, 3).fontWeight(), QFont::Bold);
  EXPECT_FALSE(FormatAt(w, 3).fontItalic());
  EXPECT_TRUE(FormatAt(w, 8).fontItalic());
  EXPECT_NE(FormatAt(w, 0).fontWeight(), QFont::Bold);

  kel::win::SetKeyStateSource(previous);
  parent.DestroyWindow();
}

}  // namespace
