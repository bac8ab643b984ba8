// The window kernel's backend on Qt (see platform/win/UiBackend.h and Presenter.h):
// the GUI thread's waits run Qt's loop, an eventfd per GUI queue wakes it, Qt's own
// nested loops answer sent messages and dispatch posted ones and timers, presenters
// are made per window, and Qt input becomes posted messages that the default
// processing replays into the widgets.
#include <sys/eventfd.h>
#include <unistd.h>

#include <QApplication>
#include <QApplicationStateChangeEvent>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/kernel/KernelObject.h"
#include "platform/qtui/GdiInternal.h"
#include "platform/qtui/PaintHooks.h"
#include "platform/qtui/Presenter.h"
#include "platform/qtui/QtText.h"
#include "platform/text/Codec.h"
#include "platform/win/Keyboard.h"
#include "platform/win/MessageQueue.h"

namespace kel::qtui {

void InstallBackend();
void RemoveBackend();

namespace {

using kel::win::UiBackend;

const char* const kHwndProperty = "kelHwnd";

// The toolkit's shape for a standard cursor (LoadCursorW's identities); the arrow for
// any other.
Qt::CursorShape CursorShapeOf(WPARAM cursor) {
  static const std::pair<LPCWSTR, Qt::CursorShape> kShapes[] = {
      {IDC_IBEAM, Qt::IBeamCursor},     {IDC_WAIT, Qt::WaitCursor},         {IDC_CROSS, Qt::CrossCursor},
      {IDC_UPARROW, Qt::UpArrowCursor}, {IDC_SIZENWSE, Qt::SizeFDiagCursor}, {IDC_SIZENESW, Qt::SizeBDiagCursor},
      {IDC_SIZEWE, Qt::SizeHorCursor},  {IDC_SIZENS, Qt::SizeVerCursor},    {IDC_SIZEALL, Qt::SizeAllCursor},
      {IDC_NO, Qt::ForbiddenCursor},    {IDC_HAND, Qt::PointingHandCursor}, {IDC_APPSTARTING, Qt::BusyCursor}};
  for (const auto& [id, shape] : kShapes)
    if (reinterpret_cast<WPARAM>(id) == cursor) return shape;
  return Qt::ArrowCursor;
}

// ---------------------------------------------------------------------------
// Registry of presenter factories.

struct Factories {
  std::vector<std::pair<std::u16string, PresenterFactory>> list;
};
Factories& F() {
  static Factories* f = new Factories;
  return *f;
}

PresenterFactory FactoryOf(const char16_t* kind) {
  for (auto& [name, f] : F().list)
    if (kel::CompareNoCase(name, kind) == 0) return f;
  return nullptr;
}

QString TextOf(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  int got = GetWindowTextW(hwnd, buf.data(), n + 1);
  buf.resize(static_cast<size_t>(std::max(0, got)));
  return ToQ(buf);
}

HWND HwndOf(const QObject* o) {
  QVariant v = o->property(kHwndProperty);
  return v.isValid() ? reinterpret_cast<HWND>(v.value<quintptr>()) : nullptr;
}

// ---------------------------------------------------------------------------
// State of the GUI thread.

thread_local int t_replaying = 0;   // an event we send on to a widget passes the filter
thread_local int t_painting = 0;    // inside a paint event of ours
thread_local int t_pumping = 0;     // inside the pump of a Qt loop
thread_local int t_geometry = 0;    // applying the kernel's geometry to a widget
thread_local std::vector<int> t_ourLoops;  // loop levels at which our waits run Qt
thread_local int t_fromScreen = 0;  // passing the screen's activation on to the kernel
// The window the window manager activated last, until the click that may have done it
// arrives (it gets WM_MOUSEACTIVATE) or the keyboard is used.
thread_local HWND t_screenActivated = nullptr;
// The window the program activated last, while the screen has not followed yet (the
// window manager may still be busy with windows mapped just before it), and the
// window the screen activated meanwhile, which the person's next input makes the
// active one after all (a click may have activated it). Measured on the real clock
// (a test may pin the tick count).
thread_local HWND t_requested = nullptr;
thread_local HWND t_passedOver = nullptr;
thread_local std::chrono::steady_clock::time_point t_requestedAt;
// A key event a control of the toolkit's own had first (a form field of a page, which
// has no window of ours), and the window with the keyboard then. The control may leave
// the key to its parents, one of which is ours: the key goes on as key messages only
// while the keyboard is still where it was typed. What the control did with it may have
// moved the keyboard: Enter in a page's field that submits a form whose answer is a
// message box, closed by the next Enter, which gives the keyboard to the window behind;
// the first Enter reached that window after the box and acted there.
struct KeyInControl {
  QEvent::Type type = QEvent::None;
  int key = 0;
  quint64 timestamp = 0;
  HWND focus = nullptr;
};
// The last few such keys: a control's key may open a loop (the box) in which other keys
// come before it goes on to the parents.
thread_local std::deque<KeyInControl> t_keysInControls;
bool SameKey(const KeyInControl& a, const KeyInControl& b) {
  return a.type == b.type && a.key == b.key && a.timestamp == b.timestamp;
}
constexpr std::chrono::seconds kActivationWait{10};

// A paint event under way.
struct PaintState {
  HWND hwnd = nullptr;
  HDC dc = nullptr;
  RECT rect{};
};
thread_local PaintState t_paint;

struct OurLoop {
  OurLoop() { t_ourLoops.push_back(QThread::currentThread()->loopLevel()); }
  ~OurLoop() { t_ourLoops.pop_back(); }
};

bool OurLoopIsInnermost() {
  return !t_ourLoops.empty() && t_ourLoops.back() == QThread::currentThread()->loopLevel();
}

// An input event kept for the message made from it.
struct KeptEvent {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::unique_ptr<QEvent> event;
  QPointer<QWidget> receiver;
};

class QtBackend;
QtBackend* g_backend = nullptr;

// ---------------------------------------------------------------------------
// Input: Qt events to messages.

UINT VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>(key);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    default: return 0;
  }
}

