// The multi-line list box: its rows and preview heights, column fitting, sub-levels,
// sorting with the header's sort mark, quick search, the selection kept for a drag of
// several rows, drag detection, the label editor, tooltips, the empty text, thumbnails
// (local files only) and the picture of a small list against a golden image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kelmirshare/controls/lists/MultiLinesListBox.h"
#include "platform/gdi/Gdi.h"
#include "platform/qtui/Presenter.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Keyboard.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using Impl = CMultiLinesListBoxImpl;

bool g_ctrl = false;
bool KeySource(int vk) { return vk == VK_CONTROL && g_ctrl; }

// A parent that records the control's notifications and answers them through
// handlers.
struct Parent {
  struct Note {
    UINT code;
    Impl::NOTIFYPOSITION pos;
    CString text;
    int row = -1;
    int column = -1;
  };
  std::vector<Note> notes;
  std::function<LRESULT(NMHDR*)> answer;
  HWND hwnd = nullptr;

  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_NCCREATE)
      SetWindowLongPtrW(h, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<Parent*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!self || m != WM_NOTIFY) return DefWindowProcW(h, m, wp, lp);
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    if (hdr->code < Impl::MLN_GETTOOLTIP || hdr->code > Impl::MLN_ENDLABELEDIT) return 0;
    Note n{hdr->code, {}, {}, -1, -1};
    switch (hdr->code) {
      case Impl::MLN_GETTOOLTIP:
        n.pos = reinterpret_cast<Impl::GETTOOLTIP*>(lp)->pos;
        n.text = reinterpret_cast<Impl::GETTOOLTIP*>(lp)->text;
        break;
      case Impl::MLN_BEGINLABELEDIT:
      case Impl::MLN_ENDLABELEDIT: {
        auto* e = reinterpret_cast<Impl::NOTIFY_LABEL_EDIT*>(lp);
        n.row = e->row;
        n.column = e->column;
        n.text = e->text;
        break;
      }
      case Impl::MLN_SELCHANGE: break;
      default: n.pos = reinterpret_cast<Impl::NOTIFY*>(lp)->pos; break;
    }
    self->notes.push_back(n);
    return self->answer ? self->answer(hdr) : 0;
  }

  Parent() {
    hwnd = CreateWindowExW(0, kel::test::WindowClass(u"KelMultiLinesParent", &Proc), u"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 420, 320,
                           nullptr, nullptr, nullptr, this);
  }
  ~Parent() { DestroyWindow(hwnd); }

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
  SelectObject(mem, old);
  DeleteDC(mem);
  ImageList_AddMasked(list, strip, RGB(255, 0, 255));
  DeleteObject(strip);
  return list;
}

class MultiLinesListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ctrl = false;
    oldKeys = kel::win::SetKeyStateSource(&KeySource);
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
  }
  void TearDown() override {
    list.reset();
    parent.reset();
    kel::win::SetKeyStateSource(oldKeys);
    kel::ui::SetMessageBoxService(oldBoxes);
  }

  // The control at (0, 0) in the parent, w x h, with the columns given.
  Impl& Make(int w = 400, int h = 280, const std::function<void(Impl&)>& before = nullptr) {
    parent = std::make_unique<Parent>();
    list = std::make_unique<Impl>();
    if (before) before(*list);
    RECT rc{0, 0, w, h};
    EXPECT_TRUE(list->Create(parent->hwnd, rc, nullptr, 0, 0, 77U));
    return *list;
  }

  // Sends a mouse message to the inner list at a point of its client area.
  void Mouse(UINT msg, POINT pt, WPARAM keys = 0) {
    SendMessageW(list->GetListHwnd(), msg, keys, MAKELPARAM(pt.x, pt.y));
  }
  POINT RowPoint(int row, int dy = 3) {
    RECT rc{};
    SendMessageW(list->GetListHwnd(), LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rc));
    return POINT{rc.left + 40, rc.top + dy};
  }
  void Char(char16_t ch) { SendMessageW(list->GetListHwnd(), WM_CHAR, ch, 1); }
  std::vector<int> Selected() {
    std::vector<int> rows;
    Impl::CSelItems sel;
    list->GetSelIetms(sel);
    for (auto& s : sel) rows.push_back(s.m_index);
    return rows;
  }
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (list && list->PreTranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  std::unique_ptr<Parent> parent;
  std::unique_ptr<Impl> list;
  kel::ui::RecordingMessageBoxService boxes;
  kel::ui::MessageBoxService* oldBoxes = nullptr;
  kel::win::KeyStateSource oldKeys = nullptr;
};

