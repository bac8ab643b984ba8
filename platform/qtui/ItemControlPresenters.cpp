// The widgets of the item-store controls (platform/win/controls): list box, combo
// box, header, list view and tree view. Each paints what the control's store holds at
// the rectangles the control itself answers (LB_GETITEMRECT, LVM_GETITEMRECT,
// TVM_GETITEMRECT), so the procedure's hit tests and the picture agree; pointer input
// goes through the kernel's input route to the procedures, which keep every answer
// and every notification. Owner draw and custom draw reach the owner with a device
// context over the widget's painter.
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QThread>
#include <QWidget>
#include <cstring>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"
#include "platform/qtui/ComboDropList.h"
#include "platform/qtui/PaintHooks.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtText.h"
#include "platform/win/controls/ControlStore.h"

namespace kel::qtui {
namespace {

using namespace kel::win::controls;

// Labels are measured in the dialog font on the GUI thread; elsewhere (no display,
// worker threads) the controls keep their estimate.
int MeasureLabel(HWND, const char16_t* text, int length) {
  QCoreApplication* app = QGuiApplication::instance();
  if (!app || QThread::currentThread() != app->thread() || !qobject_cast<QGuiApplication*>(app)) return -1;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return -1;
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{0, 0};
  BOOL ok = GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text), length, &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return ok ? static_cast<int>(size.cx) : -1;
}

[[maybe_unused]] const bool g_measurer = (SetTextMeasurer(&MeasureLabel), true);

QColor Colour(COLORREF c, int fallback) {
  return c == CLR_DEFAULT || c == CLR_NONE ? SystemColor(fallback) : QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { return SendMessageW(hwnd, msg, wParam, lParam); }

void DrawLabel(QPainter& p, const RECT& r, const QString& text, const QColor& colour, int align = Qt::AlignLeft) {
  p.setPen(colour);
  p.drawText(ToQ(r).adjusted(2, 0, -2, 0), align | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// An item's label: in the font the owner selected into the device context when its
// custom draw answered CDRF_NEWFONT (drawn through the DC, so that font is used),
// else in the widget's font.
void DrawItemLabel(QPainter& p, HDC dc, DWORD answer, const RECT& r, const QString& text, const QColor& colour,
                   int align = Qt::AlignLeft) {
  if (!dc || !(answer & CDRF_NEWFONT)) {
    DrawLabel(p, r, text, colour, align);
    return;
  }
  SetTextColor(dc, RGB(colour.red(), colour.green(), colour.blue()));
  SetBkMode(dc, TRANSPARENT);
  RECT inner{r.left + 2, r.top, r.right - 2, r.bottom};
  const UINT h = align == Qt::AlignRight ? DT_RIGHT : align == Qt::AlignHCenter ? DT_CENTER : DT_LEFT;
  DrawTextW(dc, reinterpret_cast<LPCWSTR>(text.utf16()), static_cast<int>(text.size()), &inner,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | h);
}

void DrawFocus(QPainter& p, const RECT& r) {
  p.save();
  p.setPen(QPen(SystemColor(COLOR_WINDOWTEXT), 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(ToQ(r).adjusted(0, 0, -1, -1));
  p.restore();
}

// A 13-pixel check box centred in r.
void DrawCheck(QPainter& p, const RECT& r, bool checked) {
  QRect box(0, 0, 13, 13);
  box.moveCenter(ToQ(r).center());
  p.save();
  p.fillRect(box, SystemColor(COLOR_WINDOW));
  p.setPen(SystemColor(COLOR_BTNSHADOW));
  p.drawRect(box.adjusted(0, 0, -1, -1));
  if (checked) {
    p.setPen(QPen(SystemColor(COLOR_WINDOWTEXT), 2));
    p.drawPolyline(QPolygon({QPoint(box.left() + 3, box.top() + 6), QPoint(box.left() + 5, box.top() + 9),
                             QPoint(box.left() + 10, box.top() + 3)}));
  }
  p.restore();
}

class ItemPresenter;

// The widget of an item-store control: it paints through its presenter with the
// painter and a device context over it, for the owner's drawing.
class StoreWidget : public QWidget {
 public:
  StoreWidget(ItemPresenter* presenter, QWidget* parent) : QWidget(parent), m_presenter(presenter) {}

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  ItemPresenter* m_presenter;
};

class ItemPresenter : public Presenter, public StoreObserver {
 public:
  ItemPresenter(HWND hwnd, QWidget* parent) : Presenter(hwnd), m_w(new StoreWidget(this, parent)) {
    SetStoreObserver(hwnd, this);
  }
  ~ItemPresenter() override {
    SetStoreObserver(Hwnd(), nullptr);
    delete m_w;
  }
  QWidget* Widget() const override { return m_w; }
  void Changed(UINT, WPARAM, LPARAM) override { m_w->update(); }
  void OnStoreChange(HWND, const StoreChange&) override { m_w->update(); }
  virtual void Paint(QPainter& p, HDC dc, const RECT& client) = 0;

 protected:
  LONG Style() const { return GetWindowLongW(Hwnd(), GWL_STYLE); }
  bool Focused() const { return GetFocus() == Hwnd(); }
  StoreWidget* m_w;
};

void StoreWidget::paintEvent(QPaintEvent*) {
  HWND hwnd = m_presenter->Hwnd();
  if (!IsWindow(hwnd)) return;
  QPainter painter(this);
  SendPaintMessage(&painter, hwnd, RECT{0, 0, width(), height()});
  if (!TakeDefaultPaint(hwnd)) return;
  const PainterDCHooks& hooks = GetPainterDCHooks();
  HDC dc = hooks.create ? hooks.create(&painter, hwnd) : nullptr;
  // The owner's drawing starts in the control's font, as the labels do: an owner that
  // answers CDRF_NEWFONT only to change colours keeps the control's look.
  if (dc) {
    auto font = reinterpret_cast<HGDIOBJ>(Send(hwnd, WM_GETFONT));
    SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  }
  RECT client{0, 0, width(), height()};
  m_presenter->Paint(painter, dc, client);
  if (dc && hooks.release) hooks.release(dc);
}

std::u16string ListText(HWND hwnd, UINT lenMsg, UINT textMsg, int index) {
  LRESULT n = Send(hwnd, lenMsg, static_cast<WPARAM>(index));
  if (n <= 0) return std::u16string();
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  LRESULT got = Send(hwnd, textMsg, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// ---------------------------------------------------------------------------
// List box: rows at LB_GETITEMRECT; owner-drawn rows through WM_DRAWITEM.

class ListBoxPresenter : public ItemPresenter {
 public:
  using ItemPresenter::ItemPresenter;
  // A row that came, changed or goes below the shown rows, or changed above them,
  // changes nothing on screen (the list draws from its top row and has no scroll bar
  // to follow): a long list that fills or completes its rows out of view is not
  // painted again for each row.
  void OnStoreChange(HWND hwnd, const StoreChange& change) override {
    const bool rowChange = change.kind == StoreEvent::Inserted || change.kind == StoreEvent::Changed ||
                           change.kind == StoreEvent::Removed;
    if (rowChange && change.index >= 0) {
      const int top = change.top >= 0 ? change.top : static_cast<int>(Send(Hwnd(), LB_GETTOPINDEX));
      if (change.kind == StoreEvent::Changed && change.index < top) return;
      if (change.index >= top && BelowView(top, change.index)) return;
    }
    ItemPresenter::OnStoreChange(hwnd, change);
  }
  void Paint(QPainter& p, HDC dc, const RECT& client) override {
    p.fillRect(ToQ(client), SystemColor(COLOR_WINDOW));
    const LONG style = Style();
    const bool owner = (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
    const int count = static_cast<int>(Send(Hwnd(), LB_GETCOUNT));
    const int caret = static_cast<int>(Send(Hwnd(), LB_GETCARETINDEX));
    // Row by row down to the bottom of the view: the row below it is not measured.
    int y = 0;
    for (int i = std::max(0, static_cast<int>(Send(Hwnd(), LB_GETTOPINDEX))); i < count && y < client.bottom; ++i) {
      const LRESULT h = Send(Hwnd(), LB_GETITEMHEIGHT, static_cast<WPARAM>(i));
      if (h == LB_ERR) break;
      RECT r{0, y, client.right, y + static_cast<int>(h)};
      y = r.bottom;
      if (owner) {
        if (dc) DrawOwnerItem(Hwnd(), dc, i, &r);
        continue;
      }
      const bool selected = Send(Hwnd(), LB_GETSEL, static_cast<WPARAM>(i)) > 0;
      if (selected) p.fillRect(ToQ(r), SystemColor(COLOR_HIGHLIGHT));
      DrawLabel(p, r, ToQ(ListText(Hwnd(), LB_GETTEXTLEN, LB_GETTEXT, i)),
                SystemColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      if (i == caret && Focused()) DrawFocus(p, r);
    }
  }

 private:
  // Whether the row starts at or below the bottom of the view. The rows are summed
  // from the top only down to that bottom: an owner-drawn list asks the height of a
  // row left open (WM_MEASUREITEM, costly for wrapped text) when it is summed, and a
  // row out of view must not be measured because a row below it changed.
  bool BelowView(int top, int index) const {
    const int height = m_w->height();
    if (index - top > height) return true;  // every row is at least a pixel high
    int y = 0;
    for (int row = top; row < index; ++row) {
      const LRESULT h = Send(Hwnd(), LB_GETITEMHEIGHT, static_cast<WPARAM>(row));
      if (h == LB_ERR) return false;
      y += static_cast<int>(h);
      if (y >= height) return true;
    }
    return false;
  }
};

// ---------------------------------------------------------------------------
// Combo box: the selection field and its arrow; an owner-drawn field through
// WM_DRAWITEM (item -1 when nothing is selected); the open list (ComboDropList.cpp)
// while the combo is dropped.

class ComboPresenter : public ItemPresenter {
 public:
  using ItemPresenter::ItemPresenter;
  ~ComboPresenter() override { DeleteComboDropList(m_drop); }
  void OnStoreChange(HWND hwnd, const StoreChange& change) override {
    ItemPresenter::OnStoreChange(hwnd, change);
    m_drop = SyncComboDropList(m_drop, Hwnd(), m_w);
  }
  void Paint(QPainter& p, HDC dc, const RECT& client) override {
    const bool enabled = IsWindowEnabled(Hwnd()) != FALSE;
    p.fillRect(ToQ(client), SystemColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    p.setPen(SystemColor(COLOR_BTNSHADOW));
    p.drawRect(ToQ(client).adjusted(0, 0, -1, -1));
    const int arrowW = 16;
    RECT field{client.left + 1, client.top + 1, client.right - arrowW - 1, client.bottom - 1};
    RECT arrow{field.right, client.top + 1, client.right - 1, client.bottom - 1};
    p.fillRect(ToQ(arrow), SystemColor(COLOR_BTNFACE));
    QPoint c = ToQ(arrow).center();
    p.setBrush(SystemColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon({QPoint(c.x() - 3, c.y() - 1), QPoint(c.x() + 4, c.y() - 1), QPoint(c.x(), c.y() + 3)}));
    const LONG style = Style();
    const int sel = static_cast<int>(Send(Hwnd(), CB_GETCURSEL));
    // With the keyboard (on this box, or on the ComboBoxEx32 around it) a list without
    // an edit shows its choice highlighted inside a focus rectangle.
    const bool focused = enabled && HasKeyboard() && (style & 3) != CBS_DROPDOWN && (style & 3) != CBS_SIMPLE;
    RECT inner{field.left + 1, field.top + 1, field.right - 1, field.bottom - 1};
    if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
      if (dc) DrawOwnerItem(Hwnd(), dc, sel, &field);
      if (focused) DrawFocus(p, inner);
      return;
    }
    std::u16string text;
    if (GetWindow(Hwnd(), GW_CHILD)) return;  // the child edit shows the text
    if ((style & 3) == CBS_DROPDOWNLIST || (style & 3) == 0) {
      if (sel >= 0) text = ListText(Hwnd(), CB_GETLBTEXTLEN, CB_GETLBTEXT, sel);
    } else {
      int n = GetWindowTextLengthW(Hwnd());
      text.assign(static_cast<size_t>(n) + 1, u'\0');
      text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(Hwnd(), text.data(), n + 1))));
    }
    RECT label = field;
    if (const int image = ComboExImageWidth(Hwnd()); image > 0) {
      if (dc) DrawComboExImage(Hwnd(), dc, sel, field);
      label.left += image + 4;
    }
    if (focused) {
      p.fillRect(ToQ(RECT{label.left, inner.top, inner.right, inner.bottom}), SystemColor(COLOR_HIGHLIGHT));
      DrawFocus(p, RECT{label.left, inner.top, inner.right, inner.bottom});
    }
    DrawLabel(p, label, ToQ(text),
              SystemColor(!enabled ? COLOR_GRAYTEXT : focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  }

 private:
  // The keyboard is on the box, or on the ComboBoxEx32 it serves (which keeps the focus
  // and hands the box its keys).
  bool HasKeyboard() const {
    HWND focus = GetFocus();
    return focus && (focus == Hwnd() || (focus == GetParent(Hwnd()) && ExParent()));
  }
  HWND ExParent() const {
    HWND parent = GetParent(Hwnd());
    char16_t name[32] = {};
    return parent && GetClassNameW(parent, name, 32) && std::u16string(name) == WC_COMBOBOXEXW ? parent : nullptr;
  }


 private:
  ComboDropList* m_drop = nullptr;  // the open list, made when first dropped
};

// ---------------------------------------------------------------------------
// Header: one button face per column at HDM_GETITEMRECT, with its sort mark.

class HeaderPresenter : public ItemPresenter {
 public:
  using ItemPresenter::ItemPresenter;
  void Paint(QPainter& p, HDC dc, const RECT& client) override {
    p.fillRect(ToQ(client), SystemColor(COLOR_BTNFACE));
    const int count = static_cast<int>(Send(Hwnd(), HDM_GETITEMCOUNT));
    const auto images = reinterpret_cast<HIMAGELIST>(Send(Hwnd(), HDM_GETIMAGELIST));
    for (int i = 0; i < count; ++i) {
      RECT r{};
      if (!Send(Hwnd(), HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) continue;
      char16_t buf[260] = {};
      HDITEMW it{};
      it.mask = HDI_TEXT | HDI_FORMAT | HDI_IMAGE;
      it.pszText = reinterpret_cast<LPWSTR>(buf);
      it.cchTextMax = 260;
      Send(Hwnd(), HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
      p.setPen(SystemColor(COLOR_BTNSHADOW));
      p.drawLine(r.right - 1, r.top + 2, r.right - 1, r.bottom - 3);
      p.drawLine(r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
      const int fmt = it.fmt & LVCFMT_JUSTIFYMASK;
      RECT text = r;
      int cx = 0, cy = 0;
      if ((it.fmt & HDF_IMAGE) && images && dc && it.iImage >= 0 && ImageList_GetIconSize(images, &cx, &cy)) {
        // The column's image: after the text with HDF_BITMAP_ON_RIGHT, else before it.
        const int y = (r.top + r.bottom - cy) / 2;
        const bool right = (it.fmt & HDF_BITMAP_ON_RIGHT) != 0;
        const int x = right ? r.right - cx - 6 : r.left + 4;
        ImageList_Draw(images, it.iImage, dc, x, y, ILD_TRANSPARENT);
        if (right) text.right = x - 2;
        else text.left = x + cx;
      }
      if (it.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
        text.right -= 14;
        QPoint c(r.right - 9, (r.top + r.bottom) / 2);
        QPolygon mark = (it.fmt & HDF_SORTUP)
                            ? QPolygon({QPoint(c.x() - 4, c.y() + 2), QPoint(c.x() + 4, c.y() + 2), QPoint(c.x(), c.y() - 2)})
                            : QPolygon({QPoint(c.x() - 4, c.y() - 2), QPoint(c.x() + 4, c.y() - 2), QPoint(c.x(), c.y() + 2)});
        p.save();
        p.setBrush(SystemColor(COLOR_BTNSHADOW));
        p.drawPolygon(mark);
        p.restore();
      }
      // A title wider than its column ends in an ellipsis, as the platform's header
      // draws it (centred and clipped, both its ends were cut).
      const QString title = p.fontMetrics().elidedText(QString::fromUtf16(buf), Qt::ElideRight,
                                                       std::max(0, static_cast<int>(text.right - text.left) - 4));
      DrawLabel(p, text, title, SystemColor(COLOR_BTNTEXT),
                fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft);
    }
  }
};

// ---------------------------------------------------------------------------
// List view: rows and cells at the control's rectangles; check boxes from the state
// image; the owner's custom draw answers colour and skip each row and cell.

class ListViewPresenter : public ItemPresenter {
 public:
  using ItemPresenter::ItemPresenter;
  void Paint(QPainter& p, HDC dc, const RECT& client) override {
    HWND h = Hwnd();
    const LONG style = Style();
    const bool report = (style & LVS_TYPEMASK) == LVS_REPORT;
    // The large-icon view: the normal images, labels wrapped below the icons, and
    // the owner's background and text colours.
    const bool iconView = (style & LVS_TYPEMASK) == LVS_ICON;
    const auto bk = static_cast<COLORREF>(Send(h, LVM_GETBKCOLOR));
    const auto textColour = static_cast<COLORREF>(Send(h, LVM_GETTEXTCOLOR));
    p.fillRect(ToQ(client), Colour(bk, COLOR_WINDOW));
    const DWORD ex = static_cast<DWORD>(Send(h, LVM_GETEXTENDEDLISTVIEWSTYLE));
    const int count = static_cast<int>(Send(h, LVM_GETITEMCOUNT));
    const int columns = report ? std::max(1, static_cast<int>(Send(reinterpret_cast<HWND>(Send(h, LVM_GETHEADER)),
                                                                    HDM_GETITEMCOUNT)))
                               : 1;
    const auto images = reinterpret_cast<HIMAGELIST>(Send(h, LVM_GETIMAGELIST, iconView ? LVSIL_NORMAL : LVSIL_SMALL));
    const bool focused = Focused();
    std::unique_ptr<CustomDrawPass> pass;
    if (dc) pass = std::make_unique<CustomDrawPass>(h, dc, client);
    // In the group view the rows stand by group: every row is asked where it is.
    const bool grouped = !iconView && Send(h, LVM_ISGROUPVIEWENABLED) != 0;
    if (grouped) PaintGroupHeaders(p, client);
    const int first = (style & LVS_TYPEMASK) == LVS_ICON || grouped ? 0 : static_cast<int>(Send(h, LVM_GETTOPINDEX));
    // A font the owner selects for one row (CDRF_NEWFONT) is for that row only.
    const HGDIOBJ baseFont = dc ? GetCurrentObject(dc, OBJ_FONT) : nullptr;
    for (int i = std::max(0, first); i < count; ++i) {
      if (dc) SelectObject(dc, baseFont);
      RECT bounds{LVIR_BOUNDS, 0, 0, 0};
      if (!Send(h, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&bounds))) continue;
      if (report && !grouped && bounds.top >= client.bottom) break;
      if (bounds.bottom <= client.top || bounds.top >= client.bottom) continue;
      ItemColours row;
      if (pass && pass->WantsItems()) pass->Item(i, bounds, &row);
      if (row.answer & CDRF_SKIPDEFAULT) continue;
      const UINT state = static_cast<UINT>(Send(h, LVM_GETITEMSTATE, static_cast<WPARAM>(i),
                                                 LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK));
      const bool selected = (state & LVIS_SELECTED) != 0;
      RECT icon{LVIR_ICON, 0, 0, 0};
      Send(h, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&icon));
      if (ex & LVS_EX_CHECKBOXES)
        DrawCheck(p, RECT{icon.left - 16, icon.top, icon.left, icon.bottom}, (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2));
      if (images && dc) {
        LVITEMW it{};
        it.mask = LVIF_IMAGE;
        it.iItem = i;
        if (Send(h, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) && it.iImage >= 0)
          ImageList_Draw(images, it.iImage, dc, icon.left, icon.top, ILD_TRANSPARENT);
      }
      for (int c = 0; c < columns; ++c) {
        RECT cell{LVIR_LABEL, 0, 0, 0};
        if (c == 0) {
          Send(h, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&cell));
        } else {
          cell = RECT{LVIR_LABEL, c, 0, 0};
          if (!Send(h, LVM_GETSUBITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&cell))) continue;
        }
        ItemColours colours = row;
        if (pass && (row.answer & CDRF_NOTIFYSUBITEMDRAW)) {
          pass->SubItem(i, c, cell, &colours);
          if (colours.answer & CDRF_SKIPDEFAULT) continue;
        }
        const bool lit = selected && (c == 0 || (ex & LVS_EX_FULLROWSELECT)) && (focused || (style & LVS_SHOWSELALWAYS));
        if (lit)
          p.fillRect(ToQ(cell), SystemColor(COLOR_HIGHLIGHT));
        else if (colours.textBk != CLR_DEFAULT && colours.textBk != CLR_NONE)
          p.fillRect(ToQ(cell), Colour(colours.textBk, COLOR_WINDOW));
        // A sub-item's own image (LVS_EX_SUBITEMIMAGES) stands at the start of its cell,
        // the text after it.
        if (c > 0 && (ex & LVS_EX_SUBITEMIMAGES) && images && dc) {
          LVITEMW sub{};
          sub.mask = LVIF_IMAGE;
          sub.iItem = i;
          sub.iSubItem = c;
          sub.iImage = -1;
          int cx = 0, cy = 0;
          if (Send(h, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&sub)) && sub.iImage >= 0 &&
              ImageList_GetIconSize(images, &cx, &cy)) {
            ImageList_Draw(images, sub.iImage, dc, cell.left + 2, cell.top + std::max(0, (static_cast<int>(cell.bottom - cell.top) - cy) / 2),
                           ILD_TRANSPARENT);
            cell.left += cx + 2;
          }
        }
        if (iconView) {
          p.setPen(lit ? SystemColor(COLOR_HIGHLIGHTTEXT) : Colour(textColour, COLOR_WINDOWTEXT));
          p.drawText(ToQ(cell).adjusted(1, 0, -1, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     ToQ(CellText(i, c)));
          continue;
        }
        DrawItemLabel(p, dc, colours.answer | row.answer, cell, ToQ(CellText(i, c)),
                      lit ? SystemColor(COLOR_HIGHLIGHTTEXT) : Colour(colours.text, COLOR_WINDOWTEXT));
      }
      if ((state & LVIS_FOCUSED) && focused) DrawFocus(p, bounds);
      if (pass) pass->ItemDone(i, bounds);
    }
    if (pass) pass->Finish();
  }

 private:
  // Each group's header: its title, bold in the highlight colour (cut with an ellipsis
  // where the band is too narrow), and a line from the title to the right edge.
  void PaintGroupHeaders(QPainter& p, const RECT& client) {
    HWND h = Hwnd();
    const int groups = static_cast<int>(Send(h, LVM_GETGROUPCOUNT));
    for (int k = 0; k < groups; ++k) {
      char16_t title[256] = {};
      LVGROUP g{};
      g.cbSize = sizeof g;
      g.mask = LVGF_HEADER | LVGF_GROUPID;
      g.pszHeader = reinterpret_cast<LPWSTR>(title);
      g.cchHeader = 256;
      if (!Send(h, LVM_GETGROUPINFOBYINDEX, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(&g))) continue;
      RECT r{0, LVGGR_HEADER, 0, 0};
      if (!Send(h, LVM_GETGROUPRECT, static_cast<WPARAM>(g.iGroupId), reinterpret_cast<LPARAM>(&r))) continue;
      if (r.bottom <= client.top || r.top >= client.bottom) continue;
      p.save();
      QFont font = p.font();
      font.setBold(true);
      p.setFont(font);
      const QColor colour = SystemColor(COLOR_HIGHLIGHT);
      p.setPen(colour);
      const QRect band = ToQ(r).adjusted(6, 0, -6, 0);
      const QString text = p.fontMetrics().elidedText(ToQ(std::u16string(title)), Qt::ElideRight, band.width());
      QRect used;
      p.drawText(band, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text, &used);
      const int y = band.center().y() + 1;
      if (used.right() + 8 < band.right()) p.drawLine(used.right() + 8, y, band.right(), y);
      p.restore();
    }
  }

  std::u16string CellText(int item, int column) const {
    char16_t buf[1024] = {};
    LVITEMW it{};
    it.iSubItem = column;
    it.pszText = reinterpret_cast<LPWSTR>(buf);
    it.cchTextMax = 1024;
    LRESULT n = Send(Hwnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
    return std::u16string(buf, static_cast<size_t>(std::max<LRESULT>(0, n)));
  }
};

// ---------------------------------------------------------------------------
// Tree view: the visible nodes at TVM_GETITEMRECT; a button where the node has (or
// says it has) children; custom draw per node.

class TreeViewPresenter : public ItemPresenter {
 public:
  using ItemPresenter::ItemPresenter;
  void Paint(QPainter& p, HDC dc, const RECT& client) override {
    p.fillRect(ToQ(client), SystemColor(COLOR_WINDOW));
    HWND h = Hwnd();
    const LONG style = Style();
    const int indent = static_cast<int>(Send(h, TVM_GETINDENT));
    const bool rootButtons = (style & TVS_LINESATROOT) != 0;
    const bool focused = Focused();
    const auto images = reinterpret_cast<HIMAGELIST>(Send(h, TVM_GETIMAGELIST, TVSIL_NORMAL));
    std::unique_ptr<CustomDrawPass> pass;
    if (dc) pass = std::make_unique<CustomDrawPass>(h, dc, client);
    const HGDIOBJ baseFont = dc ? GetCurrentObject(dc, OBJ_FONT) : nullptr;  // see the list view
    for (auto n = reinterpret_cast<HTREEITEM>(Send(h, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE)); n;
         n = reinterpret_cast<HTREEITEM>(Send(h, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(n)))) {
      if (dc) SelectObject(dc, baseFont);
      RECT row = NodeRect(n, false);
      if (row.bottom <= row.top) break;  // not visible any more
      if (row.top >= client.bottom) break;
      RECT label = NodeRect(n, true);
      TreeNodeView v;
      if (!GetTreeNodeView(h, n, &v)) continue;
      ItemColours colours;
      if (pass && pass->WantsItems()) pass->Item(n, row, &colours);
      if (colours.answer & CDRF_SKIPDEFAULT) continue;
      const int contentX = (v.level + (rootButtons ? 1 : 0)) * indent;
      if ((style & TVS_HASBUTTONS) && v.button && contentX >= indent) {
        QRect box(0, 0, 9, 9);
        box.moveCenter(QPoint(contentX - indent / 2, (row.top + row.bottom) / 2));
        p.save();
        p.setPen(SystemColor(COLOR_BTNSHADOW));
        p.setBrush(SystemColor(COLOR_WINDOW));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.setPen(SystemColor(COLOR_WINDOWTEXT));
        QPoint c = box.center();
        p.drawLine(c.x() - 2, c.y(), c.x() + 2, c.y());
        if (!v.expanded) p.drawLine(c.x(), c.y() - 2, c.x(), c.y() + 2);
        p.restore();
      }
      if (style & TVS_CHECKBOXES)
        DrawCheck(p, RECT{contentX, row.top, contentX + 16, row.bottom}, (v.state & TVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2));
      if (images && dc) {
        TVITEMW it{};
        it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
        it.hItem = n;
        if (Send(h, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) {
          int image = (v.state & TVIS_SELECTED) ? it.iSelectedImage : it.iImage;
          if (image >= 0) ImageList_Draw(images, image, dc, label.left - 16, label.top + 1, ILD_TRANSPARENT);
        }
      }
      const bool lit = (v.state & (TVIS_SELECTED | TVIS_DROPHILITED)) && (focused || (style & TVS_SHOWSELALWAYS) ||
                                                                           (v.state & TVIS_DROPHILITED));
      if (lit)
        p.fillRect(ToQ(label), SystemColor(COLOR_HIGHLIGHT));
      else if (colours.textBk != CLR_DEFAULT && colours.textBk != CLR_NONE)
        p.fillRect(ToQ(label), Colour(colours.textBk, COLOR_WINDOW));
      // The label's width was measured in the control's font: an owner's font may
      // need the rest of the row.
      if (colours.answer & CDRF_NEWFONT) label.right = std::max(label.right, row.right);
      DrawItemLabel(p, dc, colours.answer, label, ToQ(v.text),
                    lit ? SystemColor(COLOR_HIGHLIGHTTEXT) : Colour(colours.text, COLOR_WINDOWTEXT));
      if ((v.state & TVIS_SELECTED) && focused) DrawFocus(p, label);
      if (pass) pass->ItemDone(n, row);
    }
    if (pass) pass->Finish();
  }

 private:
  // TVM_GETITEMRECT takes the node in the rectangle it fills; an empty one when the
  // node is not visible.
  RECT NodeRect(HTREEITEM node, bool label) const {
    RECT r{};
    std::memcpy(&r, &node, sizeof node);
    if (!Send(Hwnd(), TVM_GETITEMRECT, label ? TRUE : FALSE, reinterpret_cast<LPARAM>(&r))) return RECT{};
    return r;
  }
};

template <typename P>
Presenter* Make(HWND hwnd, const CREATESTRUCTW&, QWidget* parent) {
  return new P(hwnd, parent);
}

[[maybe_unused]] const bool g_itemControlsRegistered =
    RegisterPresenter(WC_LISTBOXW, &Make<ListBoxPresenter>) && RegisterPresenter(WC_COMBOBOXW, &Make<ComboPresenter>) &&
    RegisterPresenter(WC_HEADERW, &Make<HeaderPresenter>) && RegisterPresenter(WC_LISTVIEWW, &Make<ListViewPresenter>) &&
    RegisterPresenter(WC_TREEVIEWW, &Make<TreeViewPresenter>);


}  // namespace
}  // namespace kel::qtui