int QtKeyOf(UINT vk) {
  for (int k : {Qt::Key_Backspace, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt,
                Qt::Key_Escape, Qt::Key_Space, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home,
                Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Insert, Qt::Key_Delete})
    if (VirtualKeyOf(k) == vk) return k;
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<int>(vk);
  if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
  return Qt::Key_unknown;
}

bool IsExtendedKey(UINT vk) {
  return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE || vk == VK_APPS;
}

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  WPARAM k = 0;
  if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
  if (buttons & Qt::RightButton) k |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
  if (mods & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

Qt::MouseButtons ButtonsOf(WPARAM mk) {
  Qt::MouseButtons b;
  if (mk & MK_LBUTTON) b |= Qt::LeftButton;
  if (mk & MK_RBUTTON) b |= Qt::RightButton;
  if (mk & MK_MBUTTON) b |= Qt::MiddleButton;
  return b;
}

Qt::KeyboardModifiers ModifiersOf(WPARAM mk) {
  Qt::KeyboardModifiers m;
  if (mk & MK_SHIFT) m |= Qt::ShiftModifier;
  if (mk & MK_CONTROL) m |= Qt::ControlModifier;
  return m;
}

UINT MouseMessage(QEvent::Type type, Qt::MouseButton button, bool dblclk) {
  int base;
  switch (button) {
    case Qt::LeftButton: base = WM_LBUTTONDOWN; break;
    case Qt::RightButton: base = WM_RBUTTONDOWN; break;
    case Qt::MiddleButton: base = WM_MBUTTONDOWN; break;
    default: return 0;
  }
  if (type == QEvent::MouseButtonRelease) return static_cast<UINT>(base + 1);
  if (type == QEvent::MouseButtonDblClick) return static_cast<UINT>(dblclk ? base + 2 : base);
  return static_cast<UINT>(base);
}

// A modifier the program still takes for held that the input says is up (its release
// went to another program, as the window manager takes the Alt of Alt+F4) is up.
void ModifiersAsHeld(Qt::KeyboardModifiers held) {
  kel::win::ReleaseModifiersNotHeld(held & Qt::ShiftModifier, held & Qt::ControlModifier, held & Qt::AltModifier);
}

class InputRouter : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* ev) override;
};

// The application's activation on the screen, told to the kernel (WM_ACTIVATEAPP).
class AppStateWatcher : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (obj == qApp && ev->type() == QEvent::ApplicationStateChange)
      kel::win::NoteApplicationActive(static_cast<QApplicationStateChangeEvent*>(ev)->applicationState() ==
                                      Qt::ApplicationActive);
    return false;
  }
};

// Notes a key event that a control of the toolkit's own gets first (see t_keysInControls):
// the application's filter sees every receiver, the parents it passes on the way up too.
class KeyOriginWatcher : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    const QEvent::Type type = ev->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !obj->isWidgetType() || HwndOf(obj)) return false;
    const auto* e = static_cast<QKeyEvent*>(ev);
    const KeyInControl seen{type, e->key(), e->timestamp(), GetFocus()};
    if (std::none_of(t_keysInControls.begin(), t_keysInControls.end(), [&](const KeyInControl& k) { return SameKey(k, seen); })) {
      t_keysInControls.push_back(seen);
      if (t_keysInControls.size() > 16) t_keysInControls.pop_front();
    }
    return false;
  }
};

// The enabled window to activate in place of a disabled one: the last enabled, visible
// window it owns (a modal dialog over it, or a box over that), as the platform
// activates the popup of a window a modal loop disabled.
HWND EnabledOwnedPopup(HWND owner) {
  for (int depth = 0; depth < 16; ++depth) {
    HWND found = nullptr;
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
      if (h != owner && GetWindow(h, GW_OWNER) == owner && IsWindowVisible(h)) found = h;
    if (!found) return IsWindowEnabled(owner) ? owner : nullptr;
    owner = found;
  }
  return nullptr;
}

// The window manager made a top-level window of ours the active one: the kernel
// follows (WM_NCACTIVATE, WM_ACTIVATE and the focus restored by the window's default
// processing). A window disabled by a modal loop hands the activation to the window
// over it.
void ScreenActivated(HWND hwnd);
// The person used the mouse or the keyboard: a window the screen activated while the
// program waited for its own becomes the active one.
void PersonActed();

// A button went down over target: when its top-level window is not the active one (or
// the screen activated it for this click), the window is asked with WM_MOUSEACTIVATE,
// as on the platform. False when the answer eats the click.
bool MouseActivate(HWND target, UINT message) {
  HWND root = GetAncestor(target, GA_ROOT);
  if (!root || !IsWindowEnabled(target)) return true;
  if (GetActiveWindow() == root && t_screenActivated != root) return true;
  t_screenActivated = nullptr;
  const LRESULT r =
      SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root), MAKELPARAM(HTCLIENT, message));
  const bool activates = !(GetWindowLongW(root, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
  if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) && activates && IsWindow(root) && GetActiveWindow() != root)
    SetActiveWindow(root);
  return r != MA_ACTIVATEANDEAT && r != MA_NOACTIVATEANDEAT;
}