// ---- model and layout

TEST_F(MultiLinesListBoxTest, PreviewTextDropsEmptyAndBlankLines) {
  Impl& l = Make();
  l.AddColumn(u"Name", Impl::CT_TEXT, 200);
  const int row = l.AddItem(u"a\r\n\r\n  \r\nb", 1);
  EXPECT_EQ(l.GetItemP(row)->GetPreviewText(), CString(u"a\nb"));
  EXPECT_EQ(l.GetItemText(row), CString(u"a\r\n\r\n  \r\nb"));
}

TEST_F(MultiLinesListBoxTest, RowHeightsFollowPreviewLinesAndThumbnail) {
  Impl& l = Make();
  l.AddColumn(u"Name", Impl::CT_TEXT, 300);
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
  QImage pic(200, 50, QImage::Format_RGB32);
  pic.fill(Qt::darkGreen);
  ASSERT_TRUE(pic.save(QString::fromStdString(png)));
  const int withPicture = l.AddItem(ten, 3);
  l.SetItemThumbnailFile(withPicture, CString::FromUtf8(png));
  Impl::CItem* item = l.GetItemP(withPicture);
  ASSERT_NE(item->GetThumbnail(), nullptr);
  EXPECT_EQ(item->GetThumbnailDrawWidth(), 128) << "fits a 128 x 64 box";
  EXPECT_EQ(item->GetThumbnailDrawHeight(), 32);
  EXPECT_EQ(height(withPicture), H + 32 + 4) << "whatever the text";
}

// Thumbnails are read from local files only: a web address is never fetched (the
// list paints on the interface thread from synchronised data).
TEST_F(MultiLinesListBoxTest, ThumbnailFromAWebAddressIsNotFetched) {
  Impl& l = Make();
  l.AddColumn(u"Name", Impl::CT_TEXT, 300);
  const int row = l.AddItem(u"text", 1);
  for (const char16_t* url : {u"http://127.0.0.1:9/pic.png", u"https://example.invalid/pic.jpg", u"ftp://h/p.png"}) {
    l.SetItemThumbnailFile(row, url);
    EXPECT_EQ(l.GetItemP(row)->GetThumbnail(), nullptr) << CString(url).ToUtf8();
    EXPECT_EQ(SendMessageW(l.GetListHwnd(), LB_GETITEMHEIGHT, row, 0), l.GetFirstLineHeight() + l.GetLineHeight());
  }
}

TEST_F(MultiLinesListBoxTest, FitColumnsScalesTheNonFixedColumns) {
  struct Case {
    int listWidth;
    std::vector<int> widths;
  };
  for (const Case& c : {Case{500, {100, 200, 200}}, Case{120, {100, 15, 15}}}) {
    Impl& l = Make(c.listWidth);
    RECT inner{};
    GetClientRect(l.GetListHwnd(), &inner);
    // Size the control so that the inner list is exactly the case's width.
    SetWindowPos(l.m_hWnd, nullptr, 0, 0, c.listWidth + (c.listWidth - inner.right), 200, SWP_NOZORDER);
    GetClientRect(l.GetListHwnd(), &inner);
    ASSERT_EQ(inner.right, c.listWidth);
    l.AddColumn(u"Fixed", Impl::CT_TEXT | Impl::CT_FIXED, 100);
    l.AddColumn(u"A", Impl::CT_TEXT, 200);
    l.AddColumn(u"B", Impl::CT_TEXT, 200);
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
    lay->prc->top -= lay->pwpos->cy - 16;
    lay->pwpos->cy = 16;
  }
  return r;
}

