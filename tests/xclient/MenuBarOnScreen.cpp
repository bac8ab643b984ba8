/*
 * Works menus with xdotool and reads them back through Qt, with the two jobs split between
 * threads. Each look or choose call ends in Run, where a 20 ms timer on the GUI thread copies the
 * popup into a shared MenuScene, and a second thread sends the input and waits on that copy, so it
 * touches no widget itself. The scene's mutex guards the copy, and joining the thread hands its
 * result back. WindowsShown needs no second view of the screen: its own timer lists new top-level
 * windows and closes the newest open one first.
 */
#include "tests/xclient/MenuBarOnScreen.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win/controls/BarCtrls.h"
#include "tests/xserver/XServer.h"

namespace kel::xtest {
namespace {

// The popup menus TrackPopupMenu shows carry this name (platform/qtui/QtMenuService.cpp).
constexpr char kBarPopupName[] = "KelPopupMenu";
constexpr int kMenuWaitMs = 5000;

// Drops one '&' and keeps the character after it, so "Save && E&xit" gives "Save & Exit". A lone
// '&' at the end stays.
std::u16string WithoutMnemonic(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::vector<ShownMenuItem> ReadShownMenu(QMenu* menu) {
  std::vector<ShownMenuItem> items;
  const bool visible = menu->isVisible();
  for (QAction* action : menu->actions()) {
    ShownMenuItem item;
    item.separator = action->isSeparator();
    item.text = action->text().toStdU16String();
    item.enabled = action->isEnabled();
    item.checked = action->isCheckable() && action->isChecked();
    // Items of a submenu that is not open yet are read too, but keep at = (-1, -1). Run takes that
    // as "not on the screen yet".
    if (visible && !item.separator) {
      const QPoint middle = menu->mapToGlobal(menu->actionGeometry(action).center());
      item.at = POINT{middle.x(), middle.y()};
    }
    if (QMenu* sub = action->menu()) {
      item.popup = true;
      item.submenu = ReadShownMenu(sub);
    } else if (!item.separator) {
      item.id = action->data().toUInt();
    }
    items.push_back(std::move(item));
  }
  return items;
}

// The outermost popup of a tracked menu shown now (a submenu's parent is its menu).
QMenu* ShownBarPopup() {
  // Starts at the popup opened last, perhaps a submenu, and climbs by parent until a menu bears
  // the name; null when no popup is active or none on the way does.
  for (QWidget* w = QApplication::activePopupWidget(); w; w = w->parentWidget())
    if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->objectName() == QLatin1String(kBarPopupName)) return menu;
  return nullptr;
}

// What the eye (a timer of the GUI thread, which also runs inside the menu's loop) saw
// last, for the hand.
struct MenuScene {
  // Guards the fields below: the GUI thread writes them, the hand's thread reads them.
  std::mutex m;
  std::condition_variable changed;
  bool open = false;
  // Lets the hand hold back Escape until the look callback has had its turn.
  bool looked = false;
  std::vector<ShownMenuItem> items;
};

bool WaitForScene(MenuScene& scene, const std::function<bool(const MenuScene&)>& pred, int ms) {
  // The predicate runs with the mutex held, so it must not lock the scene again. A scene that
  // already fits returns at once; on timeout the result is the predicate's last value.
  std::unique_lock<std::mutex> lock(scene.m);
  return scene.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(scene); });
}

// The path of indexes to the command's item, empty when it does not show.
bool FindCommand(const std::vector<ShownMenuItem>& items, UINT command, std::vector<size_t>& path) {
  for (size_t i = 0; i < items.size(); ++i) {
    // The index is pushed on trial and popped when the branch fails, so a failed search leaves the
    // path as it came. A command fourth in the second item's submenu gives {1, 3}.
    path.push_back(i);
    if (items[i].id == command && !items[i].popup) return true;
    if (items[i].popup && FindCommand(items[i].submenu, command, path)) return true;
    path.pop_back();
  }
  return false;
}