InputRouter* Router() {
  static InputRouter* r = new InputRouter;
  return r;
}

// ---------------------------------------------------------------------------
// The generic window.

class HwndWidget : public QWidget {
 public:
  HwndWidget(HWND hwnd, QWidget* parent) : QWidget(parent), m_hwnd(hwnd) {
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent* e) override;
  // The window manager's close (its title-bar button, its key) is the system menu's
  // Close: the window hears SC_CLOSE, whose default processing sends WM_CLOSE, so a
  // window that only hides on it (a tray program's frame) is not ended.
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (IsWindow(m_hwnd)) SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    FollowWindowManager();
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    FollowWindowManager();
  }
  // A top-level window minimized or restored through the window manager (the task
  // bar, the title bar): the kernel's state follows what the screen shows. The
  // window manager answers the kernel's own requests late, so the state is followed
  // quietly (a late answer is overtaken by the next one), never turned into commands.
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !isWindow() || !IsWindow(m_hwnd)) return;
    kel::win::NoteMinimized(m_hwnd, (windowState() & Qt::WindowMinimized) != 0);
  }

 private:
  // A top-level window moved or sized by the window manager tells the kernel.
  void FollowWindowManager() {
    if (t_geometry || !isWindow() || !IsWindow(m_hwnd)) return;
    RECT r;
    GetWindowRect(m_hwnd, &r);
    QRect g = geometry();
    if (g.x() == r.left && g.y() == r.top && g.width() == r.right - r.left && g.height() == r.bottom - r.top) return;
    SetWindowPos(m_hwnd, nullptr, g.x(), g.y(), g.width(), g.height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }

  HWND m_hwnd;
};

void HwndWidget::paintEvent(QPaintEvent* e) {
  if (!IsWindow(m_hwnd)) return;
  QPainter painter(this);
  QRect r = e->rect();
  SendPaintMessage(&painter, m_hwnd, RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
}

}  // namespace

void SendPaintMessage(QPainter* painter, HWND hwnd, const RECT& eventRect) {
  PaintState saved = t_paint;
  const PainterDCHooks& hooks = GetPainterDCHooks();
  t_paint = PaintState{hwnd, hooks.create ? hooks.create(painter, hwnd) : nullptr, eventRect};
  ++t_painting;
  SendMessageW(hwnd, WM_PAINT, 0, 0);
  --t_painting;
  if (t_paint.dc && hooks.release) hooks.release(t_paint.dc);
  t_paint = saved;
}

namespace {

class GenericPresenter : public Presenter {
 public:
  GenericPresenter(HWND hwnd, QWidget* parent) : Presenter(hwnd), m_widget(new HwndWidget(hwnd, parent)) {}
  ~GenericPresenter() override { delete m_widget; }
  QWidget* Widget() const override { return m_widget; }

 private:
  QWidget* m_widget;
};

Presenter* MakeGeneric(HWND hwnd, const CREATESTRUCTW&, QWidget* parent) { return new GenericPresenter(hwnd, parent); }

// ---------------------------------------------------------------------------
// The backend.

// Whether the screen is a display server with a pointer of its own (not the offscreen
// or minimal platform, whose pointer is only what the program sets).
bool HasServerPointer() {
  static const bool real = [] {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
  }();
  return real;
}

class QtBackend : public UiBackend, public kel::kernel::QueueSleeper {
 public:
  QtBackend() : m_gui(GetCurrentThreadId()) {
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { OnWake(); });
    m_timeout = new QTimer;
    m_timeout->setSingleShot(true);
    m_timerDue = new QTimer;
    m_timerDue->setSingleShot(true);
    QObject::connect(m_timerDue, &QTimer::timeout, [this] { OnWake(); });
    // The GUI queue wakes Qt whenever it is signalled, not only while a wait runs.
    m_queue = kel::win::CurrentQueue();
    m_queueWaiter.word = &m_word;
    m_queueWaiter.fd = m_fd;
    {
      std::lock_guard<std::mutex> lock(m_queue->m);
      m_queue->waiters.Add(&m_queueWaiter);
    }
    RefreshScreens();
    kel::kernel::SetThreadQueueSleeper(this);
  }

  ~QtBackend() override {
    kel::kernel::SetThreadQueueSleeper(nullptr);
    {
      std::lock_guard<std::mutex> lock(m_queue->m);
      m_queue->waiters.Remove(&m_queueWaiter);
    }
    for (auto& [h, p] : m_presenters) delete p;
    m_presenters.clear();
    delete m_notifier;
    delete m_timeout;
    delete m_timerDue;
    close(m_fd);
  }