TEST_F(MultiLinesListBoxTest, ButtonHeaderIsAtLeastTwentyHighAFlatOneKeepsItsHeight) {
  for (bool flat : {false, true}) {
    Impl& l = Make(400, 280, [flat](Impl& x) {
      if (flat) x.SetFlatHeader();
    });
    EXPECT_EQ((GetWindowLongW(l.GetHeaderHwnd(), GWL_STYLE) & HDS_BUTTONS) != 0, !flat);
    g_headerProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(l.GetHeaderHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LowHeaderProc)));
    l.UpdateLayout();
    RECT header{}, inner{};
    GetWindowRect(l.GetHeaderHwnd(), &header);
    GetWindowRect(l.GetListHwnd(), &inner);
    EXPECT_EQ(header.bottom - header.top, flat ? 16 : 20);
    EXPECT_EQ(inner.top, header.bottom) << "the list starts below the header";
    SetWindowLongPtrW(l.GetHeaderHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_headerProc));
  }
}

TEST_F(MultiLinesListBoxTest, ColumnErrorsThrowTheirTextsAndChangeNothing) {
  Impl& l = Make();
  for (int i = 0; i < 3; ++i) l.AddColumn(u"C", Impl::CT_TEXT, 50);
  try {
    l.DeleteColumn(5);
    FAIL() << "no throw";
  } catch (const Impl::CMultiLinesListBoxError& e) {
    EXPECT_EQ(e.m_message, CString(u"CMultiLinesListBoxImpl::DeleteColumn - index error"));
  }
  EXPECT_THROW(l.InsertColumn(1, u"X", Impl::CT_TEXT, 10), Impl::CMultiLinesListBoxError);
  EXPECT_THROW(l.InsertItem(0, CString(u"x")), Impl::CMultiLinesListBoxError);
  EXPECT_EQ(l.GetColumnCount(), 3);
  EXPECT_EQ(l.GetItemCount(), 0);
  EXPECT_THROW(l.GetItemText(0), Impl::CMultiLinesListBoxError);
  EXPECT_THROW(l.GetItemValue(0, 0), Impl::CMultiLinesListBoxError);
}

TEST_F(MultiLinesListBoxTest, RemoveSubLevelsRemovesOnlyTheDeeperRowsThatFollow) {
  Impl& l = Make();
  l.AddColumn(u"C", Impl::CT_TEXT, 100);
  const short levels[] = {0, 1, 2, 3, 1};
  for (int i = 0; i < 5; ++i) l.AddItem(u"r", i, levels[i]);
  l.RemoveSubLevels(1);
  std::vector<long> ids;
  ASSERT_TRUE(l.GetAllItems(ids));
  EXPECT_EQ(ids, (std::vector<long>{0, 1, 4}));
}

TEST_F(MultiLinesListBoxTest, BackgroundColourSetBeforeCreationIsResetForRows) {
  Impl& l = Make(400, 280, [](Impl& x) { x.SetBkColor(RGB(1, 2, 3)); });
  l.AddColumn(u"C", Impl::CT_TEXT, 100);
  const int row = l.AddItem(u"r", 1);
  EXPECT_EQ(l.GetItemP(row)->GetBkColor(), Impl::m_DefClrBackGorund);
  EXPECT_NE(SendMessageW(l.m_hWnd, WM_CTLCOLORLISTBOX, 0, reinterpret_cast<LPARAM>(l.GetListHwnd())), 0)
      << "the inner list still gets the brush";
}

// ---- sorting

