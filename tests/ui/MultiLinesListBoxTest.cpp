// The multi-line list box: its rows and preview heights, column fitting, sub-levels,
// sorting with the header's sort mark, quick search, the selection kept for a drag of
// several rows, drag detection, the label editor, tooltips, the empty text, thumbnails
// (local files only) and the picture of a small list against a golden image.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelmirshare/controls/lists/MultiLinesListBox.h"
#include "platform/gdi/Gdi.h"
#include "platform/time/Clock.h"
#include "platform/win/controls/ControlStore.h"
#include "platform/qtui/Presenter.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using ListBoxImpl = CMultiLinesListBoxImpl;
using Drag = CMultiLinesListBoxDrag;

// The Ctrl key as the control sees it through KeySource. Tests set it just around the message
// under test and clear it after; SetUp clears it again, since the variable outlives a test.
bool g_ctrl = false;
bool KeySource(int vk) { return vk == VK_CONTROL && g_ctrl; }

// A parent that records the control's notifications and answers them through
// handlers.
struct ListBoxParent {
  // A copy of one notification. The structure behind lParam is read while the message is handled,
  // so what a test checks later is taken out here; row and column stay -1 for codes that carry
  // none.
  struct Note {
    UINT code;
    ListBoxImpl::NOTIFYPOSITION pos;
    CString text;
    int row = -1;
    int column = -1;
  };
  std::vector<Note> notes;
  // Called after the notification is recorded, and its result goes back to the control. While it
  // is empty the parent answers 0.
  std::function<LRESULT(NMHDR*)> answer;
  HWND hwnd = nullptr;

  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    // CreateWindowExW passes the object as its last argument, and WM_NCCREATE is where it can be
    // stored. The message then goes on to DefWindowProcW below, which must accept it or the window
    // is not created; messages that come earlier find no object and take the same way.
    if (m == WM_NCCREATE)
      SetWindowLongPtrW(h, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<ListBoxParent*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!self || m != WM_NOTIFY) return DefWindowProcW(h, m, wp, lp);
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    // The list's own codes form one range; other notifications are answered 0 and not recorded.
    if (hdr->code < ListBoxImpl::MLN_GETTOOLTIP || hdr->code > ListBoxImpl::MLN_ENDLABELEDIT) return 0;
    Note n{hdr->code, {}, {}, -1, -1};
    // Each code has its own structure behind lp, so the cast is chosen by the code. MLN_SELCHANGE
    // is read no further than its header, and its pos stays at the default.
    switch (hdr->code) {
      case ListBoxImpl::MLN_GETTOOLTIP:
        n.pos = reinterpret_cast<ListBoxImpl::GETTOOLTIP*>(lp)->pos;
        n.text = reinterpret_cast<ListBoxImpl::GETTOOLTIP*>(lp)->text;
        break;
      case ListBoxImpl::MLN_BEGINLABELEDIT:
      case ListBoxImpl::MLN_ENDLABELEDIT: {
        auto* e = reinterpret_cast<ListBoxImpl::NOTIFY_LABEL_EDIT*>(lp);
        n.row = e->row;
        n.column = e->column;
        n.text = e->text;
        break;
      }
      case ListBoxImpl::MLN_SELCHANGE: break;
      default: n.pos = reinterpret_cast<ListBoxImpl::NOTIFY*>(lp)->pos; break;
    }
    // Recorded before the answer runs, so a text that the answer replaces is noted as the control
    // sent it.
    self->notes.push_back(n);
    return self->answer ? self->answer(hdr) : 0;
  }

  ListBoxParent() {
    hwnd = CreateWindowExW(0, kel::test::WindowClass(u"KelMultiLinesParent", &Proc), u"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 420, 320,
                           nullptr, nullptr, nullptr, this);
  }
  ~ListBoxParent() { DestroyWindow(hwnd); }

  std::vector<UINT> Codes() const {
    std::vector<UINT> c;
    for (const Note& n : notes) c.push_back(n.code);
    return c;
  }
  // The notifications that carry a position (1233 and the drag are left out).
  int Count(UINT code) const {
    int k = 0;
    for (const Note& n : notes) k += n.code == code;
    return k;
  }
};

// A list of 16 x 16 cells of the given colours.
HIMAGELIST MakeImages(const std::vector<COLORREF>& colours) {
  // Cell i takes the pixels 16 * i to 16 * i + 15 of one strip, with a 10 x 10 square of its
  // colour 3 pixels in: for i = 1 the square runs from x 19 to 28. The magenta around it becomes
  // transparent, so that colour cannot be used for a cell. The caller destroys the list.
  const int n = static_cast<int>(colours.size());
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, n, 0);
  HBITMAP strip = CreateCompatibleBitmap(nullptr, 16 * n, 16);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, strip);
  RECT all{0, 0, 16 * n, 16};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(mem, &all, magenta);
  DeleteObject(magenta);
  for (int i = 0; i < n; ++i) {
    HBRUSH b = CreateSolidBrush(colours[static_cast<size_t>(i)]);
    RECT cell{16 * i + 3, 3, 16 * i + 13, 13};
    FillRect(mem, &cell, b);
    DeleteObject(b);
  }
  // The bitmap is taken out of the device context before ImageList_AddMasked, which needs one that
  // is not selected anywhere.
  SelectObject(mem, old);
  DeleteDC(mem);
  ImageList_AddMasked(list, strip, RGB(255, 0, 255));
  DeleteObject(strip);
  return list;
}

// Replaces the source of key states and the message box service, and keeps the old ones to put
// back. A test calls Make for its control; the parent then records what the control reports.
class MultiLinesListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ctrl = false;
    oldKeys = kel::win::SetKeyStateSource(&KeySource);
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
  }
  // The control goes before the parent window it lives in. The message box service must be put
  // back here because the one in use is a member of this fixture and dies with it.
  void TearDown() override {
    list.reset();
    parent.reset();
    kel::win::SetKeyStateSource(oldKeys);
    kel::ui::SetMessageBoxService(oldBoxes);
  }

  // The control at (0, 0) in the parent, w x h, with the columns given.
  ListBoxImpl& Make(int w = 400, int h = 280, const std::function<void(ListBoxImpl&)>& before = nullptr) {
    // A second call replaces the parent and the control, so a reference from an earlier call is no
    // longer valid. The function passed as before runs while the control has no window yet, for
    // settings such as SetFlatHeader or SetSingleSelMode that a test gives ahead of creation.
    parent = std::make_unique<ListBoxParent>();
    list = std::make_unique<ListBoxImpl>();
    if (before) before(*list);
    RECT rc{0, 0, w, h};
    EXPECT_TRUE(list->Create(parent->hwnd, rc, nullptr, 0, 0, 77U));
    return *list;
  }

  // Sends a mouse message to the inner list at a point of its client area.
  void Mouse(UINT msg, POINT pt, WPARAM keys = 0) {
    // Sent straight to the inner list's window, past PreTranslateMessage; a test that needs the
    // host's loop calls that itself.
    SendMessageW(list->GetListHwnd(), msg, keys, MAKELPARAM(pt.x, pt.y));
  }
  // The row's place comes from the list box, so the point is right whatever the heights of the
  // rows above. With dy 3 it lies in the first line; the first line's height plus 2 reaches the
  // preview text.
  POINT RowPoint(int row, int dy = 3) {
    RECT rc{};
    SendMessageW(list->GetListHwnd(), LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rc));
    return POINT{rc.left + 40, rc.top + dy};
  }
  void Char(char16_t ch) { SendMessageW(list->GetListHwnd(), WM_CHAR, ch, 1); }
  std::vector<int> Selected() {
    std::vector<int> rows;
    ListBoxImpl::CSelItems sel;
    list->GetSelIetms(sel);
    for (auto& s : sel) rows.push_back(s.m_index);
    return rows;
  }
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // As in a host's loop the control sees a message first, and one it takes is not dispatched.
      if (list && list->PreTranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  std::unique_ptr<ListBoxParent> parent;
  std::unique_ptr<ListBoxImpl> list;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
  kel::win::KeyStateSource oldKeys = nullptr;
};

// ---- model and layout