  // QueueSleeper
  int WakeFd() const override { return m_fd; }
  void Sleep(uint64_t ms) override {
    OurLoop loop;
    if (ms != UINT64_MAX) m_timeout->start(static_cast<int>(std::min<uint64_t>(ms, 0x7FFFFFFF)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    m_timeout->stop();
    FlushDeletes();
  }

  // UiBackend
  DWORD GuiThread() const override { return m_gui; }

  void ProcessPending() override {
    if (t_painting || t_pumping) return;
    OurLoop loop;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    FlushDeletes();
  }

  bool Attach(HWND hwnd, const char16_t* kind, const CREATESTRUCTW& cs) override {
    PresenterFactory f = FactoryOf(kind);
    if (!f) f = &MakeGeneric;
    const LONG style = cs.style;
    QWidget* parent = nullptr;
    HWND parentHwnd = GetParent(hwnd);
    if (parentHwnd) parent = WidgetOf(parentHwnd);
    const bool child = (style & WS_CHILD) != 0;
    if (child && !parent) return false;
    Presenter* p = f(hwnd, cs, child ? parent : nullptr);
    if (!p || !p->Widget()) {
      delete p;
      return false;
    }
    QWidget* w = p->Widget();
    if (!child) {
      // Owned windows stay above their owner: a dialog's window type makes the screen
      // keep them transient for it (WM_TRANSIENT_FOR), which a plain window is not.
      Qt::WindowFlags flags = parent ? Qt::Dialog : Qt::Window;
      if (cs.dwExStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool;
      if (cs.dwExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
      if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
      w->setParent(parent, flags);
      if (cs.lpszName) w->setWindowTitle(ToQ(cs.lpszName));
    }
    w->setProperty(kHwndProperty, QVariant::fromValue(reinterpret_cast<quintptr>(hwnd)));
    RouteInput(w, hwnd);
    RECT r = kel::win::WindowRectInParent(hwnd);
    ++t_geometry;
    w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    --t_geometry;
    w->setEnabled(!(style & WS_DISABLED));
    w->hide();
    m_presenters[hwnd] = p;
    return true;
  }

  void Detach(HWND hwnd) override {
    OnGui([this, hwnd] {
      auto it = m_presenters.find(hwnd);
      if (it == m_presenters.end()) return;
      Presenter* p = it->second;
      m_presenters.erase(it);
      QWidget* w = p->Widget();
      w->hide();
      w->setProperty(kHwndProperty, QVariant());
      DropKept(hwnd);
      // Inside one of its own events the widget goes once that event is over.
      m_dying.push_back(p);
      if (!t_painting && !t_pumping) FlushDeletes();
    });
  }

  void SetGeometry(HWND hwnd, const RECT& r) override {
    OnGui([=, this] {
      if (QWidget* w = Find(hwnd)) {
        ++t_geometry;
        w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        --t_geometry;
      }
    });
  }

  void SetVisible(HWND hwnd, bool visible) override {
    OnGui([=, this] {
      if (QWidget* w = Find(hwnd)) w->setVisible(visible);
    });
  }

  void SetEnabled(HWND hwnd, bool enabled) override {
    OnGui([=, this] {
      QWidget* w = Find(hwnd);
      if (!w) return;
      w->setEnabled(enabled);
      // An owned window is a Qt child of its owner, and Qt disables child windows with
      // their parent. Here a window's state is its own: a modal dialog's owner is disabled
      // while the dialog works, and the dialog must keep the keyboard and the mouse.
      // Qt also took the focus from the widgets it disabled: the kernel's focus inside
      // such a window is given back.
      if (!enabled && w->isWindow()) {
        const HWND focus = GetFocus();
        for (QWidget* child : w->findChildren<QWidget*>()) {
          HWND owned = child->isWindow() ? HwndOf(child) : nullptr;
          if (!owned || !IsWindowEnabled(owned)) continue;
          child->setEnabled(true);
          if (focus && IsChild(owned, focus))
            if (QWidget* f = Find(focus)) f->setFocus(Qt::OtherFocusReason);
        }
      }
    });
  }

  void Restack(HWND, const std::vector<HWND>& topFirst) override {
    OnGui([=, this] {
      for (auto it = topFirst.rbegin(); it != topFirst.rend(); ++it)
        if (QWidget* w = Find(*it)) w->raise();
    });
  }

  void SetFocus(HWND hwnd) override {
    OnGui([=, this] {
      QWidget* w = hwnd ? Find(hwnd) : nullptr;
      if (w) {
        if (!w->window()->isActiveWindow()) w->window()->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
      } else if (QWidget* f = QApplication::focusWidget(); f && HwndOf(f)) {
        f->clearFocus();
      }
    });
  }

  void Activate(HWND hwnd) override {
    if (t_fromScreen) return;  // the screen did it already
    OnGui([=, this] {
      QWidget* w = Find(hwnd);
      if (!w || w->isActiveWindow()) return;
      t_requested = hwnd;
      t_requestedAt = std::chrono::steady_clock::now();
      w->raise();
      w->activateWindow();
    });
  }

  void Invalidate(HWND hwnd, const RECT* rect) override {
    std::optional<QRect> area;
    if (rect) area = QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    OnGui([=, this] {
      QWidget* painting = t_painting && t_paint.hwnd == hwnd ? Find(hwnd) : nullptr;
      if (painting) {
        // Marked during its own paint: Qt takes no update now, so it comes next round.
        QMetaObject::invokeMethod(painting, [painting] { painting->update(); }, Qt::QueuedConnection);
        return;
      }
      if (QWidget* w = Find(hwnd)) {
        if (area)
          w->update(*area);
        else
          w->update();
      }
    });
  }

  void UpdateNow(HWND hwnd) override {
    if (t_painting) return;
    if (QWidget* w = Find(hwnd); w && w->isVisible()) w->repaint();
  }

  void Changed(HWND hwnd, UINT what, WPARAM wParam, LPARAM lParam) override {
    OnGui([=, this] {
      auto it = m_presenters.find(hwnd);
      if (it == m_presenters.end()) return;
      QWidget* w = it->second->Widget();
      if (what == kel::win::kChangeText && w->isWindow()) w->setWindowTitle(TextOf(hwnd));
      if (what == kel::win::kChangeShowState && w->isWindow()) {
        ++t_geometry;
        if (IsIconic(hwnd))
          w->showMinimized();
        else if (IsZoomed(hwnd))
          w->showMaximized();
        else if (w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
          w->showNormal();
        --t_geometry;
        return;
      }
      if (what == kel::win::kChangeIcon && w->isWindow()) {
        // The icon at the sizes window managers and task switchers ask for.
        QIcon icon;
        if (HICON h = reinterpret_cast<HICON>(lParam))
          for (int size : {16, 32, 48}) {
            const QImage image = kel::gdi::IconImage(h, size, size);
            if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
          }
        w->setWindowIcon(icon);
        // The program's first window with an icon gives it to the program's other
        // windows (its dialogs and article windows) too.
        if (!icon.isNull() && QApplication::windowIcon().isNull()) QApplication::setWindowIcon(icon);
        return;
      }
      if (what == kel::win::kChangeCursor) {
        // Over the window's top-level widget, so children without a shape of their own
        // (every window of ours) show it; the arrow gives the toolkit's own shapes back
        // (the text cursor of edit boxes).
        const Qt::CursorShape shape = CursorShapeOf(wParam);
        QWidget* top = w->window();
        if (shape == Qt::ArrowCursor)
          top->unsetCursor();
        else
          top->setCursor(shape);
        return;
      }
      if (what == kel::win::kChangeModal && w->isWindow()) {
        // Qt takes the modality only while the window is hidden.
        const bool shown = w->isVisible();
        if (shown) w->hide();
        w->setWindowModality(wParam ? Qt::WindowModal : Qt::NonModal);
        if (shown) w->show();
        return;
      }
      it->second->Changed(what, wParam, lParam);
    });
  }

  bool Replay(HWND hwnd, const MSG& msg) override {
    auto it = m_presenters.find(hwnd);
    if (it == m_presenters.end() || GetCurrentThreadId() != m_gui) return false;
    Presenter* p = it->second;
    std::unique_ptr<QEvent> event;
    QPointer<QWidget> receiver;
    for (auto k = m_kept.begin(); k != m_kept.end(); ++k) {
      if (k->hwnd == hwnd && k->message == msg.message && k->wParam == msg.wParam && k->lParam == msg.lParam) {
        event = std::move(k->event);
        receiver = k->receiver;
        m_kept.erase(k);
        break;
      }
    }
    if (event && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && event->type() == QEvent::KeyPress) {
      // The key's text comes as WM_CHAR (TranslateMessage): the press itself types nothing.
      auto* k = static_cast<QKeyEvent*>(event.get());
      event = std::make_unique<QKeyEvent>(k->type(), k->key(), k->modifiers(), k->nativeScanCode(),
                                          k->nativeVirtualKey(), k->nativeModifiers(), QString(),
                                          k->isAutoRepeat(), static_cast<quint16>(k->count()));
    }
    if (!event) event = MakeEvent(hwnd, msg);
    if (!event) return false;
    if (!receiver) receiver = p->Widget();
    ++t_replaying;
    p->Replay(event.get(), receiver, msg);
    --t_replaying;
    return true;
  }

  std::vector<kel::win::ScreenInfo> Screens() override {
    if (GetCurrentThreadId() == m_gui) RefreshScreens();
    std::lock_guard<std::mutex> lock(m_screensLock);
    return m_screens;
  }

  HDC PaintDC(HWND hwnd, RECT* rect) override {
    if (!t_painting || t_paint.hwnd != hwnd) return nullptr;
    *rect = t_paint.rect;
    return t_paint.dc;
  }

  bool PointerPosition(POINT* out) override {
    if (GetCurrentThreadId() != m_gui || !HasServerPointer()) return false;
    const QPoint p = QCursor::pos();
    *out = POINT{p.x(), p.y()};
    return true;
  }
  bool MovePointer(POINT at) override {
    if (GetCurrentThreadId() != m_gui || !HasServerPointer()) return false;
    QCursor::setPos(at.x, at.y);
    return true;
  }

  // The rest of the layer.
  QWidget* Find(HWND hwnd) const {
    auto it = m_presenters.find(hwnd);
    return it == m_presenters.end() ? nullptr : it->second->Widget();
  }

  void Keep(HWND hwnd, const MSG& msg, QEvent* ev, QWidget* receiver) {
    m_kept.push_back(KeptEvent{hwnd, msg.message, msg.wParam, msg.lParam, std::unique_ptr<QEvent>(ev->clone()),
                               receiver});
    while (m_kept.size() > 64) m_kept.pop_front();
  }

 private:
  void DropKept(HWND hwnd) {
    for (auto it = m_kept.begin(); it != m_kept.end();) it = it->hwnd == hwnd ? m_kept.erase(it) : it + 1;
  }

  void FlushDeletes() {
    if (t_painting || t_pumping || m_dying.empty()) return;
    std::vector<Presenter*> dying;
    dying.swap(m_dying);
    for (Presenter* p : dying) delete p;
  }

  template <typename Fn>
  void OnGui(Fn fn) {
    if (GetCurrentThreadId() == m_gui)
      fn();
    else
      QMetaObject::invokeMethod(qApp, fn, Qt::QueuedConnection);
  }

  void RefreshScreens() {
    std::vector<kel::win::ScreenInfo> s;
    QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&](QScreen* sc) {
      QRect g = sc->geometry(), a = sc->availableGeometry();
      s.push_back(kel::win::ScreenInfo{RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1},
                                       RECT{a.left(), a.top(), a.right() + 1, a.bottom() + 1}});
    };
    if (primary) add(primary);
    for (QScreen* sc : screens)
      if (sc != primary) add(sc);
    std::lock_guard<std::mutex> lock(m_screensLock);
    m_screens = std::move(s);
  }

  // The eventfd or the timer fired. When one of our waits runs Qt's loop it looks at
  // the queue itself; inside Qt's own loops (menus, drags, Qt dialogs) sent
  // messages are answered and posted ones and timers dispatched here.
  void OnWake() {
    uint64_t v;
    while (read(m_fd, &v, sizeof v) > 0) {
    }
    if (OurLoopIsInnermost() || t_pumping) return;
    ++t_pumping;
    MSG msg;
    int budget = 1000;  // Qt's own events get their turn too
    while (budget-- > 0 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    --t_pumping;
    if (budget <= 0) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(m_fd, &one, sizeof one);
    }
    DWORD next = kel::win::MsUntilNextTimer();
    if (next == INFINITE)
      m_timerDue->stop();
    else
      m_timerDue->start(static_cast<int>(next));
    FlushDeletes();
  }

  std::unique_ptr<QEvent> MakeEvent(HWND hwnd, const MSG& msg) {
    QWidget* w = Find(hwnd);
    if (!w) return nullptr;
    const UINT m = msg.message;
    if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST && m != WM_MOUSEWHEEL) {
      QPointF local(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
      QPointF global = w->mapToGlobal(local);
      QEvent::Type type = QEvent::MouseMove;
      Qt::MouseButton button = Qt::NoButton;
      switch (m) {
        case WM_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
        case WM_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
        case WM_LBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
        case WM_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
        case WM_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
        case WM_RBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::RightButton; break;
        case WM_MBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::MiddleButton; break;
        case WM_MBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::MiddleButton; break;
        default: break;
      }
      return std::make_unique<QMouseEvent>(type, local, global, button, ButtonsOf(msg.wParam),
                                           ModifiersOf(msg.wParam));
    }
    Qt::KeyboardModifiers mods;
    if (GetKeyState(VK_SHIFT) < 0) mods |= Qt::ShiftModifier;
    if (GetKeyState(VK_CONTROL) < 0) mods |= Qt::ControlModifier;
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP) {
      QEvent::Type type = (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) ? QEvent::KeyPress : QEvent::KeyRelease;
      if ((m == WM_SYSKEYDOWN || m == WM_SYSKEYUP) && (msg.wParam != VK_F10 || (msg.lParam & (1L << 29))))
        mods |= Qt::AltModifier;
      return std::make_unique<QKeyEvent>(type, QtKeyOf(static_cast<UINT>(msg.wParam)), mods, QString());
    }
    // WM_SYSCHAR (a character with Alt) types nothing: it is a mnemonic or nothing.
    if (m == WM_CHAR) {
      const char16_t c = static_cast<char16_t>(msg.wParam);
      // A character outside the basic plane comes as its two surrogate halves: the
      // first is held until the second arrives for the same window, and the widget
      // gets the whole character (a lone half types nothing).
      const char16_t high = m_highSurrogate.first == hwnd ? m_highSurrogate.second : 0;
      m_highSurrogate = {nullptr, 0};
      if (QChar::isHighSurrogate(c)) {
        m_highSurrogate = {hwnd, c};
        return nullptr;
      }
      if (QChar::isLowSurrogate(c)) {
        if (!high) return nullptr;
        const QChar pair[2] = {QChar(high), QChar(c)};
        return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(pair, 2));
      }
      if (c < 0x20 || c == 0x7F) return nullptr;  // control characters: their keys did the work
      return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                         QString(QChar(c)));
    }
    return nullptr;
  }