TEST_F(MultiLinesListBoxTest, HeaderClicksSortAscendingThenDescendingWithTheSortImage) {
  Impl& l = Make();
  HIMAGELIST items = MakeImages({RGB(200, 0, 0), RGB(0, 0, 200), RGB(0, 160, 0), RGB(90, 90, 90)});
  HIMAGELIST marks = MakeImages({RGB(0, 0, 0), RGB(128, 128, 128)});
  l.SetImageList(items, marks);
  l.AddColumn(u"Name", Impl::CT_TEXT, 120);
  l.AddColumn(u"Icons", Impl::CT_IMAGES, 80);
  const char16_t* names[] = {u"beta", u"Alpha", u"gamma"};
  for (int i = 0; i < 3; ++i) l.SetItemValue(l.AddItem(u"", i), 0, CString(names[i]));
  l.AddItem(u"", 3);  // no cell in the sort column
  auto order = [&] {
    std::vector<long> ids;
    l.GetAllItems(ids);
    return ids;
  };
  auto headerImage = [&](int column) {
    HDITEMW it{};
    it.mask = HDI_FORMAT | HDI_IMAGE;
    SendMessageW(l.GetHeaderHwnd(), HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&it));
    return (it.fmt & HDF_IMAGE) ? it.iImage : -1;
  };
  RECT name{};
  SendMessageW(l.GetHeaderHwnd(), HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&name));
  const LPARAM at = MAKELPARAM(name.left + 20, (name.top + name.bottom) / 2);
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
  Impl& l = Make();
  l.AddColumn(u"Name", Impl::CT_TEXT, 120);
  l.SetQuickSearchColumn(0);
  for (const char16_t* t : {u"Alpha", u"Beta", u"Bed"}) l.SetItemValue(l.AddItem(u"", 0), 0, t);
  Char(u'b');
  EXPECT_EQ(l.GetSingleSelItem(), 1);
  Char(u'e');
  EXPECT_EQ(l.GetSingleSelItem(), 1) << "\"be\" stays on Beta";
  EXPECT_EQ(parent->Count(Impl::MLN_SELCHANGE), 2);
  EXPECT_TRUE(boxes.PendingBeeps().empty());
  SendMessageW(l.GetListHwnd(), WM_TIMER, Impl::kQuickSearchTimer, 0);  // a second without typing

  l.UnSelectItem(-1);
  Char(u'x');
  EXPECT_EQ(boxes.PendingBeeps(), (std::vector<UINT>{MB_ICONEXCLAMATION}));
  EXPECT_EQ(l.GetSingleSelItem(), -1);
  Char(u'a');
  EXPECT_EQ(l.GetSingleSelItem(), 0) << "the missed x was forgotten: \"a\" finds Alpha";
}

TEST_F(MultiLinesListBoxTest, PressOnOneOfSeveralSelectedRowsKeepsThemUntilRelease) {
  for (bool ctrl : {false, true}) {
    Impl& l = Make();
    l.SetPreviewMode(false);
    l.AddColumn(u"Name", Impl::CT_TEXT, 200);
    for (int i = 0; i < 9; ++i) l.AddItem(u"", i);
    for (int r : {2, 5, 7}) l.SelectItem(r);
    Mouse(WM_LBUTTONDOWN, RowPoint(5), MK_LBUTTON);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 5, 7})) << "kept for a drag";
    EXPECT_EQ(parent->Count(Impl::MLN_LBUTTONDOWN), 1);
    g_ctrl = ctrl;
    Mouse(WM_LBUTTONUP, RowPoint(5), ctrl ? MK_CONTROL : 0);
    g_ctrl = false;
    EXPECT_EQ(Selected(), ctrl ? (std::vector<int>{2, 7}) : (std::vector<int>{5}));
  }
}