TEST_F(MultiLinesListBoxTest, PreviewTextDropsEmptyAndBlankLines) {
  // The text has four lines: a, an empty one, one of two blanks, and b. The preview keeps a and b
  // and joins them with a single line feed, while GetItemText still gives the text with its own
  // breaks.
  ListBoxImpl& l = Make();
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
  const int row = l.AddItem(u"a\r\n\r\n  \r\nb", 1);
  EXPECT_EQ(l.GetItemP(row)->GetPreviewText(), CString(u"a\nb"));
  EXPECT_EQ(l.GetItemText(row), CString(u"a\r\n\r\n  \r\nb"));

  // Lines end at either break character; blanks inside a kept line stay.
  const struct {
    const char16_t* text;
    const char16_t* preview;
  } kCases[] = {
      {u"", u""},
      {u"one line", u"one line"},
      {u"  indented  ", u"  indented  "},
      {u"a\rb\nc", u"a\nb\nc"},
      {u"\r\n\r\nfirst\r\n", u"first"},
      {u" \t \n\t\n", u""},
      {u"x\n\ny\n \n z ", u"x\ny\n z "},
  };
  for (const auto& c : kCases) {
    l.SetItemText(row, c.text, CString());
    EXPECT_EQ(l.GetItemP(row)->GetPreviewText(), CString(c.preview)) << CString(c.text).ToUtf8();
    EXPECT_EQ(l.GetItemText(row), CString(c.text));
  }

  // A break at any place of a longer line, among characters that are close to the
  // break characters' codes (a tab, 0x0E) or far above them.
  const std::u16string line = u"ab\tc\x0E\x0F\u800E\uFFFFdefghijk \u00E9";
  // Three kinds of break at every place from before the first character to after the last. With a
  // break after ab the preview is ab, a line feed and the rest, one feed even for a carriage
  // return and line feed.
  for (const char16_t* brk : {u"\n", u"\r", u"\r\n"})
    for (size_t at = 0; at <= line.size(); ++at) {
      const std::u16string text = line.substr(0, at) + brk + line.substr(at);
      // Neither part is blank; an empty one is dropped.
      std::u16string preview = line.substr(0, at);
      const std::u16string rest = line.substr(at);
      // At both ends of the line one part is empty, and no break may be left beside it.
      if (!preview.empty() && !rest.empty()) preview += u'\n';
      preview += rest;
      l.SetItemText(row, CString(text), CString());
      EXPECT_EQ(l.GetItemP(row)->GetPreviewText(), CString(preview)) << "break at " << at;
    }
}

// A row keeps its text as given, whatever its characters: letters beyond Latin, pairs
// of surrogates and surrogates without their partner, a long text, a text changed
// after the row was made; its preview is that text without its blank lines. A cell
// keeps such a text as given too.
TEST_F(MultiLinesListBoxTest, ARowGivesBackItsTextAsGivenAndItsPreviewWithoutBlankLines) {
  ListBoxImpl& l = Make();
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
  std::u16string longText;
  // Blank lines come at i = 0, 97, 194 and so on, so the text starts with them and its preview
  // must not start with a break. Between them the two words alternate.
  for (int i = 0; i < 4000; ++i) longText += i % 97 == 0 ? u"\r\n \r\n" : i % 2 ? u"\u00E9t\u00E9 " : u"word ";
  std::u16string longPreview;
  // The expected preview is worked out here without the control. Splitting at either break
  // character makes an extra empty line between a carriage return and its line feed, which is
  // dropped with the blank ones. A last line without a break ends at the length of the text; start
  // then passes it and the loop ends.
  for (size_t start = 0; start <= longText.size();) {
    size_t end = longText.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = longText.size();
    const std::u16string line = longText.substr(start, end - start);
    // Testing for spaces alone is enough for this text, whose blank lines hold nothing else.
    if (line.find_first_not_of(u" ") != std::u16string::npos) longPreview += (longPreview.empty() ? u"" : u"\n") + line;
    start = end + 1;
  }
  const struct {
    const char* name;
    std::u16string text;
    std::u16string preview;
  } kCases[] = {
      {"Latin and beyond", u"Z\u00FCrich \u2615 \u6771\u4EAC\r\n\r\n\t\r\n\u015Br\u00F3dmie\u015Bcie",
       u"Z\u00FCrich \u2615 \u6771\u4EAC\n\u015Br\u00F3dmie\u015Bcie"},
      {"a pair of surrogates", u"smile \U0001F600\n\n\U0001F44D", u"smile \U0001F600\n\U0001F44D"},
      {"surrogates without their partner", std::u16string(u"a\xD800b\r\n\xDC00") + u"\xDBFF",
       std::u16string(u"a\xD800b\n\xDC00") + u"\xDBFF"},
      {"the units at the ends of each length", u"\x7F\x80\x7FF\x800\xFFFF\xFFFE\xE000\x01",
       u"\x7F\x80\x7FF\x800\xFFFF\xFFFE\xE000\x01"},
      {"no-break spaces only", u"\u00A0\r\n \u00A0", u""},
      {"a long text", longText, longPreview},
  };
  for (const auto& c : kCases) {
    const int row = l.AddItem(CString(c.text), 1);
    EXPECT_EQ(l.GetItemText(row).Str(), c.text) << c.name;
    EXPECT_EQ(l.GetItemP(row)->GetPreviewText().Str(), c.preview) << c.name;
    // And as a cell's text.
    l.SetItemValue(row, 0, CString(c.text));
    EXPECT_EQ(l.GetItemValue(row, 0).Str(), c.text) << c.name << ", in a cell";
    // The same text given to a row that had another one.
    const int changed = l.AddItem(u"first\r\n\r\nits old text, longer than the new one perhaps", 2);
    l.SetItemText(changed, CString(c.text), CString());
    EXPECT_EQ(l.GetItemText(changed).Str(), c.text) << c.name << ", changed";
    EXPECT_EQ(l.GetItemP(changed)->GetPreviewText().Str(), c.preview) << c.name << ", changed";
  }
}

// What a row shows under its cells is its text without blank lines: a row given the
// text draws the same pixels as a row given only the lines it shows, for texts of
// several lines, of letters beyond Latin and long ones that the row cuts off, and for
// a row whose text changed.
TEST_F(MultiLinesListBoxTest, ARowDrawsItsTextWithoutItsBlankLines) {
  ListBoxImpl& l = Make(400, 280);
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 300);
  QWidget* w = kel::qtui::WidgetOf(l.GetListHwnd());
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  CString paragraph;
  for (int i = 0; i < 300; ++i) paragraph += CString(i % 2 ? u"\u00E9t\u00E9 " : u"word ");
  const int H = l.GetFirstLineHeight();
  // The preview part of the row's picture (inside the focus frame's edges).
  auto previewOf = [&](const QImage& image, int row) {
    RECT rc{};
    SendMessageW(l.GetListHwnd(), LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rc));
    // Starts H below the row's top, which leaves out the cells, and cuts 2 pixels at each side and
    // 1 at the bottom. A row 60 high with H 20 gives a strip 39 high.
    return image.copy(QRect(2, rc.top + H, rc.right - rc.left - 4, rc.bottom - rc.top - H - 1));
  };
  const struct {
    const char* name;
    CString text;
    CString shown;
    bool changed;
  } kCases[] = {
      {"lines with blank ones between", u"first\r\n\r\n  \r\nsecond\r\n\t\r\nthird", u"first\nsecond\nthird", false},
      {"letters beyond Latin", u"Z\u00FCrich \u00E9t\u00E9\r\n \r\n\u015Br\u00F3dmie\u015Bcie \u00C5ngstr\u00F6m",
       u"Z\u00FCrich \u00E9t\u00E9\n\u015Br\u00F3dmie\u015Bcie \u00C5ngstr\u00F6m", false},
      {"a long paragraph after a blank line", CString(u"\r\n  \r\n") + paragraph, paragraph, false},
      {"a text changed after the row was made", u"now\r\n\r\nthis", u"now\nthis", true},
  };
  for (const auto& c : kCases) {
    // Each case starts with an empty list, so the two rows are 0 and 1.
    l.RemoveAllItems();
    const int given = l.AddItem(c.changed ? CString(u"an older text\r\nof two lines") : c.text, 1);
    const int shown = l.AddItem(c.shown, 2);
    if (c.changed) l.SetItemText(given, c.text, CString());
    l.Invalidate();
    QApplication::processEvents();
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage a = previewOf(image, given), b = previewOf(image, shown);
    ASSERT_FALSE(a.isNull()) << c.name;
    EXPECT_EQ(a.size(), b.size()) << c.name;
    EXPECT_TRUE(a == b) << c.name << ": the row draws other lines than those it shows";
  }
}

// A row's height is H for the cells plus L for each preview line, three at most, or plus the
// picture's height and 4 when it has a thumbnail.
TEST_F(MultiLinesListBoxTest, RowHeightsFollowPreviewLinesAndThumbnail) {
  ListBoxImpl& l = Make();
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 300);
  const int H = l.GetFirstLineHeight(), L = l.GetLineHeight();
  ASSERT_GT(L, 0);
  CString ten;
  for (int i = 0; i < 10; ++i) ten += CString(u"line\r\n");
  const int plain = l.AddItem(ten, 1);
  auto height = [&](int row) { return static_cast<int>(SendMessageW(l.GetListHwnd(), LB_GETITEMHEIGHT, row, 0)); };
  EXPECT_EQ(height(plain), H + 3 * L) << "at most three preview lines";
  const int one = l.AddItem(u"one line", 2);
  EXPECT_EQ(height(one), H + L);
  l.SetPreviewMode(one, false);
  EXPECT_EQ(height(one), H);

  const std::string folder = kel::test::NewTempDir("thumb");
  const std::string png = folder + "/pic.png";
  // 200 x 50 is scaled to fit 128 x 64: the width asks for 128 / 200 = 0.64, the height would
  // allow 1.28, and the smaller wins, which makes 128 x 32.
  QImage pic(200, 50, QImage::Format_RGB32);
  pic.fill(Qt::darkGreen);
  ASSERT_TRUE(pic.save(QString::fromStdString(png)));
  const int withPicture = l.AddItem(ten, 3);
  l.SetItemThumbnailFile(withPicture, CString::FromUtf8(png));
  ListBoxImpl::CItem* item = l.GetItemP(withPicture);
  ASSERT_NE(item->GetThumbnail(), nullptr);
  EXPECT_EQ(item->GetThumbnailDrawWidth(), 128) << "fits a 128 x 64 box";
  EXPECT_EQ(item->GetThumbnailDrawHeight(), 32);
  EXPECT_EQ(height(withPicture), H + 32 + 4) << "whatever the text";

  // Without a file the row has no picture; given the file again, it reads it again.
  l.SetItemThumbnailFile(withPicture, CString());
  EXPECT_TRUE(item->GetThumbnailFile().IsEmpty());
  EXPECT_EQ(item->GetThumbnail(), nullptr);
  EXPECT_EQ(item->GetThumbnailDrawWidth(), 0);
  EXPECT_EQ(height(withPicture), H + 3 * L);
  l.SetItemThumbnailFile(withPicture, CString::FromUtf8(png));
  ASSERT_NE(item->GetThumbnail(), nullptr);
  EXPECT_EQ(item->GetThumbnailDrawHeight(), 32);
  EXPECT_EQ(height(withPicture), H + 32 + 4);
}