  DWORD m_gui;
  std::pair<HWND, char16_t> m_highSurrogate{nullptr, 0};  // the first half of a character being typed
  int m_fd = -1;
  QSocketNotifier* m_notifier = nullptr;
  QTimer* m_timeout = nullptr;
  QTimer* m_timerDue = nullptr;
  std::shared_ptr<kel::win::Queue> m_queue;
  std::atomic<uint32_t> m_word{0};
  kel::kernel::Waiter m_queueWaiter;
  std::map<HWND, Presenter*> m_presenters;
  std::vector<Presenter*> m_dying;
  std::deque<KeptEvent> m_kept;
  std::mutex m_screensLock;
  std::vector<kel::win::ScreenInfo> m_screens;
};

// The widget under a screen point beneath a window's own widget: what Qt would have
// hit without it (the deepest child of its parent there, else the parent).
QWidget* WidgetBeneath(QWidget* widget, QPoint global) {
  QWidget* parent = widget->isWindow() ? nullptr : widget->parentWidget();
  if (!parent) return nullptr;
  const bool was = widget->testAttribute(Qt::WA_TransparentForMouseEvents);
  widget->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  QWidget* below = parent->childAt(parent->mapFromGlobal(global));
  widget->setAttribute(Qt::WA_TransparentForMouseEvents, was);
  return below ? below : parent;
}

