// The open list of a combo box (see ComboDropList.h).
#include "platform/qtui/ComboDropList.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"
#include "platform/qtui/PaintHooks.h"
#include "platform/qtui/QtText.h"
#include "platform/win/controls/ControlStore.h"

namespace kel::qtui {

namespace {
// Shows a combo's open list as a popup that keeps no copy of the items: count, row heights and
// texts are asked of the combo by message whenever they are needed. SyncComboDropList drives it
// from the combo's dropped state, opening, repainting or hiding it. Painting and hit testing both
// lay the rows out from y = 1 with RowHeight, so a click lands on the row that was drawn there. A
// pick goes to ComboPickItem, and hiding the popup tells a combo that is still dropped to close.
constexpr int kMaxVisibleRows = 20;

LRESULT Send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(h, m, w, l); }

// Null for a combo that stands alone. The name must match whole, so a class name cut at 31
// characters does not count as a match.
HWND ComboExOf(HWND combo) {
  HWND parent = GetParent(combo);
  char16_t name[32] = {};
  return parent && GetClassNameW(parent, name, 32) && std::u16string(name) == WC_COMBOBOXEXW ? parent : nullptr;
}

HIMAGELIST ComboExImages(HWND combo) {
  HWND ex = ComboExOf(combo);
  return ex ? reinterpret_cast<HIMAGELIST>(Send(ex, CBEM_GETIMAGELIST)) : nullptr;
}
}  // namespace

int ComboExImageWidth(HWND combo) {
  int cx = 0, cy = 0;
  HIMAGELIST images = ComboExImages(combo);
  return images && ImageList_GetIconSize(images, &cx, &cy) ? cx : 0;
}

// The picture number comes from the ComboBoxEx parent, not from the inner combo, so index must be
// the same entry in both.
void DrawComboExImage(HWND combo, HDC dc, int index, const RECT& r) {
  HIMAGELIST images = ComboExImages(combo);
  int cx = 0, cy = 0;
  if (!images || !dc || index < 0 || !ImageList_GetIconSize(images, &cx, &cy)) return;
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_IMAGE;
  item.iItem = index;
  if (!Send(ComboExOf(combo), CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) || item.iImage < 0) return;
  // Centres on the row: top 1, bottom 21 and a picture 16 high give y = (22 - 16) / 2 = 3, two
  // pixels clear above and below.
  ImageList_Draw(images, item.iImage, dc, r.left + 2, (r.top + r.bottom - cy) / 2, ILD_NORMAL);
}