// A cell's prefix and second text are kept from when they are set until cleared or
// replaced, also in a copy of the cell; a cell never given them has an empty prefix
// in the default colours.
TEST_F(MultiLinesListBoxTest, ACellKeepsItsPrefixAndSecondTextUntilChanged) {
  ListBoxImpl& l = Make();
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
  l.AddColumn(u"Other", ListBoxImpl::CT_TEXT, 100);
  ListBoxImpl::CItem* item = l.GetItemP(l.AddItem(u"text", 1));
  ASSERT_NE(item, nullptr);
  item->SetItemValue(1, CString(u"plain"));
  EXPECT_FALSE(item->IsTextPrfxSet(1));
  EXPECT_TRUE(item->GetTextPrfx(1).m_text.IsEmpty());
  EXPECT_EQ(item->GetTextPrfx(1).m_clrText, ListBoxImpl::m_DefClrText);
  EXPECT_EQ(item->GetTextPrfx(1).m_clrBk, ListBoxImpl::m_DefClrBackGorund);

  ListBoxImpl::CStyleText prefix;
  prefix.m_text = u"New:";
  prefix.m_clrText = RGB(255, 0, 0);
  item->SetItemTextPrfx(0, prefix);
  // The value is set after the prefix, and the checks below show that the prefix survives it.
  item->SetItemValue(0, CString(u"title"), CString(u"second"));
  EXPECT_TRUE(item->IsTextPrfxSet(0));
  EXPECT_EQ(item->GetTextPrfx(0).m_text, CString(u"New:"));
  EXPECT_EQ(item->GetTextPrfx(0).m_clrText, static_cast<COLORREF>(RGB(255, 0, 0)));
  EXPECT_EQ(item->FindCell(0)->GetText2(), CString(u"second"));
  EXPECT_EQ(item->GetItemValue(0), CString(u"title"));

  // Copied by value before the cell is changed, so what follows shows that the cell and the copy
  // share neither prefix nor second text.
  const ListBoxImpl::CColumn copy = *item->FindCell(0);
  item->ClearTextPrfx(0);
  item->SetItemValue(0, CString(u"title"));
  EXPECT_FALSE(item->IsTextPrfxSet(0));
  EXPECT_TRUE(item->FindCell(0)->GetText2().IsEmpty()) << "a text set alone empties the second text";
  ASSERT_NE(copy.FindPrefix(), nullptr);
  EXPECT_EQ(copy.FindPrefix()->m_text, CString(u"New:")) << "the copy keeps its own";
  EXPECT_EQ(copy.GetText2(), CString(u"second"));
  EXPECT_EQ(copy.m_text.m_text, CString(u"title"));
}

// A row's height comes from its preview text wrapped at the list's width, at most
// three lines: the same as measuring the whole text, whatever its length, its line
// count or a word wider than the list; measured again when the text or the width
// changes.
TEST_F(MultiLinesListBoxTest, PreviewHeightIsThatOfTheWholeTextUpToThreeLines) {
  ListBoxImpl& l = Make(400, 280);
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 300);
  const int H = l.GetFirstLineHeight(), L = l.GetLineHeight();
  auto height = [&](int row) { return static_cast<int>(SendMessageW(l.GetListHwnd(), LB_GETITEMHEIGHT, row, 0)); };
  auto expected = [&](const CString& text) {
    // The probe is an item outside the list; it serves to drop the blank lines the way a row does.
    // DrawTextW with DT_CALCRECT then draws nothing and stores the height of the wrapped text in
    // the rectangle.
    ListBoxImpl::CItem probe(text, 0, CString(), 0, 0, true);
    HDC dc = GetDC(l.GetListHwnd());
    // The font decides both the line height and where the words wrap, so it is selected before
    // measuring; the old one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, ListBoxImpl::m_fontListBox);
    // The text wraps at the list's total width less 30 pixels, for example at 270 for a total of
    // 300.
    RECT rc{0, 0, l.GetTotalWidth() - 30, 0};
    DrawTextW(dc, probe.GetPreviewText().GetString(), probe.GetPreviewText().GetLength(), &rc,
              DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(l.GetListHwnd(), dc);
    // Five lines measure 5 * L and are cut to 3 * L, while two lines stay at 2 * L.
    return H + std::min<int>(rc.bottom - rc.top, 3 * L);
  };
  CString paragraph;
  for (int i = 0; i < 40; ++i) paragraph += CString(u"word") + CString(i % 3 ? u" " : u"  ") + CString(u"longerword ");
  CString shortParagraph = u"a few words that wrap once at this width of the list, not more than once";
  CString wide = u"Averyveryveryveryveryveryveryveryveryveryveryveryveryveryveryveryverylongword then short";
  const std::vector<std::pair<const char*, CString>> cases = {
      {"one line", u"one line"},
      {"two lines", u"first\r\nsecond"},
      {"three lines", u"1\r\n2\r\n3"},
      {"many lines", u"1\r\n2\r\n3\r\n4\r\n5"},
      {"a paragraph of two lines", shortParagraph},
      {"a long paragraph", paragraph},
      {"a line and a long paragraph", CString(u"first\r\n") + paragraph},
      {"a word wider than the list", wide},
      {"tabs", u"a\tb\tc"},
  };
  for (int width : {300, 140}) {
    l.SetColumnWidth(0, width);
    l.UpdateLayout();
    for (const auto& [name, text] : cases) {
      const int row = l.AddItem(text, 1);
      EXPECT_EQ(height(row), expected(text)) << name << " at " << width;
      // The row is measured with the case's text, then with a short one, then gets the first text
      // back, so a height kept from an earlier text fails the check here or after the width
      // changes.
      l.SetItemText(row, u"now short", CString());
      EXPECT_EQ(height(row), H + L) << name << ": the new text is measured";
      l.SetItemText(row, text, CString());
    }
    // Every row measured again at a new width.
    l.SetColumnWidth(0, width + 37);
    l.UpdateLayout();
    for (int row = 0; row < l.GetItemCount(); ++row)
      EXPECT_EQ(height(row), expected(l.GetItemText(row))) << "row " << row << " after the width changed";
    l.RemoveAllItems();
  }
}

// Rows are found by their item data through every change of the rows: the first row
// with the data, as the list box holds it.
TEST_F(MultiLinesListBoxTest, RowsAreFoundByTheirDataThroughEveryChangeOfTheRows) {
  ListBoxImpl& l = Make();
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 300);
  // The first row of the data read from the list box's own item data.
  auto inListBox = [&](long data) {
    const int n = static_cast<int>(SendMessageW(l.GetListHwnd(), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // The list box keeps the address of a row's CItem as its item data; the number a caller gave
      // is m_data inside it.
      auto* item = reinterpret_cast<ListBoxImpl::CItem*>(SendMessageW(l.GetListHwnd(), LB_GETITEMDATA, i, 0));
      if (item && item->m_data == data) return i;
    }
    return -1;
  };
  auto add = [&](long data, const char16_t* title) {
    const int row = l.AddItem(CString(), data);
    l.SetItemValue(row, 0, CString(title));
  };
  // The steps build on each other. The data run 1 to 6, then 3 again, then 9 at the top, and the
  // removals leave 1, 3, 4, 5, 6. Giving row 0 the data 4 makes 4, 3, 4, 5, 6, so a search for 4
  // must now find row 0 and not row 2.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"appended", [&] { for (long d = 1; d <= 6; ++d) add(d, d % 2 ? u"odd" : u"even"); }},
      {"a second row with data 3", [&] { add(3, u"again"); }},
      {"inserted at the top", [&] { l.InsertItem(0, CString(), 9, CString()); }},
      {"a middle row removed", [&] { l.RemoveItem(2); }},
      {"the last row removed", [&] { l.RemoveItem(l.GetItemCount() - 1); }},
      {"the first row removed", [&] { l.RemoveItem(0); }},
      {"data changed", [&] { l.SetItemData(0, 4); }},
      {"sorted", [&] { l.SetSort(0); }},
      {"sorted the other way", [&] { l.SetSort(0, ListBoxImpl::SortDesc); }},
      {"appended after sorting", [&] { add(7, u"new"); }},
      {"appended together, inserted and removed meanwhile", [&] {
         // While this object lives, new rows may wait outside the list box. A message to the list
         // box, an insertion or a removal in between must still see the rows in their order.
         ListBoxImpl::CAppendRows appending(l);
         add(8, u"eight");
         EXPECT_EQ(SendMessageW(l.GetListHwnd(), LB_GETCOUNT, 0, 0), l.GetItemCount()) << "a message sees every row";
         add(9, u"nine");
         add(10, u"ten");
         l.InsertItem(1, CString(), 2, CString());
         add(8, u"eight again");
         // Takes away the row with data 10, the last but one, while rows are still being appended.
         // No other row has that data, so a search for 10 must fail from here on.
         l.RemoveItem(l.GetItemCount() - 2);
         add(6, u"six");
       }},
      {"emptied and filled", [&] {
         l.RemoveAllItems();
         add(5, u"five");
         add(5, u"five again");
       }},
      {"emptied and filled while appending", [&] {
         ListBoxImpl::CAppendRows appending(l);
         add(1, u"one");
         // The row with data 1 was appended in the same scope and must be dropped too: only 4 and
         // 3 are left.
         l.RemoveAllItems();
         add(4, u"four");
         add(3, u"three");
       }},
  };
  // Three things are compared after each step: the number of rows, the item at each row and the
  // result of a search. The numbers 0 and 11 are never given to a row, so a search for them must
  // give -1.
  for (const auto& [name, step] : steps) {
    step();
    ASSERT_EQ(l.GetItemCount(), static_cast<int>(SendMessageW(l.GetListHwnd(), LB_GETCOUNT, 0, 0))) << name;
    for (int row = 0; row < l.GetItemCount(); ++row)
      EXPECT_EQ(reinterpret_cast<LPARAM>(l.GetItemP(row)), SendMessageW(l.GetListHwnd(), LB_GETITEMDATA, row, 0))
          << name << ": row " << row;
    for (long data = 0; data <= 11; ++data) EXPECT_EQ(l.FindItemByData(data), inListBox(data)) << name << ": " << data;
  }
}