// A window that answers HTTRANSPARENT to the hit test (a label without SS_NOTIFY) is
// not under the pointer: as on the platform, the pointer's events go to the window
// beneath it (a page's placeholder label lies over the control made in its place).
// Under a capture the capturing window takes them all, as it does there.
bool PassThrough(HWND hwnd, const QMouseEvent& e) {
  if (GetCapture()) return false;
  const QPoint global = e.globalPosition().toPoint();
  if (SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y())) != HTTRANSPARENT) return false;
  QWidget* own = g_backend->Find(hwnd);
  QWidget* below = own ? WidgetBeneath(own, global) : nullptr;
  if (!below) return false;
  QMouseEvent moved(e.type(), below->mapFromGlobal(e.globalPosition()), e.globalPosition(), e.button(), e.buttons(),
                    e.modifiers());
  QCoreApplication::sendEvent(below, &moved);  // through the filter again, as the window beneath's
  return true;
}

bool InputRouter::eventFilter(QObject* obj, QEvent* ev) {
  const QEvent::Type type = ev->type();
  // The toolkit's own shortcuts never act in our windows (a button's text with "&x"
  // makes Alt+X one): the key goes on as key messages, and the program's loop decides
  // what it does (the menu bar's mnemonics, the dialog manager's, accelerators). Also
  // while a key is replayed into its widget, which the toolkit first offers to the
  // shortcuts.
  if (type == QEvent::ShortcutOverride && g_backend && HwndOf(obj)) {
    ev->accept();
    return true;
  }
  if (t_replaying || !g_backend) return false;
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                     type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
  const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
  const bool wheel = type == QEvent::Wheel;
  if (type == QEvent::ContextMenu) return true;  // WM_CONTEXTMENU comes from WM_RBUTTONUP
  if (type == QEvent::WindowActivate) {
    auto* w = qobject_cast<QWidget*>(obj);
    if (HWND activated = HwndOf(obj); activated && w && w->isWindow()) ScreenActivated(activated);
    return false;
  }
  if (type == QEvent::Leave) {
    if (HWND left = HwndOf(obj)) kel::win::NoteMouseLeft(left);
    return false;
  }
  if (!mouse && !key && !wheel) return false;
  HWND hwnd = HwndOf(obj);
  if (!hwnd || !IsWindow(hwnd)) return false;
  auto* receiver = qobject_cast<QWidget*>(obj);
  if (mouse && receiver && PassThrough(hwnd, *static_cast<QMouseEvent*>(ev))) return true;
  MSG msg{};
  msg.time = GetTickCount();
  if (mouse) {
    auto* e = static_cast<QMouseEvent*>(ev);
    QPoint global = e->globalPosition().toPoint();
    msg.pt = POINT{global.x(), global.y()};
    kel::win::NoteMousePos(msg.pt);
    HWND target = GetCapture() ? GetCapture() : hwnd;
    if (type == QEvent::MouseMove) {
      msg.message = WM_MOUSEMOVE;
    } else {
      msg.message = MouseMessage(type, e->button(), kel::win::WantsDoubleClicks(target));
      if (!msg.message) return true;
      if (type != QEvent::MouseButtonRelease) {
        PersonActed();
        ModifiersAsHeld(e->modifiers());
      }
      if (type != QEvent::MouseButtonRelease && !MouseActivate(target, msg.message)) return true;
      if (!IsWindow(target)) return true;
      const int vk = e->button() == Qt::LeftButton ? VK_LBUTTON : e->button() == Qt::RightButton ? VK_RBUTTON : VK_MBUTTON;
      kel::win::NoteKey(vk, type != QEvent::MouseButtonRelease);
    }
    POINT client = msg.pt;
    ScreenToClient(target, &client);
    msg.hwnd = target;
    msg.wParam = MouseKeys(e->buttons(), e->modifiers());
    msg.lParam = MAKELPARAM(client.x, client.y);
  } else if (wheel) {
    auto* e = static_cast<QWheelEvent*>(ev);
    QPoint global = e->globalPosition().toPoint();
    msg.pt = POINT{global.x(), global.y()};
    HWND focus = GetFocus();
    msg.hwnd = focus ? focus : hwnd;
    msg.message = WM_MOUSEWHEEL;
    msg.wParam = MAKEWPARAM(MouseKeys(e->buttons(), e->modifiers()), static_cast<short>(e->angleDelta().y()));
    msg.lParam = MAKELPARAM(global.x(), global.y());
  } else {
    auto* e = static_cast<QKeyEvent*>(ev);
    const KeyInControl now{type, e->key(), e->timestamp(), GetFocus()};
    const auto had = std::find_if(t_keysInControls.begin(), t_keysInControls.end(),
                                  [&](const KeyInControl& k) { return SameKey(k, now); });
    if (had != t_keysInControls.end()) {
      const HWND then = had->focus;
      t_keysInControls.erase(had);
      if (then != now.focus) return true;  // left by a control while the keyboard went elsewhere
    }
    t_screenActivated = nullptr;
    if (type == QEvent::KeyPress) PersonActed();
    const UINT vk = VirtualKeyOf(e->key());
    if (!vk) {
      // A key without a virtual key of ours (a dead key, a compose result): its text
      // arrives as characters.
      if (type == QEvent::KeyPress && !e->text().isEmpty()) {
        HWND focus = GetFocus();
        for (QChar c : e->text())
          kel::win::PostInputMessage(MSG{focus ? focus : hwnd, WM_CHAR, c.unicode(), 1, msg.time, {}});
      }
      return true;
    }
    const bool down = type == QEvent::KeyPress;
    if (down) ModifiersAsHeld(e->modifiers());
    kel::win::NoteKey(static_cast<int>(vk), down);
    const bool alt = (e->modifiers() & Qt::AltModifier) && vk != VK_MENU;
    HWND focus = GetFocus();
    msg.hwnd = focus ? focus : hwnd;
    // F10 is a system key with or without Alt: controls leave it to the default
    // processing, which opens the menu bar or, with Shift, the context menu.
    const bool system = alt || vk == VK_F10;
    msg.message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    msg.wParam = vk;
    DWORD bits = 1u | ((e->nativeScanCode() & 0xFF) << 16);
    if (IsExtendedKey(vk)) bits |= 1u << 24;
    if (alt) bits |= 1u << 29;
    if (!down || e->isAutoRepeat()) bits |= 1u << 30;
    if (!down) bits |= 1u << 31;
    msg.lParam = static_cast<LPARAM>(static_cast<int32_t>(bits));
    msg.pt = kel::win::KeptMousePos();
    if (down && !e->text().isEmpty()) {
      std::u16string text(reinterpret_cast<const char16_t*>(e->text().utf16()), static_cast<size_t>(e->text().size()));
      kel::win::KeepKeyText(msg, text.data(), text.size());
    }
  }
  g_backend->Keep(msg.hwnd, msg, ev, msg.hwnd == hwnd ? receiver : nullptr);
  kel::win::PostInputMessage(msg);
  return true;
}

