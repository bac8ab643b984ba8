// The HTML editor: what reaches the view, the stored form, loads and their
// after-steps, keys, special links.
#include <gtest/gtest.h>

#include <functional>

#include "kelmirshare/controls/html/HtmlEdit.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "platform/win/WindowUi.h"
#include "tests/platform/RecordingLauncher.h"

namespace {

class Parent : public ATL::CWindowImpl<Parent> {
 public:
  BEGIN_MSG_MAP(Parent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_HTMLEDIT_SPECIALLINK, OnSpecial)
    MESSAGE_HANDLER(WM_CONTEXTMENU, OnMenu)
  END_MSG_MAP()
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&) {
    codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
    return 0;
  }
  LRESULT OnSpecial(UINT, WPARAM, LPARAM, BOOL&) {
    ++specials;
    return 0;
  }
  LRESULT OnMenu(UINT, WPARAM, LPARAM, BOOL&) {
    ++menus;
    return 0;
  }
  std::vector<UINT> codes;
  int specials = 0, menus = 0;
};

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool g_ctrl = false, g_alt = false;
bool Keys(int key) { return (key == VK_CONTROL && g_ctrl) || (key == VK_MENU && g_alt); }

class HtmlEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RECT rc{0, 0, 400, 300};
    ASSERT_TRUE(parent.Create(nullptr, rc, u"", WS_POPUP | WS_VISIBLE));
    ASSERT_TRUE(edit.Create(parent.m_hWnd, RECT{0, 0, 300, 200}));
    Pump();
    previous = kel::win::SetKeyStateSource(&Keys);
  }
  void TearDown() override {
    kel::win::SetKeyStateSource(previous);
    g_ctrl = g_alt = false;
    parent.DestroyWindow();
  }
  std::u16string Doc() {
    edit.ModifyType(CHtmlEdit::typeWholeDocument, 0);
    std::u16string whole = edit.GetText(false).Str();
    edit.ModifyType(0, CHtmlEdit::typeWholeDocument);
    return whole;
  }
  Parent parent;
  CHtmlEdit edit;
  kel::win::KeyStateSource previous = nullptr;
};

TEST_F(HtmlEditTest, PlainTextIsFramedAndAPageIsShownAsItIs) {
  edit.ShowText(u"Hello <b>you</b>");
  Pump();
  EXPECT_EQ(edit.GetText(false), u"Hello <B>you</B>");
  EXPECT_NE(Doc().find(u"BODY {word-wrap:break-word;margin:2,2,2,2;font-family:Tahoma; font-size:9pt;}"),
            std::u16string::npos);
  edit.ShowText(u"<p>x</p><html><body>page</body></html>");
  Pump();
  EXPECT_EQ(edit.GetText(false), u"<P>x</P>page");
  EXPECT_EQ(Doc().find(u"word-wrap"), std::u16string::npos);
}

TEST_F(HtmlEditTest, TheFrameTakesOnlyAPlainContentType) {
  EXPECT_NE(CHtmlEdit::GetBeginHtml(u"text/html; charset=UTF-8", false)
                .Find(u"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">"),
            -1);
  EXPECT_EQ(CHtmlEdit::GetBeginHtml(u"text/html\"><script>x()</script>", false).Find(u"META"), -1);
  EXPECT_EQ(CHtmlEdit::GetBeginHtml(u"text/html; charset=\"a b\"", false).Find(u"META"), -1);
  EXPECT_EQ(CHtmlEdit::GetBeginHtml(u"text/html; name=x", false).Find(u"META"), -1);
  EXPECT_TRUE(CHtmlEdit::GetBeginHtml(nullptr, false).Right(11) == u"TABINDEX=1>");
  EXPECT_EQ(CHtmlEdit::GetEndHtml(), u"</body></html>");
}

TEST_F(HtmlEditTest, TheStoredFormFollowsItsReplacements) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"<P>A&nbsp;</P><STRONG>B</STRONG><BR>", u"A <br><b>B</b><br>"},
      {u"<p>lower</p>", u"<p>lower</p>"},
      {u"<EM>x</EM><I>y</I><U>z</U><B>w</B>", u"<i>x</i><i>y</i><u>z</u><b>w</b>"},
  };
  for (const Case& c : cases) {
    CString s(c.in);
    edit.ConvertToOldStyle(s);
    EXPECT_EQ(s, c.out) << kel::Utf16ToUtf8(c.in);
  }
  edit.SetBackgroundColor(RGB(255, 0, 0));
  CString s(u"X<FONT style=\"BACKGROUND-COLOR: #ff0000\">Y</FONT>Z<FONT style=\"BACKGROUND-COLOR: #ff0000\">open");
  edit.ConvertToOldStyle(s);
  EXPECT_EQ(s, u"XYZ<FONT style=\"BACKGROUND-COLOR: #ff0000\">open");
  // A bold word in the view reads back in the stored form.
  edit.ShowText(u"<B>A</B>");
  Pump();
  EXPECT_EQ(edit.GetText(true), u"<b>A</b>");
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(edit.GetTextBSTR(true))), u"<b>A</b>");
}