// Rows appended together reach the list box with the heights they would have had
// one by one; a preview text is measured only when the list first needs its row.
TEST_F(MultiLinesListBoxTest, RowsAppendedTogetherHaveTheHeightsOfRowsAddedOneByOne) {
  ListBoxImpl& l = Make();
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 300);
  auto height = [&](int row) { return static_cast<int>(SendMessageW(l.GetListHwnd(), LB_GETITEMHEIGHT, row, 0)); };
  CString ten;
  for (int i = 0; i < 10; ++i) ten += CString(u"line\r\n");
  const std::vector<CString> texts = {ten, CString(u"one line"), CString(), CString(u"two\r\nlines")};
  std::vector<int> alone;
  for (const CString& text : texts) alone.push_back(height(l.AddItem(text, 1)));
  const int first = l.GetItemCount();
  {
    ListBoxImpl::CAppendRows appending(l);
    // A scope inside another one: its end comes first, while the outer one is still appending.
    ListBoxImpl::CAppendRows nested(l);
    for (const CString& text : texts) l.AddItem(text, 2);
  }
  ASSERT_EQ(SendMessageW(l.GetListHwnd(), LB_GETCOUNT, 0, 0), first + static_cast<int>(texts.size()));
  for (size_t k = 0; k < texts.size(); ++k) {
    ListBoxImpl::CItem* item = l.GetItemP(first + static_cast<int>(k));
    if (!texts[k].IsEmpty()) {
      // A negative m_textHeight means not measured yet. The empty text is left out, as it has
      // nothing to measure.
      EXPECT_LT(item->m_textHeight, 0) << "row " << k << " measured before it was needed";
    }
    // Asking for the height makes the list measure the row, so the check on m_textHeight has to
    // come before it.
    EXPECT_EQ(height(first + static_cast<int>(k)), alone[k]) << "row " << k;
    EXPECT_EQ(SendMessageW(l.GetListHwnd(), LB_GETITEMDATA, first + static_cast<int>(k), 0),
              reinterpret_cast<LPARAM>(item));
  }

  // Rows appended without their texts, which come afterwards (as a list's pump brings
  // them): the same heights again, whether a row was shown before its text came or not.
  const int later = l.GetItemCount();
  {
    ListBoxImpl::CAppendRows appending(l);
    for (size_t k = 0; k < texts.size(); ++k) l.AddItem(CString(), 3);
  }
  // Asking for this one row makes it the one measured before its text came; the other three are
  // first asked after their texts are set.
  EXPECT_EQ(height(later + 1), alone[2]) << "a row without its text is one line high";
  for (size_t k = 0; k < texts.size(); ++k) l.SetItemText(later + static_cast<int>(k), texts[k], CString());
  for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(height(later + static_cast<int>(k)), alone[k]) << "row " << k;
}

// Completing rows that are not on screen (their text, their height) paints nothing:
// a long list that fills is not painted again for each row. A shown row is.
TEST_F(MultiLinesListBoxTest, CompletingRowsOutOfViewPaintsNothing) {
  ListBoxImpl& l = Make(400, 280);
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 300);
  for (long i = 0; i < 200; ++i) l.SetItemValue(l.AddItem(CString(), i), 0, CString(u"row"));
  QWidget* w = kel::qtui::WidgetOf(l.GetListHwnd());
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets the paint event go on to the widget, so it is counted and not held up.
    bool eventFilter(QObject*, QEvent* e) override {
      paints += e->type() == QEvent::Paint;
      return false;
    }
  } counter;
  w->installEventFilter(&counter);
  // What a fill does for each row: it gives the text, which may change the height, and asks for
  // the row to be painted.
  auto complete = [&](int row) {
    l.SetItemText(row, u"its text\r\nof two lines", CString());
    l.InvalidateItem(row);
  };
  // With row 20 at the top there are hidden rows on both sides, and row 21 is in view.
  SendMessageW(l.GetListHwnd(), LB_SETTOPINDEX, 20, 0);
  QApplication::processEvents();
  struct Case {
    const char* name;
    std::vector<int> rows;
    bool painted;
  };
  const std::vector<Case> cases = {
      {"rows below the shown ones", {150, 151, 199}, false},
      {"rows above the shown ones", {3, 4}, false},
      {"a shown row", {21}, true},
  };
  // The same with the view held steady, as a fill's slice holds it; and once the view
  // moved within a steady view (a row selected far below), the rows shown then.
  for (bool steady : {false, true}) {
    std::optional<ListBoxImpl::CSteadyView> held;
    if (steady) held.emplace(l);
    for (const Case& c : cases) {
      counter.paints = 0;
      for (int row : c.rows) complete(row);
      // A paint is asked for now and delivered later by the event loop, so the events are run
      // before the count is read; that also keeps one case's paints out of the next count.
      QApplication::processEvents();
      EXPECT_EQ(counter.paints > 0, c.painted) << c.name << (steady ? ", steady" : "") << ": " << counter.paints;
    }
  }
  {
    ListBoxImpl::CSteadyView held(l);
    complete(150);
    l.SelectSingleItem(150);
    l.SetCaret(150);
    // Runs the paints of the scrolling itself, so the count below belongs to the second completion
    // alone.
    QApplication::processEvents();
    counter.paints = 0;
    complete(150);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0) << "the row scrolled into view";
  }
  w->removeEventFilter(&counter);
}

// Completing the rows of a long list in order, as its fill does, measures the wrapped
// text of the rows on screen only: a row completed below the view measures none of
// the rows between it and the view.
TEST_F(MultiLinesListBoxTest, CompletingRowsInOrderMeasuresOnlyTheShownRows) {
  ListBoxImpl& l = Make(400, 280);
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 300);
  l.SetPreviewMode(true);
  for (long i = 0; i < 200; ++i) l.SetItemValue(l.AddItem(CString(), i), 0, CString(u"row"));
  QWidget* w = kel::qtui::WidgetOf(l.GetListHwnd());
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  for (int row = 0; row < 200; ++row) {
    l.SetItemText(row, u"its text\r\nof two lines", CString());
    l.InvalidateItem(row);
  }
  QApplication::processEvents();
  RECT view{};
  GetClientRect(l.GetListHwnd(), &view);
  // LB_ITEMFROMPOINT gives the row in the low word; the high word only tells whether the point
  // lies outside. The last pixel line is asked, so a row shown in part counts as shown.
  const int lastShown = LOWORD(SendMessageW(l.GetListHwnd(), LB_ITEMFROMPOINT, 0, MAKELPARAM(0, view.bottom - 1)));
  // The list must have rows on both sides of the lower edge, or one of the two loops below would
  // check next to nothing.
  ASSERT_GT(lastShown, 0);
  ASSERT_LT(lastShown, 100);
  for (int row = 0; row <= lastShown; ++row) EXPECT_GE(l.GetItemP(row)->m_textHeight, 0) << "shown row " << row;
  int measured = 0;
  for (int row = lastShown + 1; row < 200; ++row) measured += l.GetItemP(row)->m_textHeight >= 0;
  EXPECT_EQ(measured, 0) << "rows out of view were measured";
}

// Thumbnails are read from local files only: a web address is never fetched (the
// list paints on the interface thread from synchronised data).
TEST_F(MultiLinesListBoxTest, ThumbnailFromAWebAddressIsNotFetched) {
  ListBoxImpl& l = Make();
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 300);
  const int row = l.AddItem(u"text", 1);
  for (const char16_t* url : {u"http://127.0.0.1:9/pic.png", u"https://example.invalid/pic.jpg", u"ftp://h/p.png"}) {
    l.SetItemThumbnailFile(row, url);
    EXPECT_EQ(l.GetItemP(row)->GetThumbnail(), nullptr) << CString(url).ToUtf8();
    EXPECT_EQ(SendMessageW(l.GetListHwnd(), LB_GETITEMHEIGHT, row, 0), l.GetFirstLineHeight() + l.GetLineHeight());
  }
}