void PersonActed() {
  HWND passedOver = std::exchange(t_passedOver, nullptr);
  t_requested = nullptr;
  if (passedOver && IsWindow(passedOver) && IsWindowVisible(passedOver) && GetActiveWindow() != passedOver) {
    SetActiveWindow(passedOver);  // the screen is asked for it again
    t_screenActivated = passedOver;  // a click into it is the one that activated it
  }
}

void ScreenActivated(HWND hwnd) {
  if (!IsWindow(hwnd)) return;
  if (t_requested == hwnd) t_requested = nullptr;
  if (t_requested) {
    // The window manager is still at windows mapped before the one the program
    // activated last: the screen is asked again instead of the kernel following.
    HWND wanted = std::exchange(t_requested, nullptr);
    QWidget* w = IsWindow(wanted) && IsWindowVisible(wanted) ? g_backend->Find(wanted) : nullptr;
    if (w && std::chrono::steady_clock::now() - t_requestedAt < kActivationWait) {
      t_requested = wanted;
      t_passedOver = hwnd;
      w->raise();
      w->activateWindow();
      return;
    }
  }
  t_passedOver = nullptr;
  HWND target = IsWindowEnabled(hwnd) ? hwnd : EnabledOwnedPopup(hwnd);
  if (!target) return;
  if (target != hwnd) {
    // The person reached for a window a modal dialog disabled: the dialog comes up.
    if (QWidget* popup = g_backend->Find(target)) {
      popup->raise();
      popup->activateWindow();
    }
    return;
  }
  if (GetActiveWindow() == hwnd) return;
  t_screenActivated = hwnd;
  ++t_fromScreen;
  SetActiveWindow(hwnd);
  --t_fromScreen;
}

}  // namespace