// Follows path[0] to path[depth]. Null when an index no longer fits, as the menu may have been
// read anew since. The pointer lies inside items, so use it only while they cannot change.
const ShownMenuItem* ItemAt(const std::vector<ShownMenuItem>& items, const std::vector<size_t>& path, size_t depth) {
  const std::vector<ShownMenuItem>* level = &items;
  const ShownMenuItem* item = nullptr;
  for (size_t i = 0; i <= depth && i < path.size(); ++i) {
    if (path[i] >= level->size()) return nullptr;
    item = &(*level)[path[i]];
    level = &item->submenu;
  }
  return item;
}

bool HandTool(std::vector<std::string> args) {
  // Starts as a failure, so a call that leaves the status unset does not count as success.
  int status = -1;
  ToolOffGuiThread(args, &status);
  return status == 0;
}
bool MovePointer(POINT p) { return HandTool({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)}); }
void Rest(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void CollectCommands(const std::vector<ShownMenuItem>& items, const std::u16string& path, std::vector<ShownCommand>& out) {
  for (const ShownMenuItem& item : items) {
    if (item.separator) continue;
    std::u16string title = WithoutMnemonic(item.text);
    // Cuts the key text: "&Event\tCtrl+E" under "File > New" becomes "File > New > Event".
    if (const size_t tab = title.find(u'\t'); tab != std::u16string::npos) title.resize(tab);
    const std::u16string here = path + u" > " + title;
    if (item.popup)
      CollectCommands(item.submenu, here, out);
    else
      out.push_back(ShownCommand{&item, here});
  }
}

}  // namespace

std::vector<ShownCommand> CommandsShown(const std::vector<ShownMenuItem>& items, const std::u16string& menu) {
  // The results point into items and die with them. A Look callback must copy what it wants to
  // keep, since the next tick replaces the list.
  std::vector<ShownCommand> out;
  CollectCommands(items, menu, out);
  return out;
}

int MenuBarOnScreen::MenuCount() const { return static_cast<int>(::SendMessageW(m_bar, TB_BUTTONCOUNT, 0, 0)); }

std::u16string MenuBarOnScreen::MenuTitle(int menu) const {
  // TB_GETBUTTONTEXTW takes a command id while TB_GETITEMRECT takes an index, so one menu number
  // serves both only as long as button i has the id i.
  char16_t text[128] = {};
  ::SendMessageW(m_bar, TB_GETBUTTONTEXTW, static_cast<WPARAM>(menu), reinterpret_cast<LPARAM>(text));
  return WithoutMnemonic(text);
}