// FitColumns scales the other columns into what the fixed one leaves. At 500 they get 400, which
// is 200 each as before; at 120 only 20 are left, 10 each, but both stop at 15, so the columns are
// 130 wide in a list of 120.
TEST_F(MultiLinesListBoxTest, FitColumnsScalesTheNonFixedColumns) {
  struct Case {
    int listWidth;
    std::vector<int> widths;
  };
  for (const Case& c : {Case{500, {100, 200, 200}}, Case{120, {100, 15, 15}}}) {
    ListBoxImpl& l = Make(c.listWidth);
    RECT inner{};
    GetClientRect(l.GetListHwnd(), &inner);
    // Size the control so that the inner list is exactly the case's width.
    SetWindowPos(l.m_hWnd, nullptr, 0, 0, c.listWidth + (c.listWidth - inner.right), 200, SWP_NOZORDER);
    GetClientRect(l.GetListHwnd(), &inner);
    ASSERT_EQ(inner.right, c.listWidth);
    l.AddColumn(u"Fixed", ListBoxImpl::CT_TEXT | ListBoxImpl::CT_FIXED, 100);
    l.AddColumn(u"A", ListBoxImpl::CT_TEXT, 200);
    l.AddColumn(u"B", ListBoxImpl::CT_TEXT, 200);
    ASSERT_TRUE(l.FitColumns());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(l.GetColumnWidth(i), c.widths[static_cast<size_t>(i)]) << c.listWidth;
  }
}

// A header procedure that lays itself out 16 pixels high.
WNDPROC g_headerProc = nullptr;
LRESULT CALLBACK LowHeaderProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  LRESULT r = CallWindowProcW(g_headerProc, h, m, wp, lp);
  if (m == HDM_LAYOUT && r) {
    auto* lay = reinterpret_cast<HDLAYOUT*>(lp);
    // The top of the area left for the list moves up by what the header gives up, so cy must be
    // read here before it is overwritten: for cy 24 the top moves 8 up.
    lay->prc->top -= lay->pwpos->cy - 16;
    lay->pwpos->cy = 16;
  }
  return r;
}

// With the header forced down to 16 pixels, the control lifts one with buttons to 20 and leaves a
// flat one at 16; the list has to begin at the header's lower edge in both cases.
TEST_F(MultiLinesListBoxTest, ButtonHeaderIsAtLeastTwentyHighAFlatOneKeepsItsHeight) {
  for (bool flat : {false, true}) {
    ListBoxImpl& l = Make(400, 280, [flat](ListBoxImpl& x) {
      if (flat) x.SetFlatHeader();
    });
    EXPECT_EQ((GetWindowLongW(l.GetHeaderHwnd(), GWL_STYLE) & HDS_BUTTONS) != 0, !flat);
    // LowHeaderProc calls the header's own procedure through g_headerProc. UpdateLayout comes
    // after the exchange, so that the header is laid out with the new procedure in place.
    g_headerProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(l.GetHeaderHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LowHeaderProc)));
    l.UpdateLayout();
    RECT header{}, inner{};
    GetWindowRect(l.GetHeaderHwnd(), &header);
    GetWindowRect(l.GetListHwnd(), &inner);
    EXPECT_EQ(header.bottom - header.top, flat ? 16 : 20);
    EXPECT_EQ(inner.top, header.bottom) << "the list starts below the header";
    // The header gets its own procedure back before the next round stores another one in the same
    // variable.
    SetWindowLongPtrW(l.GetHeaderHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_headerProc));
  }
}

// Each refused call must leave the list as it was. Inserting column 1 among three throws although
// the index exists, and InsertItem throws at position 0 of an empty list, where AddItem makes the
// first row.
TEST_F(MultiLinesListBoxTest, ColumnErrorsThrowTheirTextsAndChangeNothing) {
  ListBoxImpl& l = Make();
  for (int i = 0; i < 3; ++i) l.AddColumn(u"C", ListBoxImpl::CT_TEXT, 50);
  try {
    l.DeleteColumn(5);
    FAIL() << "no throw";
  } catch (const ListBoxImpl::CMultiLinesListBoxError& e) {
    EXPECT_EQ(e.m_message, CString(u"CMultiLinesListBoxImpl::DeleteColumn - index error"));
  }
  EXPECT_THROW(l.InsertColumn(1, u"X", ListBoxImpl::CT_TEXT, 10), ListBoxImpl::CMultiLinesListBoxError);
  EXPECT_THROW(l.InsertItem(0, CString(u"x")), ListBoxImpl::CMultiLinesListBoxError);
  EXPECT_EQ(l.GetColumnCount(), 3);
  EXPECT_EQ(l.GetItemCount(), 0);
  EXPECT_THROW(l.GetItemText(0), ListBoxImpl::CMultiLinesListBoxError);
  EXPECT_THROW(l.GetItemValue(0, 0), ListBoxImpl::CMultiLinesListBoxError);
}

// The rows have the levels 0, 1, 2, 3, 1. Starting from row 1 with level 1, rows 2 and 3 are
// deeper and go; row 4 has level 1 again and ends the run.
TEST_F(MultiLinesListBoxTest, RemoveSubLevelsRemovesOnlyTheDeeperRowsThatFollow) {
  ListBoxImpl& l = Make();
  l.AddColumn(u"C", ListBoxImpl::CT_TEXT, 100);
  const short levels[] = {0, 1, 2, 3, 1};
  for (int i = 0; i < 5; ++i) l.AddItem(u"r", i, levels[i]);
  l.RemoveSubLevels(1);
  std::vector<long> ids;
  ASSERT_TRUE(l.GetAllItems(ids));
  EXPECT_EQ(ids, (std::vector<long>{0, 1, 4}));
}

TEST_F(MultiLinesListBoxTest, BackgroundColourSetBeforeCreationIsResetForRows) {
  ListBoxImpl& l = Make(400, 280, [](ListBoxImpl& x) { x.SetBkColor(RGB(1, 2, 3)); });
  l.AddColumn(u"C", ListBoxImpl::CT_TEXT, 100);
  const int row = l.AddItem(u"r", 1);
  EXPECT_EQ(l.GetItemP(row)->GetBkColor(), ListBoxImpl::m_DefClrBackGorund);
  EXPECT_NE(SendMessageW(l.m_hWnd, WM_CTLCOLORLISTBOX, 0, reinterpret_cast<LPARAM>(l.GetListHwnd())), 0)
      << "the inner list still gets the brush";
}

// ---- sorting