TEST_F(HtmlEditTest, ALoadFixesTheTextAppliesStateAndInsertsPendingHtml) {
  edit.SetBackgroundColor(RGB(0x12, 0xAB, 0xCD));
  edit.AddHtmlAfterLoading(u"<I>first</I>");
  edit.ShowText(u"rest");
  Pump();
  EXPECT_EQ(edit.GetText(false), u"<I>first</I>rest");
  EXPECT_FALSE(edit.GetType() & CHtmlEdit::typePendingHtml);
  EXPECT_NE(Doc().find(u"style=\"BACKGROUND-COLOR: #12abcd\" contentEditable=\"true\""), std::u16string::npos);
  EXPECT_TRUE(edit.IsChanged());  // the loaded text was fixed before the insertion
  edit.ShowText(u"again");
  Pump();
  EXPECT_EQ(edit.GetText(false), u"again");  // pending HTML is used once
}

// A text nested about as deep as the view's cap: the markup the editor reads back
// (what the task, e-mail, event, comment, ticket and message editors store) holds the
// deepest text, or the page was cut with its notice and the editor cannot be made to
// edit it, so that nothing cut short is stored as the whole.
TEST_F(HtmlEditTest, ATextNestedAroundTheCapIsStoredWholeOrNotEditable) {
  int whole = 0, refused = 0;
  for (int depth = 500; depth <= 516; ++depth) {
    SCOPED_TRACE(depth);
    std::u16string text;
    for (int i = 0; i < depth; ++i) text += u"<div>";
    text += u"deep words";
    for (int i = 0; i < depth; ++i) text += u"</div>";
    edit.SetReadOnly(false);
    edit.ShowText(CString(text.c_str()));
    Pump();
    const std::u16string stored = edit.GetText(false).Str();
    const bool editable = Doc().find(u"contentEditable=\"true\"") != std::u16string::npos;
    if (stored.find(u"deep words") != std::u16string::npos) {
      EXPECT_TRUE(editable);
      ++whole;
    } else {
      EXPECT_FALSE(editable) << "a page cut short is never made editable";
      EXPECT_NE(stored.find(u"kelmir-page-cut"), std::u16string::npos) << "it says it was cut";
      edit.SetReadOnly(false);
      EXPECT_EQ(Doc().find(u"contentEditable=\"true\""), std::u16string::npos);
      ++refused;
    }
  }
  EXPECT_GT(whole, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(HtmlEditTest, AKeyThatChangesTheTextNotifiesTheParent) {
  edit.ShowText(u"ab");
  Pump();
  HWND doc = kel::html::DocumentWindow(edit.m_hWnd);
  SendMessageW(doc, WM_KEYDOWN, VK_SHIFT, 0);
  EXPECT_TRUE(parent.codes.empty());
  SendMessageW(doc, WM_KEYUP, VK_SHIFT, 0);
  EXPECT_TRUE(parent.codes.empty());
  SendMessageW(doc, WM_KEYDOWN, 'C', 0);
  SendMessageW(doc, WM_CHAR, 'c', 0);
  SendMessageW(doc, WM_KEYUP, 'C', 0);
  EXPECT_EQ(parent.codes, std::vector<UINT>{HTMLEDIT_NOTIFY_CHANGED});
  EXPECT_EQ(edit.GetText(false), u"abc");
  EXPECT_TRUE(edit.IsChanged());
  // The control's own menu never shows: the editor's owner gets WM_CONTEXTMENU.
  SendMessageW(doc, WM_CONTEXTMENU, 0, 0);
  EXPECT_EQ(parent.menus, 0);
  Pump();
  EXPECT_EQ(parent.menus, 1);
}

TEST_F(HtmlEditTest, ReadOnlyEditorsKeepTheirPageAndIgnoreCtrlAltH) {
  edit.SetReadOnly(true);
  edit.ShowText(u"");
  Pump();
  EXPECT_EQ(edit.GetText(false), u"");
  CHtmlEdit::SetReadOnly(edit.m_hWnd, false);
  EXPECT_FALSE(edit.IsReadOnly());
  edit.ShowText(u"<B>x</B>");
  Pump();
  ::SetFocus(kel::html::DocumentWindow(edit.m_hWnd));
  MSG key{kel::html::DocumentWindow(edit.m_hWnd), WM_KEYDOWN, 'H', 0, 0, {0, 0}};
  g_ctrl = g_alt = true;
  edit.SetReadOnly(true);
  EXPECT_FALSE(edit.PreTranslateMessageImpl(&key, nullptr));
  EXPECT_EQ(edit.GetSourceMode(), 0);
  edit.SetReadOnly(false);
  EXPECT_TRUE(edit.PreTranslateMessageImpl(&key, nullptr));
  EXPECT_EQ(edit.GetSourceMode(), 1);
  EXPECT_NE(Doc().find(u"&lt;B&gt;x&lt;/B&gt;"), std::u16string::npos);  // the source shows as text
  EXPECT_EQ(edit.GetText(false), u"<B>x</B>");
  EXPECT_TRUE(edit.PreTranslateMessageImpl(&key, nullptr));
  EXPECT_EQ(edit.GetSourceMode(), 0);
  EXPECT_NE(Doc().find(u"<B>x</B>"), std::u16string::npos);
}

// A page shown keeping the focus gives the keyboard back to the window that had it
// when the load took it, at the load's end and once more 50 ms later; where the person
// moved it meanwhile (by a key, into the page too) or something else took it elsewhere,
// it stays there.
TEST_F(HtmlEditTest, APageShownKeepingTheFocusGivesBackOnlyWhatTheLoadTook) {
  auto field = [&](int y) {
    return ::CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 310, y, 80, 20, parent.m_hWnd, nullptr, nullptr,
                             nullptr);
  };
  const HWND before = field(0), other = field(30);
  const HWND page = kel::html::DocumentWindow(edit.m_hWnd);
  // A key the person pressed, as the program takes it from its queue, that moves the
  // keyboard.
  auto pressed = [&](HWND to) {
    ::PostMessageW(before, WM_KEYDOWN, VK_F6, 1);
    Pump();
    ::SetFocus(to);
  };
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    HWND expected;
  } cases[] = {
      {"left where it was", [] {}, before},
      {"taken into the page by the load", [&] { ::SetFocus(page); }, before},
      {"taken elsewhere", [&] { ::SetFocus(other); }, other},
      {"moved into the page by the person", [&] { pressed(page); }, page},
      {"moved elsewhere by the person", [&] { pressed(other); }, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::SetFocus(before);
    edit.ShowHTML(u"<html><body>page</body></html>", CHtmlEdit::showStream | CHtmlEdit::showKeepFocus);
    c.meanwhile();
    for (int i = 0; i < 20; ++i) {  // the load's end and the focus timer
      Pump();
      Sleep(10);
    }
    EXPECT_EQ(::GetFocus(), c.expected);
  }
}

TEST(HtmlEditDlgItemTest, SpecialLinksCallTheirServicesAndTellTheDialog) {
  kel::test::RecordingLauncher launcher;
  std::vector<std::u16string> calls;
  CHtmlEditServices previous = SetHtmlEditServices(
      {[&](const CString& t) { calls.push_back(u"sms " + t.Str()); },
       [&](const CString& t) { calls.push_back(u"meet " + t.Str()); },
       [&](const CString& t) { calls.push_back(u"mail " + t.Str()); }});
  Parent dialog;
  RECT rc{0, 0, 400, 300};
  ASSERT_TRUE(dialog.Create(nullptr, rc, u"", WS_POPUP | WS_VISIBLE));
  CreateWindowExW(0, u"Static", u"", WS_CHILD, 10, 10, 200, 100, dialog.m_hWnd, reinterpret_cast<HMENU>(1002),
                  nullptr, nullptr);
  CHtmlEditDlgItem item(1);
  ASSERT_TRUE(item.Init(dialog.m_hWnd));
  item.ModifyType(CHtmlEdit::typeNotifySpecialLink, 0);
  item.ShowText(u"<a id=m href=\"mailto:a@b.invalid\">m</a><a id=s href=\"sms:\\\\Hi%20there\">s</a>"
                u"<a id=j href=\"qelnetviewone2meet://4711\">j</a><a id=w href=\"http://example.invalid/\">w</a>");
  Pump();
  // The first child three levels down is the document window, subclassed by the item.
  HWND inner = item.GetInnerWindow();
  ASSERT_EQ(inner, kel::html::DocumentWindow(item.m_hWnd));
  EXPECT_EQ(SendMessageW(inner, WM_GETDLGCODE, 0, 0), 5);
  EXPECT_EQ(item.SendMessage(WM_GETDLGCODE, 0, 0), 133);
  for (const char16_t* id : {u"m", u"s", u"j", u"w"}) item.GetElement(id)->click();
  EXPECT_EQ(calls, (std::vector<std::u16string>{u"mail a@b.invalid", u"sms Hi there", u"meet 4711"}));
  EXPECT_EQ(dialog.specials, 3);
  EXPECT_EQ(launcher.opened, std::vector<std::string>{"http://example.invalid/"});
  // Esc in the document window cancels the dialog.
  SendMessageW(inner, WM_KEYDOWN, VK_ESCAPE, 0);
  MSG msg;
  bool cancelled = false;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    cancelled = cancelled || (msg.message == WM_COMMAND && msg.wParam == IDCANCEL);
  EXPECT_TRUE(cancelled);
  dialog.DestroyWindow();
  SetHtmlEditServices(previous);
}

}  // namespace