void Presenter::Replay(QEvent* event, QWidget* receiver, const MSG&) {
  if (receiver) QCoreApplication::sendEvent(receiver, event);
}

bool RegisterPresenter(const char16_t* kind, PresenterFactory factory) {
  F().list.emplace_back(kind ? kind : u"", factory);
  return true;
}

void RouteInput(QWidget* widget, HWND hwnd) {
  widget->setProperty(kHwndProperty, QVariant::fromValue(reinterpret_cast<quintptr>(hwnd)));
  widget->setFocusPolicy(Qt::NoFocus);
  widget->setMouseTracking(true);  // windows hear the pointer move with no button down too
  widget->setAcceptDrops(true);    // drags reach the window's registered drop target, if any
  widget->installEventFilter(Router());
}

QWidget* WidgetOf(HWND hwnd) { return g_backend ? g_backend->Find(hwnd) : nullptr; }

HWND WindowOfWidget(const QObject* widget) { return widget ? HwndOf(widget) : nullptr; }

void ForgetModifiersReleasedMeanwhile() { ModifiersAsHeld(QGuiApplication::queryKeyboardModifiers()); }

void InstallMenuService();  // QtMenuService.cpp
void RemoveMenuService();
void InstallMessageBoxService();  // QtMessageBoxService.cpp
void RemoveMessageBoxService();
void InstallCommonDialogService();  // QtCommonDialogs.cpp
void RemoveCommonDialogService();
void InstallHelpViewer();  // HelpWindow.cpp
void RemoveHelpViewer();

void InstallBackend() {
  if (g_backend) return;
  InstallMenuService();
  InstallMessageBoxService();
  InstallCommonDialogService();
  InstallHelpViewer();
  g_backend = new QtBackend;
  kel::win::SetUiBackend(g_backend);
  static AppStateWatcher* watcher = new AppStateWatcher;
  qApp->installEventFilter(watcher);
  static KeyOriginWatcher* keys = new KeyOriginWatcher;
  qApp->installEventFilter(keys);
}

void RemoveBackend() {
  if (!g_backend) return;
  RemoveMenuService();
  RemoveMessageBoxService();
  RemoveCommonDialogService();
  RemoveHelpViewer();
  kel::win::SetUiBackend(nullptr);
  delete g_backend;
  g_backend = nullptr;
}

}  // namespace kel::qtui
