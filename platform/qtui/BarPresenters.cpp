// The widgets of the bars and the remaining common controls: status bar, toolbar
// (and the command bar over it), rebar, date-time picker, month calendar, up-down,
// tab and link are painted widgets that draw what the control's view answers at the
// rectangles the control computes (so the procedure's hit tests and the picture
// agree; pointer input reaches the procedures through the kernel's input route); the
// animation is a QLabel playing a QMovie.
#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QLabel>
#include <QMovie>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QWidget>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageList.h"
#include "platform/qtui/PaintHooks.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtText.h"
#include "platform/win/controls/BarCtrls.h"
#include "platform/win/controls/ControlStore.h"
#include "platform/win/controls/DateCtrls.h"
#include "platform/win/controls/MoreCtrls.h"

namespace kel::qtui {
namespace {

using namespace kel::win::controls;

// Right and bottom lie outside a RECT, so equal edges already mean no area, and so do reversed
// ones. The paint methods below read an empty rectangle in a view as a part that is not there.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// A one-pixel 3-D frame: raised (light top-left) or sunken.
void Frame3D(QPainter& p, const QRect& r, bool raised) {
  QColor light = SystemColor(COLOR_BTNHIGHLIGHT), dark = SystemColor(COLOR_BTNSHADOW);
  if (!raised) std::swap(light, dark);
  p.setPen(light);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  // The second pair of lines is drawn over the first, so the bottom-left and top-right corners,
  // which both pairs touch, take the second colour: shadow when raised, highlight when sunken.
  p.setPen(dark);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

// A small filled triangle pointing down (or up, left, right) centred in r.
void Arrow(QPainter& p, const QRect& r, int dir, const QColor& colour) {
  QPoint c = r.center();
  QPolygon tri;
  // dir is 0 for down, 1 for up, 2 for left and anything else for right. With the centre at (10,
  // 10), 0 gives the corners (7, 9), (13, 9) and (10, 12).
  switch (dir) {
    case 0: tri << QPoint(c.x() - 3, c.y() - 1) << QPoint(c.x() + 3, c.y() - 1) << QPoint(c.x(), c.y() + 2); break;
    case 1: tri << QPoint(c.x() - 3, c.y() + 2) << QPoint(c.x() + 3, c.y() + 2) << QPoint(c.x(), c.y() - 1); break;
    case 2: tri << QPoint(c.x() + 1, c.y() - 3) << QPoint(c.x() + 1, c.y() + 3) << QPoint(c.x() - 2, c.y()); break;
    default: tri << QPoint(c.x() - 1, c.y() - 3) << QPoint(c.x() - 1, c.y() + 3) << QPoint(c.x() + 2, c.y()); break;
  }
  // The caller's pen and brush come back afterwards, so an arrow can be drawn between other steps
  // without disturbing them.
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(tri);
  p.restore();
}

// One font for the painted controls whatever the window. Its size is in pixels, like the
// rectangles the text has to fit, so it does not grow with the resolution of the screen.
QFont ControlFont(HWND hwnd) {
  QFont f = QFont(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(11);
  (void)hwnd;
  return f;
}

class PaintedPresenter;

class PaintedWidget : public QWidget {
 public:
  PaintedWidget(PaintedPresenter* presenter, QWidget* parent) : QWidget(parent), m_presenter(presenter) {}

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  // Not owned: the presenter creates this widget and deletes it in its own destructor.
  PaintedPresenter* m_presenter;
};

// A control shown by painting its view; repainted on every change of the control.
class PaintedPresenter : public Presenter, public StoreObserver {
 public:
  // The widget just stores the pointer here. Paint is still pure virtual while this constructor
  // runs, so nothing may be painted before the derived presenter is complete.
  PaintedPresenter(HWND hwnd, QWidget* parent) : Presenter(hwnd), m_w(new PaintedWidget(this, parent)) {
    SetStoreObserver(hwnd, this);
  }
  ~PaintedPresenter() override {
    // The observer is taken off before the widget goes, since a store change arriving in between
    // would call update() on a deleted widget.
    SetStoreObserver(Hwnd(), nullptr);
    delete m_w;
  }
  QWidget* Widget() const override { return m_w; }
  void Changed(UINT, WPARAM, LPARAM) override { m_w->update(); }
  // update() merely schedules a paint, so several changes in a row can end in one. Paint asks for
  // the view afresh, which is why the change itself need not be looked at.
  void OnStoreChange(HWND, const StoreChange&) override { m_w->update(); }
  // Draws the whole control. The painter comes with the control font set, and client is the
  // widget's own rectangle. dc draws through the same painter and is null when no hook makes one,
  // so GDI calls need a test first.
  virtual void Paint(QPainter& p, HDC dc, const QRect& client) = 0;

 protected:
  PaintedWidget* m_w;
};

void PaintedWidget::paintEvent(QPaintEvent*) {
  HWND hwnd = m_presenter->Hwnd();
  // A paint can still be pending when the control's window is already gone; there is then no view
  // to ask for.
  if (!IsWindow(hwnd)) return;
  QPainter painter(this);
  painter.setFont(ControlFont(hwnd));
  const PainterDCHooks& hooks = GetPainterDCHooks();
  HDC dc = hooks.create ? hooks.create(&painter, hwnd) : nullptr;
  m_presenter->Paint(painter, dc, rect());
  // The DC was made over the local painter, so it has to be released before the painter ends with
  // this scope.
  if (dc && hooks.release) hooks.release(dc);
}

// ---------------------------------------------------------------- status bar

class StatusBarPresenter : public PaintedPresenter {
 public:
  using PaintedPresenter::PaintedPresenter;
  void Paint(QPainter& p, HDC dc, const QRect& client) override {
    p.fillRect(client, SystemColor(COLOR_3DFACE));
    StatusBarView v;
    // Without a view the bar is left as plain background, already filled above.
    if (!GetStatusBarView(Hwnd(), &v)) return;
    for (const StatusPartView& part : v.parts) {
      QRect r = ToQ(part.rc);
      // A part is sunken unless SBT_POPOUT raises it; SBT_NOBORDERS leaves the frame out whatever
      // else is set.
      if (!(part.type & SBT_NOBORDERS)) Frame3D(p, r.adjusted(0, 0, -1, -1), (part.type & SBT_POPOUT) != 0);
      int x = r.left() + kStatusPartInset;
      if (part.icon && dc) {
        // The icon is centred in height: in a part 20 pixels high it starts (20 - 16) / 2 = 2
        // below the top. The text moves right only when an icon was really drawn.
        DrawIconEx(dc, x, r.top() + (r.height() - 16) / 2, part.icon, 16, 16, 0, nullptr, DI_NORMAL);
        x += kStatusIconRoom;
      }
      p.setPen(SystemColor(COLOR_BTNTEXT));
      p.drawText(QRect(x, r.top(), r.right() - x - kStatusPartEnd, r.height()),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ToQ(part.text));
    }
    if (v.grip) {
      p.setPen(SystemColor(COLOR_BTNSHADOW));
      // i takes 3, 7 and 11: three diagonals from the bottom edge to the right edge, growing away
      // from the corner.
      for (int i = 3; i <= 11; i += 4) p.drawLine(client.right() - i, client.bottom(), client.right(), client.bottom() - i);
    }
  }
};

// ---------------------------------------------------------------- toolbar

class ToolBarPresenter : public PaintedPresenter {
 public:
  using PaintedPresenter::PaintedPresenter;
  ~ToolBarPresenter() override {
    // Just the list built from the strips is destroyed here; an image list that came with the view
    // belongs to others.
    if (m_strips) ImageList_Destroy(m_strips);
  }
  void Paint(QPainter& p, HDC dc, const QRect& client) override {
    p.fillRect(client, SystemColor(COLOR_3DFACE));
    ToolBarView v;
    if (!GetToolBarView(Hwnd(), &v)) return;
    // An image list set on the control wins; the strips are turned into one only when there is
    // none.
    HIMAGELIST images = v.images ? v.images : StripList(v);
    for (const ToolButtonView& b : v.buttons) {
      QRect r = ToQ(b.rc);
      // A separator is a shadow line with a highlight line beside it, which looks engraved. It has
      // no face, image or text, so the rest of the loop is skipped.
      if (b.style & BTNS_SEP) {
        p.setPen(SystemColor(COLOR_BTNSHADOW));
        p.drawLine(r.center().x(), r.top() + 2, r.center().x(), r.bottom() - 2);
        p.setPen(SystemColor(COLOR_BTNHIGHLIGHT));
        p.drawLine(r.center().x() + 1, r.top() + 2, r.center().x() + 1, r.bottom() - 2);
        continue;
      }
      bool enabled = (b.state & TBSTATE_ENABLED) != 0;
      bool down = (b.state & (TBSTATE_PRESSED | TBSTATE_CHECKED)) != 0;
      // Pressed and checked buttons are both sunken, and a checked one also gets a light face.
      // Being hot matters just for an enabled button that is not down.
      if (down) {
        if (b.state & TBSTATE_CHECKED) p.fillRect(r.adjusted(1, 1, -1, -1), SystemColor(COLOR_BTNHIGHLIGHT));
        Frame3D(p, r.adjusted(0, 0, -1, -1), false);
      } else if (b.hot && enabled) {
        Frame3D(p, r.adjusted(0, 0, -1, -1), true);
      }
      // A drop-down arrow takes its width off the right of the face: a button 36 wide with an
      // arrow of 13 leaves 23 in which image and text are placed.
      QRect face = Empty(b.arrow) ? r : r.adjusted(0, 0, -(b.arrow.right - b.arrow.left), 0);
      int shift = down ? 1 : 0;
      // In list style the image stands 3 pixels from the left with the text to its right.
      // Otherwise it is centred across, so a 16-pixel image in a face 24 wide starts at 4, and it
      // moves to the top when text has to fit below.
      int ix = v.list ? face.left() + 3 : face.left() + (face.width() - v.bitmap.cx) / 2;
      int iy = v.list || b.text.empty() ? face.top() + (face.height() - v.bitmap.cy) / 2 : face.top() + 3;
      if (images && dc && b.image >= 0) {
        // A disabled button uses the control's disabled images when there are some; without them
        // the normal image is drawn blended by half.
        HIMAGELIST list = !enabled && v.disabledImages ? v.disabledImages : images;
        ImageList_Draw(list, b.image, dc, ix + shift, iy + shift, !enabled && !v.disabledImages ? ILD_BLEND50 : ILD_TRANSPARENT);
      }
      if (!b.text.empty()) {
        // In list style with 16-pixel images and the face starting at 0, ix is 3 and the text
        // begins at 3 + 16 + 4 = 23. In the other style it takes the room below the image over the
        // full width of the face.
        QRect tr = v.list ? QRect(ix + v.bitmap.cx + 4, face.top(), face.right() - ix - v.bitmap.cx - 4, face.height())
                          : QRect(face.left(), iy + v.bitmap.cy + 1, face.width(), face.bottom() - iy - v.bitmap.cy);
        p.setPen(enabled ? SystemColor(COLOR_BTNTEXT) : SystemColor(COLOR_GRAYTEXT));
        p.drawText(tr.translated(shift, shift), (v.list ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter | Qt::TextShowMnemonic,
                   ToQ(b.text));
      }
      if (!Empty(b.arrow)) {
        QRect a = ToQ(b.arrow);
        // The line that parts the arrow from the face shows only while the button is hot or down.
        if (b.hot || down) {
          p.setPen(SystemColor(COLOR_BTNSHADOW));
          p.drawLine(a.left(), a.top() + 2, a.left(), a.bottom() - 2);
        }
        Arrow(p, a, 0, enabled ? SystemColor(COLOR_BTNTEXT) : SystemColor(COLOR_GRAYTEXT));
      }
    }
    // The insert mark of a drag over the bar, above the buttons.
    if (!Empty(v.insertMark)) p.fillRect(ToQ(v.insertMark), SystemColor(COLOR_WINDOWTEXT));
  }

 private:
  // The strips added by TB_ADDBITMAP as one image list, made again when they change.
  HIMAGELIST StripList(const ToolBarView& v) {
    if (v.strips.empty()) return nullptr;
    // Paint comes here on each repaint, so the list is kept while the strips (handles and counts)
    // and the image size are the same. A new size needs a new list because the strips are cut by
    // it.
    if (m_strips && v.strips == m_madeFrom && v.bitmap.cx == m_size.cx && v.bitmap.cy == m_size.cy) return m_strips;
    if (m_strips) ImageList_Destroy(m_strips);
    m_strips = ImageList_Create(v.bitmap.cx, v.bitmap.cy, ILC_COLOR32, 0, 4);
    for (const auto& [bitmap, count] : v.strips) {
      // Button image indexes run on across the strips. Setting the count to before + count makes a
      // strip fill exactly its share: after strips of 10 and 5 images the third starts at 15, even
      // if a bitmap was missing or held another number.
      int before = ImageList_GetImageCount(m_strips);
      if (bitmap) ImageList_Add(m_strips, bitmap, nullptr);
      // Strips without pixels (by module id) keep their place with empty images.
      ImageList_SetImageCount(m_strips, static_cast<UINT>(before + count));
    }
    // Remembered as the key for the next call; it has to change together with m_strips.
    m_madeFrom = v.strips;
    m_size = v.bitmap;
    return m_strips;
  }
  // Owned by this presenter; null until a toolbar without an image list of its own is painted with
  // strips.
  HIMAGELIST m_strips = nullptr;
  std::vector<std::pair<HBITMAP, int>> m_madeFrom;
  SIZE m_size{0, 0};
};

// ---------------------------------------------------------------- rebar

class ReBarPresenter : public PaintedPresenter {
 public:
  using PaintedPresenter::PaintedPresenter;
  void Paint(QPainter& p, HDC, const QRect& client) override {
    p.fillRect(client, SystemColor(COLOR_3DFACE));
    std::vector<ReBarBandView> bands;
    if (!GetReBarView(Hwnd(), &bands)) return;
    for (const ReBarBandView& b : bands) {
      QRect r = ToQ(b.rc);
      Frame3D(p, r.adjusted(0, 0, -1, -1), true);
      if (!Empty(b.gripper)) {
        QRect g = ToQ(b.gripper).adjusted(3, 3, -4, -3);
        // A frame two pixels wide is just its light left column and its dark right one, which
        // gives a thin raised ridge as the grip.
        Frame3D(p, QRect(g.left(), g.top(), 2, g.height()), true);
      }
      if (!Empty(b.chevron)) Chevron(p, ToQ(b.chevron), b.chevronPushed);
    }
  }

 private:
  // The band's chevron: a double arrow pointing right, on a sunken face while pushed.
  static void Chevron(QPainter& p, const QRect& r, bool pushed) {
    // Inside the band's frame, whose right edge is the rectangle's last column.
    if (pushed) Frame3D(p, r.adjusted(0, 0, -2, -1), false);
    const int shift = pushed ? 1 : 0;
    const int x = r.left() + (r.width() - 7) / 2 + shift, y = r.top() + (r.height() - 7) / 2 + shift;
    p.setPen(SystemColor(COLOR_BTNTEXT));
    // An arrow runs from (x, y) to (x + 3, y + 3) and back to (x, y + 6), seven rows in all, hence
    // the 7 in the centring of y. The second arrow starts four columns further right.
    for (int dx : {0, 4})
      for (int d = 0; d < 2; ++d) {  // each arrow two pixels thick
        p.drawLine(x + dx + d, y, x + dx + d + 3, y + 3);
        p.drawLine(x + dx + d + 3, y + 3, x + dx + d, y + 6);
      }
  }
};

// ---------------------------------------------------------------- date-time picker

class DatePickPresenter : public PaintedPresenter {
 public:
  using PaintedPresenter::PaintedPresenter;
  void Paint(QPainter& p, HDC, const QRect& client) override {
    DatePickView v;
    if (!GetDatePickView(Hwnd(), &v)) return;
    bool enabled = IsWindowEnabled(Hwnd()) != FALSE;
    p.fillRect(client, enabled ? SystemColor(COLOR_WINDOW) : SystemColor(COLOR_3DFACE));
    Frame3D(p, client.adjusted(0, 0, -1, -1), false);
    // x is where the text begins: 3 pixels in, or 20 when the check box (3 to 15) stands before
    // it.
    int x = 3;
    if (v.showNone) {
      QRect box(3, (client.height() - 13) / 2, 13, 13);
      p.setPen(SystemColor(COLOR_BTNSHADOW));
      p.drawRect(box.adjusted(0, 0, -1, -1));
      // The tick means that a date is set, so it is left out when the control holds none.
      if (!v.none) {
        p.setPen(QPen(SystemColor(COLOR_WINDOWTEXT), 2));
        p.drawPolyline(QPolygon({QPoint(box.left() + 3, box.top() + 6), QPoint(box.left() + 5, box.top() + 9),
                                 QPoint(box.left() + 10, box.top() + 3)}));
      }
      x = 20;
    }
    int buttonW = v.upDown ? 16 : 20;
    QRect text(x, 0, client.width() - x - buttonW, client.height());
    QString s = ToQ(v.text);
    QColor ink = v.none || !enabled ? SystemColor(COLOR_GRAYTEXT) : SystemColor(COLOR_WINDOWTEXT);
    // The field being edited is marked in three steps: its background here, then the whole text,
    // then the field's characters again in the highlight colour. With "12/05/2024" and a focus of
    // 3 to 5, a is the width of "12/" and w that of "05".
    if (v.focusStart >= 0 && v.focusEnd > v.focusStart && !v.none) {
      QFontMetrics fm(p.font());
      int a = fm.horizontalAdvance(s.left(v.focusStart));
      int w = fm.horizontalAdvance(s.mid(v.focusStart, v.focusEnd - v.focusStart));
      p.fillRect(QRect(text.left() + a, text.top() + 3, w, text.height() - 6), SystemColor(COLOR_HIGHLIGHT));
    }
    p.setPen(ink);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s);
    // Starts at the same offset as the background, so these characters cover those just drawn in
    // the normal ink.
    if (v.focusStart >= 0 && v.focusEnd > v.focusStart && !v.none) {
      QFontMetrics fm(p.font());
      int a = fm.horizontalAdvance(s.left(v.focusStart));
      p.setPen(SystemColor(COLOR_HIGHLIGHTTEXT));
      p.drawText(QRect(text.left() + a, text.top(), text.width() - a, text.height()),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s.mid(v.focusStart, v.focusEnd - v.focusStart));
    }
    // QRect's right() is the last column inside, hence the + 1. With a client 100 wide and buttonW
    // 20 the button covers 80 to 97, leaving two columns for the frame.
    QRect button(client.right() - buttonW + 1, 2, buttonW - 2, client.height() - 4);
    p.fillRect(button, SystemColor(COLOR_3DFACE));
    if (v.upDown) {
      QRect up(button.left(), button.top(), button.width(), button.height() / 2);
      // The lower half takes what the division leaves: of a height of 17 the upper gets 8 and the
      // lower 9.
      QRect down(button.left(), up.bottom() + 1, button.width(), button.height() - up.height());
      Frame3D(p, up, true);
      Frame3D(p, down, true);
      Arrow(p, up, 1, SystemColor(COLOR_BTNTEXT));
      Arrow(p, down, 0, SystemColor(COLOR_BTNTEXT));
    } else {
      Frame3D(p, button, !v.droppedDown);
      Arrow(p, button, 0, enabled ? SystemColor(COLOR_BTNTEXT) : SystemColor(COLOR_GRAYTEXT));
    }
  }
};

// ---------------------------------------------------------------- month calendar

class MonthCalPresenter : public PaintedPresenter {
 public:
  using PaintedPresenter::PaintedPresenter;
  void Paint(QPainter& p, HDC, const QRect& client) override {
    p.fillRect(client, SystemColor(COLOR_WINDOW));
    MonthCalView v;
    if (!GetMonthCalView(Hwnd(), &v)) return;
    QFont normal = p.font();
    QFont bold = normal;
    bold.setBold(true);
    for (const CalendarMonthView& m : v.months) {
      QRect title = ToQ(m.title);
      p.fillRect(title.adjusted(2, 2, -2, -2), SystemColor(COLOR_ACTIVECAPTION));
      p.setFont(bold);
      p.setPen(SystemColor(COLOR_CAPTIONTEXT));
      p.drawText(title, Qt::AlignCenter, ToQ(m.caption));
      p.setFont(normal);
      p.setPen(SystemColor(COLOR_WINDOWTEXT));
      // Day names above the first week's cells.
      int nameTop = title.bottom() + 1;
      for (int d = 0; d < 7; ++d) {
        // The names are placed by fixed numbers, a margin of 6 and columns of 24, while the day
        // cells below come from the view. Both have to agree for a name to stand over its column;
        // the third name, d = 2, starts at 54.
        QRect cell(m.rc.left + 6 + d * 24, nameTop, 24, 16);
        p.drawText(cell, Qt::AlignCenter, ToQ(m.dayNames[d]).left(2));
      }
      p.setPen(SystemColor(COLOR_BTNSHADOW));
      p.drawLine(m.rc.left + 6, nameTop + 15, m.rc.left + 6 + 7 * 24, nameTop + 15);
      for (const CalendarDayView& d : m.days) {
        QRect r = ToQ(d.rc);
        // Drawn from the back to the front: selection, number, then the frame of today, which so
        // stays visible on a selected day.
        if (d.selected) p.fillRect(r.adjusted(1, 0, -1, 0), SystemColor(COLOR_HIGHLIGHT));
        p.setFont(d.bold ? bold : normal);
        // Selection decides first, so a selected day outside the month is drawn in the highlight
        // text colour and not in grey.
        p.setPen(d.selected ? SystemColor(COLOR_HIGHLIGHTTEXT) : d.inMonth ? SystemColor(COLOR_WINDOWTEXT) : SystemColor(COLOR_GRAYTEXT));
        p.drawText(r, Qt::AlignCenter, QString::number(d.st.wDay));
        if (d.today) {
          p.setPen(QColor(200, 0, 0));
          p.setBrush(Qt::NoBrush);
          p.drawRect(r.adjusted(1, 0, -2, -1));
        }
      }
      p.setFont(normal);
    }
    // Drawn after the months, since the caption fills of the loop could otherwise cover the
    // arrows.
    Arrow(p, ToQ(v.prev), 2, SystemColor(COLOR_CAPTIONTEXT));
    Arrow(p, ToQ(v.next), 3, SystemColor(COLOR_CAPTIONTEXT));
    if (!Empty(v.todayLine)) {
      p.setPen(SystemColor(COLOR_WINDOWTEXT));
      p.setFont(bold);
      p.drawText(ToQ(v.todayLine).adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("Today: ") + ToQ(v.todayText));
    }
  }
};

// ---------------------------------------------------------------- up-down, tab, link

class UpDownPresenter : public PaintedPresenter {
 public:
  using PaintedPresenter::PaintedPresenter;
  void Paint(QPainter& p, HDC, const QRect& client) override {
    UpDownView v;
    if (!GetUpDownView(Hwnd(), &v)) return;
    p.fillRect(client, SystemColor(COLOR_3DFACE));
    QRect a, b;  // a: towards the lower end, b: the upper
    // The half placed second takes the odd pixel: a width of 17 gives a the columns 0 to 7 and b 8
    // to 16. Upright, b is on top, so the arrow towards the upper end points up.
    if (v.horizontal) {
      a = QRect(0, 0, client.width() / 2, client.height());
      b = QRect(a.right() + 1, 0, client.width() - a.width(), client.height());
    } else {
      b = QRect(0, 0, client.width(), client.height() / 2);
      a = QRect(0, b.bottom() + 1, client.width(), client.height() - b.height());
    }
    // pressed is 1 while the upper half is held and -1 while the lower one is; that half is then
    // drawn sunken.
    Frame3D(p, b.adjusted(0, 0, -1, -1), v.pressed != 1);
    Frame3D(p, a.adjusted(0, 0, -1, -1), v.pressed != -1);
    Arrow(p, b, v.horizontal ? 3 : 1, SystemColor(COLOR_BTNTEXT));
    Arrow(p, a, v.horizontal ? 2 : 0, SystemColor(COLOR_BTNTEXT));
  }
};

class TabPresenter : public PaintedPresenter {
 public:
  using PaintedPresenter::PaintedPresenter;
  void Paint(QPainter& p, HDC dc, const QRect& client) override {
    p.fillRect(client, SystemColor(COLOR_3DFACE));
    TabView v;
    if (!GetTabView(Hwnd(), &v)) return;
    // The page's frame comes before the tabs, so that a selected tab can cover part of it.
    Frame3D(p, ToQ(v.display).adjusted(0, 0, -1, -1), true);
    for (const TabView::Tab& t : v.tabs) {
      QRect r = ToQ(t.rc);
      // The selected tab grows by two pixels at the sides and the top and by one at the bottom, so
      // it stands out and reaches towards the page. The others give up their last row.
      if (t.selected) r.adjust(-2, -2, 2, 1);
      else r.adjust(0, 0, 0, -1);
      p.fillRect(r, SystemColor(COLOR_3DFACE));
      p.setPen(SystemColor(COLOR_BTNHIGHLIGHT));
      p.drawLine(r.bottomLeft(), r.topLeft());
      p.drawLine(r.topLeft(), r.topRight());
      p.setPen(SystemColor(COLOR_BTNSHADOW));
      p.drawLine(r.topRight(), r.bottomRight());
      int x = r.left() + 6;
      if (t.image >= 0 && v.images && dc) {
        ImageList_Draw(v.images, t.image, dc, x, r.top() + 2, ILD_TRANSPARENT);
        x += 18;
      }
      p.setPen(SystemColor(COLOR_BTNTEXT));
      p.drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                 ToQ(t.text));
    }
  }
};

class LinkPresenter : public PaintedPresenter {
 public:
  using PaintedPresenter::PaintedPresenter;
  // Drawn through GDI in the dialog font, the font the control measures its links in,
  // so a click lands on the link drawn under it.
  void Paint(QPainter& p, HDC dc, const QRect& client) override {
    p.fillRect(client, SystemColor(COLOR_3DFACE));
    LinkView v;
    // The text needs GDI, so without a DC just the background is shown.
    if (!dc || !GetLinkView(Hwnd(), &v)) return;
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    int oldMode = SetBkMode(dc, TRANSPARENT);
    // These carry over from run to run, so a link continues on the line where the text before it
    // ended.
    int x = 0, top = 0;
    for (const LinkView::Run& run : v.runs) {
      // A line feed starts the next line at the left edge.
      for (size_t from = 0; from <= run.text.size();) {
        // For "ab\ncd" the first pass draws "ab" and goes to the next line with from = 3; the
        // second draws "cd", finds no feed and leaves x behind it for the next run. An empty text
        // takes one pass and draws nothing.
        const size_t feed = run.text.find(u'\n', from);
        const std::u16string line = run.text.substr(from, feed == std::u16string::npos ? std::u16string::npos : feed - from);
        SIZE size{0, 0};
        int n = static_cast<int>(line.size());
        GetTextExtentPoint32W(dc, line.c_str(), n, &size);
        // A negative link number marks plain text; links are purple once visited and blue before.
        COLORREF ink = run.link < 0 ? GetSysColor(COLOR_BTNTEXT) : (run.state & LIS_VISITED) ? RGB(128, 0, 128) : RGB(0, 0, 255);
        SetTextColor(dc, ink);
        int y = top + (kLinkLineHeight - size.cy) / 2;
        if (n) TextOutW(dc, x, y, line.c_str(), n);
        if (run.link >= 0 && n) {
          // The underline goes through the painter while the text went through the DC, so the
          // colour is carried over from ink to keep both alike.
          p.setPen(QColor(GetRValue(ink), GetGValue(ink), GetBValue(ink)));
          p.drawLine(x, y + size.cy - 1, x + size.cx - 1, y + size.cy - 1);
          // A link can be marked as focused while another window has the focus; the dotted frame
          // needs both.
          if ((run.state & LIS_FOCUSED) && GetFocus() == Hwnd()) {
            p.setPen(QPen(SystemColor(COLOR_WINDOWTEXT), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(x, top, size.cx, kLinkLineHeight).adjusted(0, 0, -1, -1));
          }
        }
        x += size.cx;
        if (feed == std::u16string::npos) break;
        x = 0;
        top += kLinkLineHeight;
        from = feed + 1;
      }
    }
    // The DC's mode and font are put back before it is returned to the paint event.
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
  }
};

// ---------------------------------------------------------------- animation

class AnimatePresenter : public Presenter, public StoreObserver {
 public:
  AnimatePresenter(HWND hwnd, QWidget* parent) : Presenter(hwnd), m_label(new QLabel(parent)), m_movie(new QMovie) {
    m_label->setMovie(m_movie);
    // m_label is the context of both connections, so they end when the label is deleted and the
    // lambdas cannot run on a presenter that is gone.
    QObject::connect(m_movie, &QMovie::frameChanged, m_label, [this](int frame) { OnFrame(frame); });
    // A GIF that does not loop by itself plays again while repeats are left.
    QObject::connect(m_movie, &QMovie::finished, m_label, [this] {
      if (m_view.playing && (m_view.repeat < 0 || m_loops < m_view.repeat)) m_movie->start();
    });
    SetStoreObserver(hwnd, this);
    // Takes the state the control has already, without waiting for its first change.
    Sync();
  }
  ~AnimatePresenter() override {
    SetStoreObserver(Hwnd(), nullptr);
    // The label goes first, which cuts the connections before the movie is deleted. The movie goes
    // before the member m_buffer, from which it may be reading.
    delete m_label;
    delete m_movie;
  }
  QWidget* Widget() const override { return m_label; }
  void OnStoreChange(HWND, const StoreChange&) override { Sync(); }

 private:
  void Sync() {
    AnimateView v;
    // A store change that leaves the generation as it was returns here, so that it does not
    // restart a running movie.
    if (!GetAnimateView(Hwnd(), &v) || v.generation == m_generation) return;
    m_generation = v.generation;
    m_label->setAlignment(v.center ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    if (v.data) {
      if (v.data != m_source) {
        // A module's GIF: read from its bytes in place.
        m_movie->stop();
        // The movie lets go of the buffer before it is closed and given other bytes.
        m_movie->setDevice(nullptr);
        m_buffer.close();
        // fromRawData makes no copy: the bytes have to stay where they are for as long as the
        // movie reads them.
        m_buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(v.data), static_cast<qsizetype>(v.size)));
        m_buffer.open(QIODevice::ReadOnly);
        m_movie->setDevice(&m_buffer);
        m_source = v.data;
      }
    } else {
      QString path = ToQ(v.path);
      // After a movie from memory the file is set again even if its name is the same, because the
      // movie's device was the buffer.
      if (m_source || path != m_movie->fileName()) {
        m_movie->stop();
        m_movie->setFileName(path);
        m_source = nullptr;
      }
    }
    // Set before the movie is started or moved, as both can emit frameChanged at once and OnFrame
    // reads these two.
    m_view = v;
    m_loops = 0;
    if (v.playing && m_movie->isValid()) {
      m_movie->start();
      if (v.from > 0) m_movie->jumpToFrame(v.from);
    } else {
      m_movie->stop();
      // When not playing, the first frame of the range is shown as a still picture.
      m_movie->jumpToFrame(v.from > 0 ? v.from : 0);
    }
  }
  // Plays from..to, repeat times (-1: for ever).
  void OnFrame(int frame) {
    if (!m_view.playing) return;
    // A negative end means the last frame. A format that does not tell its number of frames gives
    // 0, so last is -1 and the finished handler alone counts on for repeats.
    int last = m_view.to >= 0 ? m_view.to : m_movie->frameCount() - 1;
    if (last < 0 || frame < last) return;
    ++m_loops;
    // With from 2, to 5 and repeat 3, frame 5 is reached three times: the first two jump back to
    // 2, the third pauses the movie there.
    if (m_view.repeat >= 0 && m_loops >= m_view.repeat) {
      m_movie->setPaused(true);
      return;
    }
    // A play of the full range is not moved: the movie loops by itself or the finished handler
    // starts it again.
    if (m_view.from > 0 || m_view.to >= 0) m_movie->jumpToFrame(m_view.from);
  }
  QLabel* m_label;
  QMovie* m_movie;
  QBuffer m_buffer;
  const unsigned char* m_source = nullptr;  // the module bytes the movie reads, if any
  AnimateView m_view;
  // Starts at a value the first generation is not expected to have, so the first Sync goes
  // through.
  unsigned m_generation = ~0u;
  // Passes completed since the last change taken over by Sync.
  int m_loops = 0;
};

// Gives each presenter class a plain function of the one signature that RegisterPresenter takes;
// the creation data is not needed.
template <typename P>
Presenter* Make(HWND hwnd, const CREATESTRUCTW&, QWidget* parent) {
  return new P(hwnd, parent);
}

// Registration runs as this variable is initialised, before main in a program linked with it. The
// && chain stops at the first false, and the classes after that one would then stay unregistered.
[[maybe_unused]] const bool g_barsRegistered =
    RegisterPresenter(STATUSCLASSNAMEW, &Make<StatusBarPresenter>) &&
    RegisterPresenter(TOOLBARCLASSNAMEW, &Make<ToolBarPresenter>) &&
    RegisterPresenter(REBARCLASSNAMEW, &Make<ReBarPresenter>) &&
    RegisterPresenter(DATETIMEPICK_CLASSW, &Make<DatePickPresenter>) &&
    RegisterPresenter(MONTHCAL_CLASSW, &Make<MonthCalPresenter>) &&
    RegisterPresenter(UPDOWN_CLASSW, &Make<UpDownPresenter>) && RegisterPresenter(WC_TABCONTROLW, &Make<TabPresenter>) &&
    RegisterPresenter(WC_LINK, &Make<LinkPresenter>) && RegisterPresenter(ANIMATE_CLASSW, &Make<AnimatePresenter>);

}  // namespace
}  // namespace kel::qtui