POINT MenuBarOnScreen::TitlePoint(int menu) const {
  RECT rc{};
  ::SendMessageW(m_bar, TB_GETITEMRECT, static_cast<WPARAM>(menu), reinterpret_cast<LPARAM>(&rc));
  POINT p{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ::ClientToScreen(m_bar, &p);
  return p;
}

bool MenuBarOnScreen::LookAt(int menu, const Look& look) {
  // Asked for here, on the caller's thread, and captured by value, because the opener runs on the
  // hand's thread.
  const POINT title = TitlePoint(menu);
  return Run([title] { return MovePointer(title) && HandTool({"xdotool", "click", "1"}); }, look, 0);
}

bool MenuBarOnScreen::LookAtKeys(const std::vector<std::string>& keys, const Look& look) {
  return Run(
      [keys] {
        // The 80 ms between keys give the first one time to act: in "F10 Down" the bar must have
        // the keyboard before Down arrives.
        std::vector<std::string> args = {"xdotool", "key", "--delay", "80"};
        args.insert(args.end(), keys.begin(), keys.end());
        return HandTool(args);
      },
      look, 0);
}

bool MenuBarOnScreen::Choose(int menu, UINT command) { return ChooseAt(TitlePoint(menu), command); }

// Needs no command bar, so it also works on an object made with a null one.
bool MenuBarOnScreen::ChooseAt(POINT opener, UINT command) {
  return Run([opener] { return MovePointer(opener) && HandTool({"xdotool", "click", "1"}); }, nullptr, command);
}

bool MenuBarOnScreen::LookAtContextMenu(POINT at, const Look& look) {
  return Run([at] { return MovePointer(at) && HandTool({"xdotool", "click", "3"}); }, look, 0);
}

bool MenuBarOnScreen::ChooseFromContextMenu(POINT at, UINT command) {
  return Run([at] { return MovePointer(at) && HandTool({"xdotool", "click", "3"}); }, nullptr, command);
}

// Call it on the GUI thread, whose loop drives the timer. A command of 0 means look only, then
// Escape.
bool MenuBarOnScreen::Run(const std::function<bool()>& open, const Look& look, UINT command) {
  m_problem.clear();
  MenuScene scene;
  bool looked = false;
  QTimer eye;
  eye.setInterval(20);
  QObject::connect(&eye, &QTimer::timeout, [&] {
    QMenu* popup = ShownBarPopup();
    const bool shown = popup && popup->isVisible();
    std::vector<ShownMenuItem> items = shown ? ReadShownMenu(popup) : std::vector<ShownMenuItem>{};
    if (shown && look && !looked) {
      // Set before the call, so that a tick running inside look, should it pump events, does not
      // call it twice. The mutex is not held during the callback.
      looked = true;
      look(items);
    }
    std::lock_guard<std::mutex> lock(scene.m);
    scene.open = shown;
    scene.looked = looked;
    scene.items = std::move(items);
    scene.changed.notify_all();
  });
  eye.start();

  std::atomic<bool> done{false};
  std::string problem;
  bool ok = false;
  // Escape may close just one level of nested menus, so up to three are sent, each after the menu
  // has stayed open for 600 ms.
  auto closeAll = [&scene] {
    for (int i = 0; i < 3 && !WaitForScene(scene, [](const MenuScene& s) { return !s.open; }, 600); ++i)
      HandTool({"xdotool", "key", "Escape"});
  };
  std::thread hand([&] {
    if (!open()) {
      problem = "the pointer or the keys could not be used";
    } else if (!WaitForScene(scene, [&](const MenuScene& s) { return s.open && (!look || s.looked); }, kMenuWaitMs)) {
      problem = "no menu showed";
    } else if (command == 0) {
      HandTool({"xdotool", "key", "Escape"});
      ok = WaitForScene(scene, [](const MenuScene& s) { return !s.open; }, kMenuWaitMs);
      if (!ok) problem = "Escape left the menu open";
    } else {
      // Holds indexes, not pointers, because each tick replaces the scene's items.
      std::vector<size_t> path;
      {
        std::lock_guard<std::mutex> lock(scene.m);
        FindCommand(scene.items, command, path);
      }
      if (path.empty()) {
        problem = "the command does not show in the menu";
        closeAll();
      } else {
        // Rest on each submenu until it shows its items, then click the item.
        bool reached = true;
        // For {1, 3}: moves to item 1 of the popup, waits until item 3 of its submenu has a place
        // on the screen, then moves there. The click comes after the loop.
        for (size_t depth = 0; reached && depth < path.size(); ++depth) {
          POINT at{-1, -1};
          reached = WaitForScene(scene, [&](const MenuScene& s) {
            const ShownMenuItem* item = ItemAt(s.items, path, depth);
            if (!item || item->at.x < 0) return false;
            at = item->at;
            return true;
          }, kMenuWaitMs);
          if (reached) MovePointer(at);
        }
        if (!reached) {
          problem = "a submenu on the way did not open";
          closeAll();
        } else {
          Rest(150);
          HandTool({"xdotool", "click", "1"});
          ok = WaitForScene(scene, [](const MenuScene& s) { return !s.open; }, 3000);
          if (!ok) {
            problem = "the click left the menu open";
            closeAll();
          }
        }
      }
    }
    // Comes last, once ok and problem are settled, as it ends the pumping below.
    done = true;
  });
  PumpUntil([&] { return done.load(); }, 30000);
  // The thread uses this function's locals by reference, so it must end before they go. The timer
  // stops only afterwards, since the hand waits on its ticks.
  hand.join();
  eye.stop();
  PumpOnce();
  if (!ok) m_problem = problem.empty() ? "the menu did not end" : problem;
  return ok;
}

// ---------------------------------------------------------------- windows shown

namespace {
constexpr int kKeyboardWaitMs = 2000;   // for a new window to get the keyboard
constexpr int kEscapeWaitMs = 1500;     // for a window to go after Escape
}  // namespace

struct WindowsShown::State {
  struct Seen {
    // Turns null when the window is deleted, so a later window at the same address still counts as
    // new.
    QPointer<QWidget> window;
    size_t title;  // its index in titles
    qint64 shownAt = 0;
    // The clock's time when the answer key was sent; -1 before that.
    qint64 escapedAt = -1;
    bool closeBox = false;
  };
  std::vector<QPointer<QWidget>> before;
  std::vector<Seen> seen;
  std::vector<std::u16string> titles, closedByCloseBox;
  bool letFinish = false;  // the windows are left to close by themselves
  std::string answerKey = "Escape";
  std::unique_ptr<ToolScript> keys;
  QElapsedTimer clock;
  QTimer timer;

  static bool IsWindowOfItsOwn(QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return w->isVisible() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) && !qobject_cast<QMenu*>(w);
  }
  bool Known(QWidget* w) const {
    for (const QPointer<QWidget>& b : before)
      if (b == w) return true;
    for (const Seen& s : seen)
      if (s.window == w) return true;
    return false;
  }
  bool KeysFree() const { return !keys || keys->Done(); }
  void Look() {
    const qint64 now = clock.elapsed();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!IsWindowOfItsOwn(w) || Known(w)) continue;
      titles.push_back(w->windowTitle().toStdU16String());
      seen.push_back(Seen{w, titles.size() - 1, now});
    }
    // The newest window still open is the one a person closes first.
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      Seen& s = *it;
      if (!s.window || !s.window->isVisible()) continue;
      if (letFinish) return;
      if (s.escapedAt < 0) {
        // One key script runs at a time. A window shown at 100 ms that never becomes active gets
        // its key from 2100 ms on.
        if (!KeysFree() || (QApplication::activeWindow() != s.window && now - s.shownAt < kKeyboardWaitMs)) return;
        titles[s.title] = s.window->windowTitle().toStdU16String();  // as it stands once shown
        keys = std::make_unique<ToolScript>(std::vector<std::vector<std::string>>{{"xdotool", "key", answerKey}});
        s.escapedAt = now;
      } else if (!s.closeBox && KeysFree() && now - s.escapedAt > kEscapeWaitMs) {
        // Marked before close(), which may run a loop of its own with further ticks. The close is
        // asked for once; a window that refuses it keeps AllClosed false.
        s.closeBox = true;
        closedByCloseBox.push_back(titles[s.title]);
        s.window->close();
      }
      // Older windows wait until the newest one is gone, as a modal window would block them.
      return;
    }
  }
};