TEST_F(MultiLinesListBoxTest, HeaderClicksSortAscendingThenDescendingWithTheSortImage) {
  ListBoxImpl& l = Make();
  HIMAGELIST items = MakeImages({RGB(200, 0, 0), RGB(0, 0, 200), RGB(0, 160, 0), RGB(90, 90, 90)});
  HIMAGELIST marks = MakeImages({RGB(0, 0, 0), RGB(128, 128, 128)});
  // The first list holds the images for cells, the second the sort marks: 0 for ascending and 1
  // for descending. The test made both lists and destroys them at its end.
  l.SetImageList(items, marks);
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 120);
  l.AddColumn(u"Icons", ListBoxImpl::CT_IMAGES, 80);
  const char16_t* names[] = {u"beta", u"Alpha", u"gamma"};
  for (int i = 0; i < 3; ++i) l.SetItemValue(l.AddItem(u"", i), 0, CString(names[i]));
  l.AddItem(u"", 3);  // no cell in the sort column
  auto order = [&] {
    std::vector<long> ids;
    l.GetAllItems(ids);
    return ids;
  };
  // The image index counts only when HDF_IMAGE is set; without the flag the column has no mark and
  // the result is -1.
  auto headerImage = [&](int column) {
    HDITEMW it{};
    it.mask = HDI_FORMAT | HDI_IMAGE;
    SendMessageW(l.GetHeaderHwnd(), HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&it));
    return (it.fmt & HDF_IMAGE) ? it.iImage : -1;
  };
  RECT name{};
  SendMessageW(l.GetHeaderHwnd(), HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&name));
  const LPARAM at = MAKELPARAM(name.left + 20, (name.top + name.bottom) / 2);
  // A click is a press and a release at one point; the release two pixels further on, tried below,
  // does not sort.
  auto click = [&] {
    SendMessageW(l.GetHeaderHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(l.GetHeaderHwnd(), WM_LBUTTONUP, 0, at);
  };
  click();
  EXPECT_EQ(order(), (std::vector<long>{3, 1, 0, 2})) << "no cell first, then Alpha, beta, gamma";
  EXPECT_EQ(headerImage(0), 0);
  click();
  EXPECT_EQ(order(), (std::vector<long>{2, 0, 1, 3})) << "descending: no cell last";
  EXPECT_EQ(headerImage(0), 1);
  SendMessageW(l.GetHeaderHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(l.GetHeaderHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(name.left + 22, (name.top + name.bottom) / 2));
  EXPECT_EQ(order(), (std::vector<long>{2, 0, 1, 3})) << "a release elsewhere does not sort";
  l.ClearSort();
  EXPECT_EQ(headerImage(0), -1);
  EXPECT_FALSE(l.GetSort().IsSet());

  // Images decide before texts: (3, 1) sorts before (3, 2).
  l.RemoveAllItems();
  // Both cells start with image 3, so the second image decides: 1 comes before 2 and the row with
  // data 11 moves to the top.
  l.AddItem(u"", 10);
  l.GetItemP(0)->SetItemValue(1, CMLImages(CMLImage(3, -1), CMLImage(2, -1)));
  l.AddItem(u"", 11);
  l.GetItemP(1)->SetItemValue(1, CMLImages(CMLImage(3, -1), CMLImage(1, -1)));
  l.SetSort(1);
  EXPECT_EQ(order(), (std::vector<long>{11, 10}));
  EXPECT_EQ(headerImage(1), 0);
  ImageList_Destroy(items);
  ImageList_Destroy(marks);
}

// ---- keyboard and mouse

TEST_F(MultiLinesListBoxTest, QuickSearchFindsByPrefixAndForgetsAFirstMiss) {
  ListBoxImpl& l = Make();
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 120);
  l.SetQuickSearchColumn(0);
  // The rows are Alpha 0, Beta 1 and Bed 2; both b and be match Beta first, so the selection stays
  // on 1. Each of the two characters still reports MLN_SELCHANGE.
  for (const char16_t* t : {u"Alpha", u"Beta", u"Bed"}) l.SetItemValue(l.AddItem(u"", 0), 0, t);
  Char(u'b');
  EXPECT_EQ(l.GetSingleSelItem(), 1);
  Char(u'e');
  EXPECT_EQ(l.GetSingleSelItem(), 1) << "\"be\" stays on Beta";
  EXPECT_EQ(parent->Count(ListBoxImpl::MLN_SELCHANGE), 2);
  EXPECT_TRUE(boxes.PendingBeeps().empty());
  // Sending the timer's message ends the search text without waiting; otherwise the next letter
  // would be added to be.
  SendMessageW(l.GetListHwnd(), WM_TIMER, ListBoxImpl::kQuickSearchTimer, 0);  // a second without typing

  l.UnSelectItem(-1);
  // Nothing starts with x: there is a beep and no selection, and the x is dropped, or the next
  // search would be for xa.
  Char(u'x');
  EXPECT_EQ(boxes.PendingBeeps(), (std::vector<UINT>{MB_ICONEXCLAMATION}));
  EXPECT_EQ(l.GetSingleSelItem(), -1);
  Char(u'a');
  EXPECT_EQ(l.GetSingleSelItem(), 0) << "the missed x was forgotten: \"a\" finds Alpha";
}

TEST_F(MultiLinesListBoxTest, PressOnOneOfSeveralSelectedRowsKeepsThemUntilRelease) {
  for (bool ctrl : {false, true}) {
    ListBoxImpl& l = Make();
    l.SetPreviewMode(false);
    l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
    for (int i = 0; i < 9; ++i) l.AddItem(u"", i);
    for (int r : {2, 5, 7}) l.SelectItem(r);
    // Row 5 is one of the selected rows, so the press alone must not reduce the selection to it: a
    // drag may follow that takes all three rows. A release without a drag then decides.
    Mouse(WM_LBUTTONDOWN, RowPoint(5), MK_LBUTTON);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 5, 7})) << "kept for a drag";
    EXPECT_EQ(parent->Count(ListBoxImpl::MLN_LBUTTONDOWN), 1);
    g_ctrl = ctrl;
    // Ctrl is given both ways, through the key state and through MK_CONTROL. With it the release
    // takes row 5 out and leaves 2 and 7; without it row 5 alone stays.
    Mouse(WM_LBUTTONUP, RowPoint(5), ctrl ? MK_CONTROL : 0);
    g_ctrl = false;
    EXPECT_EQ(Selected(), ctrl ? (std::vector<int>{2, 7}) : (std::vector<int>{5}));
  }
}

TEST_F(MultiLinesListBoxTest, CtrlASelectsEveryRowOfAMultipleSelectionList) {
  for (bool single : {false, true}) {
    ListBoxImpl& l = Make(400, 280, [single](ListBoxImpl& x) {
      if (single) x.SetSingleSelMode();
    });
    l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
    for (int i = 0; i < 4; ++i) l.AddItem(u"", i);
    MSG msg{l.GetListHwnd(), WM_KEYDOWN, 'A', 1, 0, {}};
    g_ctrl = true;
    // The key is handled before the list box sees it. A result of FALSE, as in single selection,
    // means that the message goes on to the list box.
    const BOOL taken = l.PreTranslateMessage(&msg);
    g_ctrl = false;
    if (single) {
      EXPECT_FALSE(taken);
      EXPECT_TRUE(Selected().empty());
    } else {
      EXPECT_TRUE(taken);
      EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3}));
      // One notification for the whole selection, not one for each of the four rows.
      EXPECT_EQ(parent->Codes(), (std::vector<UINT>{ListBoxImpl::MLN_SELCHANGE}));
    }
    msg.wParam = 'A';
    EXPECT_FALSE(l.PreTranslateMessage(&msg)) << "A without Ctrl types";
  }
}

TEST_F(MultiLinesListBoxTest, KeyboardContextMenuPointIsBelowTheLastSelectedRowInside) {
  ListBoxImpl& l = Make();
  l.SetPreviewMode(false);
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
  for (int i = 0; i < 4; ++i) l.AddItem(u"", i);
  l.SelectItem(1);
  l.SelectItem(2);
  POINT pt{};
  // WM_CONTEXTMENU carries -1, -1 when it comes from the keyboard. The point is then taken from
  // the lower of the two selected rows, 5 pixels in and 1 below it, in screen coordinates; other
  // coordinates are returned unchanged.
  l.GetContextMenuPoint(MAKELPARAM(-1, -1), pt);
  RECT row{};
  SendMessageW(l.GetListHwnd(), LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
  POINT expected{row.left + 5, row.bottom + 1};
  ClientToScreen(l.GetListHwnd(), &expected);
  EXPECT_EQ(pt.x, expected.x);
  EXPECT_EQ(pt.y, expected.y);
  l.GetContextMenuPoint(MAKELPARAM(33, 44), pt);
  EXPECT_EQ(pt.x, 33) << "a mouse point stands";
  EXPECT_EQ(pt.y, 44);
}

TEST_F(MultiLinesListBoxTest, ClickBelowTheLastRowClearsTheSelectionAndNotifies) {
  ListBoxImpl& l = Make();
  l.SetPreviewMode(false);
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
  for (int i = 0; i < 3; ++i) l.AddItem(u"", i);
  l.SelectItem(1);
  parent->notes.clear();
  // Three rows of one line end above y = 200, so the press hits none, and the second notification
  // says so with row -1.
  Mouse(WM_LBUTTONDOWN, POINT{40, 200}, MK_LBUTTON);
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(parent->Codes(), (std::vector<UINT>{ListBoxImpl::MLN_SELCHANGE, ListBoxImpl::MLN_RBUTTONUP}));
  EXPECT_EQ(parent->notes.back().pos.m_row, -1);
}

TEST_F(MultiLinesListBoxTest, APressOnARowOrBelowTheRowsGivesTheListTheKeyboard) {
  struct Case {
    const char* what;
    UINT msg;
    int row;  // -1: below the rows
  };
  for (const Case& c : {Case{"left on a row", WM_LBUTTONDOWN, 1}, Case{"right on a row", WM_RBUTTONDOWN, 2},
                        Case{"below the rows", WM_LBUTTONDOWN, -1}}) {
    SCOPED_TRACE(c.what);
    ListBoxImpl& l = Make();
    l.SetPreviewMode(false);
    l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
    for (int i = 0; i < 3; ++i) l.AddItem(u"", i);
    // An edit box under the control takes the focus first, so it is the press that brings the
    // focus to the list.
    HWND other = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 290, 80, 20, parent->hwnd, nullptr,
                                 nullptr, nullptr);
    SetFocus(other);
    ASSERT_EQ(GetFocus(), other);
    Mouse(c.msg, c.row >= 0 ? RowPoint(c.row) : POINT{40, 200}, c.msg == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON);
    EXPECT_EQ(GetFocus(), l.GetListHwnd());
    DestroyWindow(other);
  }
}

TEST_F(MultiLinesListBoxTest, DragStartsAtTenPixels) {
  ListBoxImpl& l = Make();
  l.SetPreviewMode(false);
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
  for (int i = 0; i < 3; ++i) l.AddItem(u"", i);
  // 1228 goes to the control window itself (a derived class handles it); count it
  // through a subclass of the control.
  static int drags = 0;
  drags = 0;
  static WNDPROC previous = nullptr;
  // A lambda turned into a window procedure cannot capture, which is why the counter and the
  // previous procedure are static. A static keeps its value, so the count is set to 0 at the start
  // of the test.
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      l.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == ListBoxImpl::MLN_BEGINDRAG) {
          ++drags;
          // The notification is answered here and not passed on, so the control's own handling of
          // it does not run.
          return 1;
        }
        return CallWindowProcW(previous, h, m, wp, lp);
      })));
  const POINT start = RowPoint(0);
  Mouse(WM_LBUTTONDOWN, start, MK_LBUTTON);
  // The distance is compared as a square: 7 * 7 + 7 * 7 = 98 is below 10 * 10, while 8 * 8 + 6 * 6
  // = 100 reaches it and starts the drag.
  Mouse(WM_MOUSEMOVE, POINT{start.x + 7, start.y + 7}, MK_LBUTTON);
  EXPECT_EQ(drags, 0) << "98 is short of 100";
  Mouse(WM_MOUSEMOVE, POINT{start.x + 8, start.y + 6}, MK_LBUTTON);
  EXPECT_EQ(drags, 1);
  Mouse(WM_MOUSEMOVE, POINT{start.x + 20, start.y + 6}, MK_LBUTTON);
  EXPECT_EQ(drags, 1) << "once per press";
  Mouse(WM_LBUTTONUP, POINT{start.x + 20, start.y + 6});
  SetWindowLongPtrW(l.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
}