class ComboDropList : public QWidget {
 public:
  explicit ComboDropList(HWND combo) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), m_combo(combo) {
    setObjectName(QStringLiteral("KelComboDropList"));
    // Without tracking, moves arrive only while a button is held, and the highlight would not
    // follow the pointer.
    setMouseTracking(true);
  }

  void Open(QWidget* field) {
    m_pressed = false;
    // CB_GETCURSEL answers -1 when nothing is selected, which is also the value of m_hover for no
    // lit row.
    m_hover = static_cast<int>(Send(m_combo, CB_GETCURSEL));
    const int count = static_cast<int>(Send(m_combo, CB_GETCOUNT));
    int height = 0;
    for (int i = 0; i < std::min(count, kMaxVisibleRows); ++i) height += RowHeight(i);
    const int width = static_cast<int>(Send(m_combo, CB_GETDROPPEDWIDTH));
    // Rows start one pixel down and leave one for the frame below: three rows of 16 make 48 + 2 =
    // 50. An empty list still gets 2 + 2 = 4 pixels, and a failed width query at least one.
    setGeometry(QRect(field->mapToGlobal(QPoint(0, field->height())), QSize(std::max(width, 1), std::max(height, 2) + 2)));
    show();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), SystemColor(COLOR_WINDOW));
    const LONG style = GetWindowLongW(m_combo, GWL_STYLE);
    const bool owner = (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
    const int image = owner ? 0 : ComboExImageWidth(m_combo);
    const PainterDCHooks& hooks = GetPainterDCHooks();
    // The DC draws through the same painter, and is made only when owner-drawn rows or pictures
    // need one. Without it owner-drawn rows stay blank.
    HDC dc = (owner || image) && hooks.create ? hooks.create(&p, m_combo) : nullptr;
    const int count = static_cast<int>(Send(m_combo, CB_GETCOUNT));
    int y = 1;
    for (int i = 0; i < count && y < height(); ++i) {
      const RECT r{1, y, width() - 1, y + RowHeight(i)};
      y = r.bottom;
      if (owner) {
        if (dc) kel::win::controls::DrawOwnerItem(m_combo, dc, i, &r);
        continue;
      }
      const bool lit = i == m_hover;
      const QRect row(r.left, r.top, r.right - r.left, r.bottom - r.top);
      if (lit) p.fillRect(row, SystemColor(COLOR_HIGHLIGHT));
      if (image) DrawComboExImage(m_combo, dc, i, r);
      // A 16 pixel picture sits at 2 to 18; the text rectangle moves by 20 and is inset by 2 more,
      // so text starts at 22.
      const QRect qr = row.adjusted(image ? image + 4 : 0, 0, 0, 0);
      p.setPen(SystemColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      p.drawText(qr.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ItemText(i));
    }
    if (dc && hooks.release) hooks.release(dc);
    p.setPen(SystemColor(COLOR_WINDOWFRAME));
    // The pen draws the right and bottom edges at x + width and y + height, so the rectangle is
    // one pixel smaller to keep them inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const int row = RowAt(e->position().toPoint().y());
    // Off the rows, RowAt gives -1 and the last lit row stays lit, so Enter still has a row to
    // pick.
    if (row != m_hover && row >= 0) {
      m_hover = row;
      update();
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    m_pressed = true;
    // The base class closes a popup when the press falls outside it.
    QWidget::mousePressEvent(e);
  }
  // The release of the click that opened the list (on the field or its arrow) comes
  // to the list once it shows: it leaves the list open (it closed it again at once
  // whenever the list showed before the button was up). Released over a row, even
  // then, it picks the row, as a press dragged into the list does.
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Read before the flag is cleared below: a release with no press inside the list belongs to
    // the click that opened it.
    const bool opening = !m_pressed;
    m_pressed = false;
    if (!rect().contains(e->position().toPoint())) {
      if (!opening) hide();
      return;
    }
    const int row = RowAt(e->position().toPoint().y());
    if (row >= 0) kel::win::controls::ComboPickItem(m_combo, row);
  }
  void keyPressEvent(QKeyEvent* e) override {
    const int count = static_cast<int>(Send(m_combo, CB_GETCOUNT));
    switch (e->key()) {
      case Qt::Key_Escape: hide(); break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (m_hover >= 0) kel::win::controls::ComboPickItem(m_combo, m_hover);
        else hide();
        break;
      // From no lit row (-1) this goes to row 0; at the last row it stays, and an empty list keeps
      // -1.
      case Qt::Key_Down: m_hover = std::min(count - 1, m_hover + 1); update(); break;
      case Qt::Key_Up: m_hover = std::max(0, m_hover - 1); update(); break;
      default: QWidget::keyPressEvent(e);
    }
  }
  // Also runs when SyncComboDropList hides the list of a combo already closed or destroyed; the
  // two tests keep it from sending a needless close then.
  void hideEvent(QHideEvent* e) override {
    // Closed by the user (Escape, a click elsewhere): the combo closes with it.
    if (IsWindow(m_combo) && Send(m_combo, CB_GETDROPPEDSTATE)) Send(m_combo, CB_SHOWDROPDOWN, FALSE);
    QWidget::hideEvent(e);
  }

 private:
  // At least 1, so an error answer (-1) or a zero height still moves the layout on by a pixel.
  int RowHeight(int i) const { return std::max(1, static_cast<int>(Send(m_combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(i)))); }
  // Each row owns its top pixel but not its bottom one: with heights of 16, row 0 covers y 1 to 16
  // and row 1 starts at 17. The frame line at y = 0 gives -1.
  int RowAt(int y) const {
    const int count = static_cast<int>(Send(m_combo, CB_GETCOUNT));
    int top = 1;
    for (int i = 0; i < count; ++i) {
      const int h = RowHeight(i);
      if (y >= top && y < top + h) return i;
      top += h;
    }
    return -1;
  }
  QString ItemText(int i) const {
    const LRESULT n = Send(m_combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i));
    if (n <= 0) return QString();
    // The length leaves out the terminating null that CB_GETLBTEXT also writes, hence one more
    // character.
    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
    const LRESULT got = Send(m_combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    return QString::fromUtf16(text.data(), got > 0 ? static_cast<qsizetype>(got) : 0);
  }

  HWND m_combo;
  int m_hover = -1;
  bool m_pressed = false;  // a button went down inside the list since it opened
};

ComboDropList* SyncComboDropList(ComboDropList* list, HWND combo, QWidget* field) {
  const bool dropped = IsWindow(combo) && Send(combo, CB_GETDROPPEDSTATE);
  if (!dropped) {
    if (list && list->isVisible()) list->hide();
    return list;
  }
  if (!list) list = new ComboDropList(combo);
  // Open runs only while the list is hidden, so position, size and the starting highlight are set
  // once per opening. Later calls just repaint and leave the user's highlight alone.
  if (!list->isVisible()) list->Open(field);
  else list->update();
  return list;
}

void DeleteComboDropList(ComboDropList* list) { delete list; }

}  // namespace kel::qtui