WindowsShown::WindowsShown() : m(std::make_unique<State>()) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (State::IsWindowOfItsOwn(w)) m->before.push_back(w);
  m->clock.start();
  m->timer.setInterval(20);
  QObject::connect(&m->timer, &QTimer::timeout, [this] { m->Look(); });
  m->timer.start();
}

WindowsShown::~WindowsShown() {
  // Stopped first, so no tick can start another key script after the reset.
  m->timer.stop();
  m->keys.reset();
}

const std::vector<std::u16string>& WindowsShown::Titles() const { return m->titles; }
const std::vector<std::u16string>& WindowsShown::ClosedByCloseBox() const { return m->closedByCloseBox; }

bool WindowsShown::AllClosed() const {
  for (const State::Seen& s : m->seen)
    if (s.window && s.window->isVisible()) return false;
  // A key still on its way could land in the next window, so the script must have ended too.
  return m->KeysFree();
}

void WindowsShown::Clear() {
  // The key script is left alone: one still running holds back the next key through KeysFree.
  m->before.clear();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (State::IsWindowOfItsOwn(w)) m->before.push_back(w);
  m->seen.clear();
  m->titles.clear();
  m->closedByCloseBox.clear();
  m->letFinish = false;
  m->answerKey = "Escape";
}

// One flag for all windows: those already seen and still open are left alone as well.
void WindowsShown::LetFinish() { m->letFinish = true; }

void WindowsShown::AnswerWith(const std::string& key) { m->answerKey = key; }

}  // namespace kel::xtest