// A row's tip shows after the pointer rests on the row; once a drag of the row begins
// it is gone and does not come back while the drag runs its loop (whose timers go on)
// nor after it.
TEST_F(MultiLinesListBoxTest, ARowsTipGoesWhenTheRowIsDragged) {
  kel::ScopedFixedClock clock(1765800000LL * 1000000);
  int64_t now = 1765800000LL * 1000000;
  // The clock stands still unless it is moved here. It counts microseconds, so later(1000) adds
  // 1,000,000, and pumping then delivers the timers that have come due.
  auto later = [&](int ms) {
    now += ms * 1000LL;
    kel::SetFixedClock(now);
    Pump();
  };
  ListBoxImpl& l = Make();
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
  l.AddItem(u"preview text", 1, u"row tip");
  l.AddItem(u"more text", 2, u"other tip");
  auto tipShown = [&] {
    kel::win::controls::TipView view;
    return kel::win::controls::GetTipView(l.GetListToolTip(), &view) && view.visible;
  };
  // The host's loop: the list sees the pointer first, then the message goes on.
  auto pointer = [&](UINT msg, POINT pt, WPARAM keys) {
    POINT screen = pt;
    ClientToScreen(l.GetListHwnd(), &screen);
    SetCursorPos(screen.x, screen.y);  // the tip asks where the pointer is
    MSG m{l.GetListHwnd(), msg, keys, MAKELPARAM(pt.x, pt.y), 0, screen};
    l.PreTranslateMessage(&m);
    Mouse(msg, pt, keys);
  };
  bool shownInDrag = true;
  int drags = 0;
  static std::function<void()> g_onDrag;
  // Runs inside MLN_BEGINDRAG, while the move that began the drag is still being handled. It lets
  // a second pass there and looks for the tip before returning, as nothing after the drag could
  // tell what was on screen during it.
  g_onDrag = [&] {
    ++drags;
    later(1000);  // the drag's loop runs the timers
    shownInDrag = tipShown();
  };
  static WNDPROC previous = nullptr;
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      l.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == ListBoxImpl::MLN_BEGINDRAG) {
          if (g_onDrag) g_onDrag();
          return 1;
        }
        return CallWindowProcW(previous, h, m, wp, lp);
      })));
  // The first line's height plus 2 puts the pointer on the preview text, where the row's tip
  // belongs.
  const POINT start = RowPoint(0, l.GetFirstLineHeight() + 2);
  pointer(WM_MOUSEMOVE, start, 0);
  pointer(WM_MOUSEMOVE, POINT{start.x + 1, start.y}, 0);
  later(1000);
  EXPECT_TRUE(tipShown()) << "the tip of the row under the resting pointer";
  pointer(WM_LBUTTONDOWN, start, MK_LBUTTON);
  pointer(WM_MOUSEMOVE, POINT{start.x + 3, start.y + 1}, MK_LBUTTON);
  // The move before this one gives 9 + 1 = 10 and starts nothing; this one gives 144 + 4 = 148,
  // past 100, and starts the drag.
  pointer(WM_MOUSEMOVE, POINT{start.x + 12, start.y + 2}, MK_LBUTTON);
  EXPECT_EQ(drags, 1);
  EXPECT_FALSE(shownInDrag) << "no tip over the drag";
  // The drag's loop took the release: the list hears nothing more of the pointer.
  later(1000);
  EXPECT_FALSE(tipShown()) << "nor after it";
  SetWindowLongPtrW(l.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  // The function is static but refers to locals of this test, so it is emptied before they go.
  g_onDrag = nullptr;
}

TEST_F(MultiLinesListBoxTest, LabelEditorCommitsTrimmedTextOnEnterAndNothingOnEscape) {
  ListBoxImpl& l = Make();
  l.SetPreviewMode(false);
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
  l.SetItemValue(l.AddItem(u"", 7), 0, CString(u"old"));
  bool accept = true;
  // The parent plays both parts. On begin it names column 0 as the one to edit and allows the
  // editor with 1; on end it answers with accept, which stays true here, and the new text is kept.
  parent->answer = [&](NMHDR* hdr) -> LRESULT {
    if (hdr->code == ListBoxImpl::MLN_BEGINLABELEDIT) {
      reinterpret_cast<ListBoxImpl::NOTIFY_LABEL_EDIT*>(hdr)->column = 0;
      return 1;
    }
    return hdr->code == ListBoxImpl::MLN_ENDLABELEDIT && accept;
  };
  // The key is meant for the window with the focus, the editor, and the control must take it in
  // PreTranslateMessage before the editor does. Messages posted meanwhile are run before the
  // result is checked.
  auto key = [&](WPARAM vk) {
    MSG msg{GetFocus(), WM_KEYDOWN, vk, 1, 0, {}};
    EXPECT_TRUE(l.PreTranslateMessage(&msg));
    Pump();
  };
  // Escape comes first, so the cell still reads old when Enter has its turn. Both rounds type the
  // same text, with blanks in front and a blank and a tab behind, and only Enter reports it,
  // trimmed to new name.
  for (WPARAM end : {static_cast<WPARAM>(VK_ESCAPE), static_cast<WPARAM>(VK_RETURN)}) {
    parent->notes.clear();
    l.EditLabel(0);
    HWND editor = l.GetLabelEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(GetFocus(), editor);
    SetWindowTextW(editor, u"  new name \t");
    key(end);
    EXPECT_FALSE(l.GetLabelEditor()) << "the editor is gone either way";
    EXPECT_FALSE(IsWindow(editor));
    if (end == VK_ESCAPE) {
      EXPECT_EQ(parent->Count(ListBoxImpl::MLN_ENDLABELEDIT), 0);
      EXPECT_EQ(l.GetItemValue(0, 0), CString(u"old"));
    } else {
      ASSERT_EQ(parent->Count(ListBoxImpl::MLN_ENDLABELEDIT), 1);
      EXPECT_EQ(parent->notes.back().text, CString(u"new name"));
      EXPECT_EQ(l.GetItemValue(0, 0), CString(u"new name"));
    }
  }
}

TEST_F(MultiLinesListBoxTest, TooltipTextComesFromPreviewOrImageAndTheParentMayReplaceIt) {
  ListBoxImpl& l = Make();
  HIMAGELIST items = MakeImages({RGB(200, 0, 0), RGB(0, 0, 200)});
  l.SetImageList(items, nullptr);
  l.AddColumn(u"Icons", ListBoxImpl::CT_IMAGES, 60);
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 200);
  const int row = l.AddItem(u"preview text", 1, u"row tip");
  l.AddImage(row, 0, CMLImage(1, u"image tip", 0, true));
  RECT rc{};
  SendMessageW(l.GetListHwnd(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc));
  // TTN_GETDISPINFOW carries no point, so the cursor is moved first and the control looks there.
  // The text is copied into a CString at once, because lpszText points at memory this function
  // does not own.
  auto ask = [&](POINT pt) {
    ClientToScreen(l.GetListHwnd(), &pt);
    SetCursorPos(pt.x, pt.y);
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = l.GetListToolTip();
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(l.GetListHwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    return CString(info.lpszText ? info.lpszText : u"");
  };
  // x = 100 lies right of the 60 pixel icon column and y is 2 pixels into the preview, so the
  // row's tip applies. The point 6, 4 tried next lies on the image in the first column.
  EXPECT_EQ(ask(POINT{100, rc.top + l.GetFirstLineHeight() + 2}), CString(u"row tip"));
  EXPECT_TRUE(parent->notes.back().pos.m_preview);
  EXPECT_EQ(ask(POINT{6, rc.top + 4}), CString(u"image tip"));
  EXPECT_EQ(parent->notes.back().pos.m_image, 0);
  EXPECT_EQ(parent->notes.back().pos.m_imageData, 1);
  // The parent writes into the structure it was sent, and the control uses the text it finds there
  // after the message returns.
  parent->answer = [](NMHDR* hdr) -> LRESULT {
    if (hdr->code == ListBoxImpl::MLN_GETTOOLTIP) reinterpret_cast<ListBoxImpl::GETTOOLTIP*>(hdr)->text = u"replaced";
    return 0;
  };
  EXPECT_EQ(ask(POINT{6, rc.top + 4}), CString(u"replaced"));
  ImageList_Destroy(items);
}

// ---- pictures