TEST_F(MultiLinesListBoxTest, CtrlASelectsEveryRowOfAMultipleSelectionList) {
  for (bool single : {false, true}) {
    Impl& l = Make(400, 280, [single](Impl& x) {
      if (single) x.SetSingleSelMode();
    });
    l.AddColumn(u"Name", Impl::CT_TEXT, 200);
    for (int i = 0; i < 4; ++i) l.AddItem(u"", i);
    MSG msg{l.GetListHwnd(), WM_KEYDOWN, 'A', 1, 0, {}};
    g_ctrl = true;
    const BOOL taken = l.PreTranslateMessage(&msg);
    g_ctrl = false;
    if (single) {
      EXPECT_FALSE(taken);
      EXPECT_TRUE(Selected().empty());
    } else {
      EXPECT_TRUE(taken);
      EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3}));
      EXPECT_EQ(parent->Codes(), (std::vector<UINT>{Impl::MLN_SELCHANGE}));
    }
    msg.wParam = 'A';
    EXPECT_FALSE(l.PreTranslateMessage(&msg)) << "A without Ctrl types";
  }
}

TEST_F(MultiLinesListBoxTest, KeyboardContextMenuPointIsBelowTheLastSelectedRowInside) {
  Impl& l = Make();
  l.SetPreviewMode(false);
  l.AddColumn(u"Name", Impl::CT_TEXT, 200);
  for (int i = 0; i < 4; ++i) l.AddItem(u"", i);
  l.SelectItem(1);
  l.SelectItem(2);
  POINT pt{};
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
  Impl& l = Make();
  l.SetPreviewMode(false);
  l.AddColumn(u"Name", Impl::CT_TEXT, 200);
  for (int i = 0; i < 3; ++i) l.AddItem(u"", i);
  l.SelectItem(1);
  parent->notes.clear();
  Mouse(WM_LBUTTONDOWN, POINT{40, 200}, MK_LBUTTON);
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(parent->Codes(), (std::vector<UINT>{Impl::MLN_SELCHANGE, Impl::MLN_RBUTTONUP}));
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
    Impl& l = Make();
    l.SetPreviewMode(false);
    l.AddColumn(u"Name", Impl::CT_TEXT, 200);
    for (int i = 0; i < 3; ++i) l.AddItem(u"", i);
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
  Impl& l = Make();
  l.SetPreviewMode(false);
  l.AddColumn(u"Name", Impl::CT_TEXT, 200);
  for (int i = 0; i < 3; ++i) l.AddItem(u"", i);
  // 1228 goes to the control window itself (a derived class handles it); count it
  // through a subclass of the control.
  static int drags = 0;
  drags = 0;
  static WNDPROC previous = nullptr;
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      l.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == Impl::MLN_BEGINDRAG) {
          ++drags;
          return 1;
        }
        return CallWindowProcW(previous, h, m, wp, lp);
      })));
  const POINT start = RowPoint(0);
  Mouse(WM_LBUTTONDOWN, start, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, POINT{start.x + 7, start.y + 7}, MK_LBUTTON);
  EXPECT_EQ(drags, 0) << "98 is short of 100";
  Mouse(WM_MOUSEMOVE, POINT{start.x + 8, start.y + 6}, MK_LBUTTON);
  EXPECT_EQ(drags, 1);
  Mouse(WM_MOUSEMOVE, POINT{start.x + 20, start.y + 6}, MK_LBUTTON);
  EXPECT_EQ(drags, 1) << "once per press";
  Mouse(WM_LBUTTONUP, POINT{start.x + 20, start.y + 6});
  SetWindowLongPtrW(l.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
}