QImage Grab(HWND hwnd) {
  QWidget* w = kel::qtui::WidgetOf(hwnd);
  return w ? w->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

TEST_F(MultiLinesListBoxTest, EmptyListPaintsOnlyItsEmptyText) {
  ListBoxImpl& l = Make();
  l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, 300);
  l.SetEmptyText(u"Nothing here");
  QWidget* w = kel::qtui::WidgetOf(l.GetListHwnd());
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  // Collects the picture's rows that have at least one dark pixel, from top to bottom, so back()
  // is the lowest row with ink.
  auto darkRows = [](const QImage& img) {
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 100) {
          rows.push_back(y);
          break;
        }
    return rows;
  };
  std::vector<int> text = darkRows(Grab(l.GetListHwnd()));
  ASSERT_FALSE(text.empty()) << "the empty text is drawn";
  EXPECT_LT(text.back(), 2 * l.GetLineHeight()) << "in the band at the top";
  const int row = l.AddItem(u"", 1);
  l.SetItemValue(row, 0, CString(u"A row"));
  QImage withRow = Grab(l.GetListHwnd());
  EXPECT_FALSE(darkRows(withRow).empty()) << "the row is drawn";
  // With the row taken away and the empty text cleared, no dark pixel of either may remain.
  l.RemoveAllItems();
  l.SetEmptyText(CString());
  EXPECT_TRUE(darkRows(Grab(l.GetListHwnd())).empty()) << "no text, no rows: an empty picture";
}

// The empty text stays whole in the list it is shown in: centred under the columns
// where they show, inside the list when the columns run past its edge, wrapped in its
// band when the list is narrower than the text.
TEST_F(MultiLinesListBoxTest, TheEmptyTextIsShownWholeWhateverTheWidths) {
  const CString text = u"Nothing was found.";
  // The text's ink: its columns, left and right, and the rows that hold ink.
  struct Ink {
    int left = -1, right = -1, width = 0;
    std::set<int> rows;
  };
  // Grows one box around the dark pixels and notes each row that has some. A picture without ink
  // leaves left and right at -1 and gives a width of 1, so a caller has to look at left first.
  auto inkOf = [](const QImage& img) {
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 140) {
          ink.left = ink.left < 0 ? x : std::min(ink.left, x);
          ink.right = std::max(ink.right, x);
          ink.rows.insert(y);
        }
    ink.width = ink.right - ink.left + 1;
    return ink;
  };
  // Each call makes a new control, 120 high, that stays in list until the next call; the line
  // height used further down is read from the latest one.
  auto shown = [&](int width, int columns) {
    ListBoxImpl& l = Make(width, 120);
    l.AddColumn(u"Name", ListBoxImpl::CT_TEXT, columns);
    l.SetEmptyText(text);
    QWidget* w = kel::qtui::WidgetOf(l.GetListHwnd());
    EXPECT_TRUE(w && QTest::qWaitForWindowExposed(w->window()));
    return inkOf(Grab(l.GetListHwnd()));
  };
  // The text whole on one line, in a list wide enough for it.
  const Ink whole = shown(500, 400);
  ASSERT_GT(whole.width, 40);
  const int lineRows = static_cast<int>(whole.rows.size());
  struct Case {
    const char* name;
    int width, columns;
    bool wrapped;
  };
  const Case cases[] = {
      {"columns wider than the list", 150, 400, false},
      {"columns narrower than the text", 300, 60, false},
      {"a list narrower than the text", whole.width - 20, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ink ink = shown(c.width, c.columns);
    ASSERT_GE(ink.left, 0) << "the text is drawn";
    // Ink in the first or last pixel column could belong to a letter that is cut there, so one
    // free column is asked for on both sides.
    EXPECT_GT(ink.left, 0) << "not cut at the left";
    EXPECT_LT(ink.right, c.width - 1) << "not cut at the right";
    if (c.wrapped) {
      EXPECT_GT(static_cast<int>(ink.rows.size()), lineRows) << "on more than one line";
      EXPECT_LT(*ink.rows.rbegin(), 2 * list->GetLineHeight()) << "within the band at the top";
    } else {
      EXPECT_EQ(ink.width, whole.width) << "on one line, whole";
    }
  }
}

TEST_F(MultiLinesListBoxTest, ThreeRowsWithPreviewThumbnailAndSortMarkMatchTheGolden) {
  ListBoxImpl& l = Make(360, 230);
  HIMAGELIST items = MakeImages({RGB(200, 0, 0), RGB(0, 0, 200), RGB(0, 160, 0)});
  HIMAGELIST marks = MakeImages({RGB(40, 40, 40), RGB(150, 150, 150)});
  l.SetImageList(items, marks);
  l.AddColumn(u"", ListBoxImpl::CT_IMAGES, 24);
  l.AddColumn(u"Title", ListBoxImpl::CT_TEXT, 180);
  l.AddColumn(u"Size", ListBoxImpl::CT_TEXT | ListBoxImpl::CT_RIGHT, 80);
  l.SetPreviewBegin(1);

  const std::string folder = kel::test::NewTempDir("golden");
  const std::string png = folder + "/thumb.png";
  QImage pic(96, 48, QImage::Format_RGB32);
  pic.fill(QColor(250, 200, 60));
  {
    // The painter must be finished before the picture is saved, which the inner block sees to.
    QPainter p(&pic);
    p.fillRect(8, 8, 30, 30, QColor(30, 120, 200));
  }
  ASSERT_TRUE(pic.save(QString::fromStdString(png)));

  const int a = l.AddItem(u"First line of the note\r\nand its second line", 1, u"tip");
  l.SetItemValue(a, 0, CMLImage(0, -1));
  l.SetItemValue(a, 1, CString(u"Meeting notes"));
  l.SetItemValue(a, 2, 1200L, CString(u"1.2 KB"));
  const int b = l.AddItem(u"A picture of the board", 2, u"tip");
  l.SetItemValue(b, 0, CMLImage(1, -1));
  l.SetItemValue(b, 1, CString(u"Board photo"));
  l.SetItemValue(b, 2, 48000L, CString(u"48 KB"));
  l.SetItemThumbnailFile(b, CString::FromUtf8(png));
  const int c = l.AddItem(u"", 3);
  l.SetItemValue(c, 0, CMLImage(2, -1));
  l.SetItemValue(c, 1, CString(u"Agenda"));
  l.SetItemValue(c, 2, 300L, CString(u"300 B"));
  l.SetItemTextType(c, true, false);
  // Sorting by title turns the order round to Agenda, Board photo, Meeting notes, so the row
  // numbers a, b and c must not be used after this line.
  l.SetSort(1);

  QWidget* w = kel::qtui::WidgetOf(l.m_hWnd);
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
  QApplication::processEvents();
  const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  kel::test::ExpectMatchesGolden(image, "multilines_listbox.png");
  ImageList_Destroy(items);
  ImageList_Destroy(marks);
}

// A parent that drags by itself shows the image beside the pointer: it follows the
// record's point with the hotspot 5 pixels from the image's corner, the inner list holds
// the mouse meanwhile, and the end hides the image and gives the mouse back. A bad
// image index starts nothing.
TEST_F(MultiLinesListBoxTest, TheDragImageFollowsTheRecordsPointUntilTheDragEnds) {
  Make();
  HIMAGELIST images = MakeImages({RGB(200, 0, 0), RGB(0, 0, 200)});
  // The image has a top-level window of its own, found by its object name; nullptr means that no
  // such window exists.
  auto dragWindow = []() -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("KelDragImage")) return w;
    return nullptr;
  };
  Drag::DRAGDROP record{};
  record.hdr.hwndFrom = list->GetListHwnd();
  struct Step {
    const char* name;
    POINT at;
  };
  for (const Step& step : {Step{"begin", {100, 120}}, Step{"over", {150, 160}}, Step{"over again", {20, 30}}}) {
    SCOPED_TRACE(step.name);
    record.x = step.at.x;
    record.y = step.at.y;
    if (std::string(step.name) == "begin")
      Drag::OnBeginDrag(record, images, 1);
    else
      Drag::OnDragOver(record, images);
    POINT position{}, hotspot{};
    HIMAGELIST shown = ImageList_GetDragImage(&position, &hotspot);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(shown), 1);
    EXPECT_EQ(position.x, step.at.x);
    EXPECT_EQ(position.y, step.at.y);
    // 5 - 16 = -11: the hotspot lies outside the image, up and left of it, so the image's corner
    // is drawn 11 pixels right of and below the pointer. For the point 100, 120 the window is at
    // 111, 131.
    EXPECT_EQ(hotspot.x, 5 - 16);
    EXPECT_EQ(hotspot.y, 5 - 16);
    EXPECT_EQ(GetCapture(), list->GetListHwnd());
    QWidget* window = dragWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(step.at.x + 11, step.at.y + 11)) << "below and right of the pointer";
    const QImage picture = window->grab().toImage();
    // The pixel 8, 8 lies inside the cell's coloured square, which spans 3 to 12; blue is the
    // colour of image 1.
    EXPECT_EQ(QColor(picture.pixel(8, 8)), QColor(0, 0, 200)) << "the image asked for";
  }
  Drag::OnDragEnd(images);
  EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr);
  EXPECT_EQ(dragWindow(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);

  // The list has two images, 0 and 1, so index 5 is refused: there is no image, no capture, and
  // nothing for ImageList_DragMove to move.
  Drag::OnBeginDrag(record, images, 5);
  EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr) << "no such image";
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(ImageList_DragMove(1, 1));
  ImageList_Destroy(images);
}

}  // namespace