TEST_F(MultiLinesListBoxTest, LabelEditorCommitsTrimmedTextOnEnterAndNothingOnEscape) {
  Impl& l = Make();
  l.SetPreviewMode(false);
  l.AddColumn(u"Name", Impl::CT_TEXT, 200);
  l.SetItemValue(l.AddItem(u"", 7), 0, CString(u"old"));
  bool accept = true;
  parent->answer = [&](NMHDR* hdr) -> LRESULT {
    if (hdr->code == Impl::MLN_BEGINLABELEDIT) {
      reinterpret_cast<Impl::NOTIFY_LABEL_EDIT*>(hdr)->column = 0;
      return 1;
    }
    return hdr->code == Impl::MLN_ENDLABELEDIT && accept;
  };
  auto key = [&](WPARAM vk) {
    MSG msg{GetFocus(), WM_KEYDOWN, vk, 1, 0, {}};
    EXPECT_TRUE(l.PreTranslateMessage(&msg));
    Pump();
  };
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
      EXPECT_EQ(parent->Count(Impl::MLN_ENDLABELEDIT), 0);
      EXPECT_EQ(l.GetItemValue(0, 0), CString(u"old"));
    } else {
      ASSERT_EQ(parent->Count(Impl::MLN_ENDLABELEDIT), 1);
      EXPECT_EQ(parent->notes.back().text, CString(u"new name"));
      EXPECT_EQ(l.GetItemValue(0, 0), CString(u"new name"));
    }
  }
}

TEST_F(MultiLinesListBoxTest, TooltipTextComesFromPreviewOrImageAndTheParentMayReplaceIt) {
  Impl& l = Make();
  HIMAGELIST items = MakeImages({RGB(200, 0, 0), RGB(0, 0, 200)});
  l.SetImageList(items, nullptr);
  l.AddColumn(u"Icons", Impl::CT_IMAGES, 60);
  l.AddColumn(u"Name", Impl::CT_TEXT, 200);
  const int row = l.AddItem(u"preview text", 1, u"row tip");
  l.AddImage(row, 0, CMLImage(1, u"image tip", 0, true));
  RECT rc{};
  SendMessageW(l.GetListHwnd(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc));
  auto ask = [&](POINT pt) {
    ClientToScreen(l.GetListHwnd(), &pt);
    SetCursorPos(pt.x, pt.y);
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = l.GetListToolTip();
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(l.GetListHwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    return CString(info.lpszText ? info.lpszText : u"");
  };
  EXPECT_EQ(ask(POINT{100, rc.top + l.GetFirstLineHeight() + 2}), CString(u"row tip"));
  EXPECT_TRUE(parent->notes.back().pos.m_preview);
  EXPECT_EQ(ask(POINT{6, rc.top + 4}), CString(u"image tip"));
  EXPECT_EQ(parent->notes.back().pos.m_image, 0);
  EXPECT_EQ(parent->notes.back().pos.m_imageData, 1);
  parent->answer = [](NMHDR* hdr) -> LRESULT {
    if (hdr->code == Impl::MLN_GETTOOLTIP) reinterpret_cast<Impl::GETTOOLTIP*>(hdr)->text = u"replaced";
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
  Impl& l = Make();
  l.AddColumn(u"Name", Impl::CT_TEXT, 300);
  l.SetEmptyText(u"Nothing here");
  QWidget* w = kel::qtui::WidgetOf(l.GetListHwnd());
  ASSERT_TRUE(w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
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
  l.RemoveAllItems();
  l.SetEmptyText(CString());
  EXPECT_TRUE(darkRows(Grab(l.GetListHwnd())).empty()) << "no text, no rows: an empty picture";
}

TEST_F(MultiLinesListBoxTest, ThreeRowsWithPreviewThumbnailAndSortMarkMatchTheGolden) {
  Impl& l = Make(360, 230);
  HIMAGELIST items = MakeImages({RGB(200, 0, 0), RGB(0, 0, 200), RGB(0, 160, 0)});
  HIMAGELIST marks = MakeImages({RGB(40, 40, 40), RGB(150, 150, 150)});
  l.SetImageList(items, marks);
  l.AddColumn(u"", Impl::CT_IMAGES, 24);
  l.AddColumn(u"Title", Impl::CT_TEXT, 180);
  l.AddColumn(u"Size", Impl::CT_TEXT | Impl::CT_RIGHT, 80);
  l.SetPreviewBegin(1);

  const std::string folder = kel::test::NewTempDir("golden");
  const std::string png = folder + "/thumb.png";
  QImage pic(96, 48, QImage::Format_RGB32);
  pic.fill(QColor(250, 200, 60));
  {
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

}  // namespace
