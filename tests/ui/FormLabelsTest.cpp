// Every dialog form of the resource library shown as the window layer shows it: each
// label, check box, radio button, push button and group box has room for its whole
// text in the forms' font (a word-wrapped label for all its lines); a drop-down list
// shows one line whatever height its template gives (that is its open list's), no
// control lies over another, and every button and list shows the keyboard when Tab
// reaches it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QRegularExpression>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/qtui/Presenter.h"
#include "platform/win/Dialog.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/CommCtrl.h"
#include "tests/ui/UiTestSupport.h"
#include "platform/win/Module.h"
#include "platform/win/ResourceTable.h"
#include "platform/win/Window.h"

namespace {

INT_PTR CALLBACK PlainForm(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

std::u16string TextOfControl(HWND hwnd) {
  std::u16string text(static_cast<size_t>(::GetWindowTextLengthW(hwnd)) + 1, u'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The text as shown: a mnemonic's '&' takes no room ("&&" shows one).
QString Shown(const std::u16string& text) {
  QString s = QString::fromStdU16String(text);
  s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  s.remove(QLatin1Char('&'));
  s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return s;
}

// Why the control's text does not fit, or "" when it does.
std::string Misfit(QWidget* w, const std::u16string& text) {
  auto say = [&](const char* what, int need, int have) {
    return std::string(what) + " needs " + std::to_string(need) + ", has " + std::to_string(have);
  };
  const QString shown = Shown(text);
  if (shown.trimmed().isEmpty()) return "";
  if (auto* b = qobject_cast<QCheckBox*>(w); b || qobject_cast<QRadioButton*>(w)) {
    const int need = w->sizeHint().width();
    return need > w->width() ? say("width", need, w->width()) : "";
  }
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (!label->pixmap().isNull()) return "";
    if (label->wordWrap()) {
      // Each word must fit the width, and all lines the height.
      for (const QString& word : shown.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const int need = label->fontMetrics().horizontalAdvance(word);
        if (need > w->width()) return say("word width", need, w->width());
      }
      const int need = label->heightForWidth(w->width());
      return need > w->height() ? say("height", need, w->height()) : "";
    }
    const int need = label->fontMetrics().horizontalAdvance(shown);
    return need > w->width() ? say("width", need, w->width()) : "";
  }
  if (auto* button = qobject_cast<QPushButton*>(w)) {
    // The room the style leaves for the text inside the button's frame.
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    const int need = w->fontMetrics().horizontalAdvance(shown);
    return need > room ? say("width", need, room) : "";
  }
  if (qobject_cast<QGroupBox*>(w)) {
    const int need = w->fontMetrics().horizontalAdvance(shown) + 16;
    return need > w->width() ? say("width", need, w->width()) : "";
  }
  return "";
}

// Every form made by the window layer, each in turn, child forms (pages) inside a
// window of their own; shown, each is shown and active, with the keyboard on its
// first tab stop.
void ForEachForm(const std::function<void(UINT id, HWND dialog)>& look, bool shown = false) {
  HMODULE res = ::LoadLibraryW(u"SarvineRes.dll");
  ASSERT_NE(res, nullptr);
  const auto* table = reinterpret_cast<const ResDialogTableHeader*>(::GetProcAddress(res, RES_DIALOG_TABLE_SYMBOL));
  ASSERT_NE(table, nullptr);
  ASSERT_GT(table->count, 0u);
  HWND host = ::CreateWindowExW(WS_EX_CONTROLPARENT, u"Static", u"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  if (shown) ::ShowWindow(host, SW_SHOW);
  for (uint32_t i = 0; i < table->count; ++i) {
    const ResDialogEntry& form = table->entries[i];
    const bool child = (form.style & WS_CHILD) != 0;
    HWND dialog = ::CreateDialogParamW(res, MAKEINTRESOURCEW(form.id), child ? host : nullptr, PlainForm, 0);
    if (!dialog) {
      ADD_FAILURE() << "dialog " << form.id << " was not made";
      continue;
    }
    if (shown) {
      ::ShowWindow(dialog, SW_SHOW);
      ::SetActiveWindow(child ? host : dialog);
      if (HWND first = ::GetNextDlgTabItem(dialog, nullptr, FALSE)) ::SetFocus(first);
      kel::test::PumpUi();
    }
    look(form.id, dialog);
    ::DestroyWindow(dialog);
  }
  ::DestroyWindow(host);
  ::FreeLibrary(res);
}

std::u16string ClassOf(HWND hwnd) {
  char16_t cls[64] = {};
  ::GetClassNameW(hwnd, cls, 64);
  return cls;
}

bool ClassIs(HWND hwnd, const char16_t* name) { return ClassOf(hwnd) == name; }

TEST(FormLabels, EveryTextHasRoomInItsControl) {
  std::vector<std::string> misfits;
  int controls = 0;
  ForEachForm([&](UINT id, HWND dialog) {
    for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      QWidget* w = kel::qtui::WidgetOf(c);
      // A control of a pixel or two stands for a key only (Escape's Cancel).
      if (!w || w->width() <= 2 || w->height() <= 2) continue;
      ++controls;
      const std::u16string text = TextOfControl(c);
      const std::string why = Misfit(w, text);
      if (!why.empty())
        misfits.push_back("dialog " + std::to_string(id) + " control " + std::to_string(::GetDlgCtrlID(c)) + " \"" +
                          Shown(text).toStdString() + "\": " + why);
    }
  });
  EXPECT_GT(controls, 100) << "the forms' controls were looked at";
  std::string all;
  for (const std::string& m : misfits) all += m + "\n";
  EXPECT_TRUE(misfits.empty()) << misfits.size() << " texts without room:\n" << all;
}

// A combo box of a template is as tall as its open list; shown, a drop-down list is
// one line (the category dialog's Colour and Shape were 200-pixel boxes whose texts
// stood below the dialog's edge, the theme properties' Shortcut lay over three check
// boxes and took their clicks). And no control lies over another: a click meant for
// one would reach the other. Only the controls of which one shows at a time share
// their place.
TEST(FormLabels, DropDownListsShowOneLineAndNoControlLiesOverAnother) {
  struct Sharing {
    UINT form;
    int first, second;  // control ids
    const char* why;
  };
  const Sharing sharing[] = {
      {221, 57609, 57610, "the Outlook item's button or the meeting's: the event page shows one"},
      {1089, 57609, 57610, "the Outlook item's button or the meeting's: the event page shows one"},
      {1098, 1, 7, "OK or No: the message shows the buttons of its kind"},
      {295, 7, 1, "the warning's buttons are placed for the answers it asks"},
      {328, 7, 1, "the warning's buttons are placed for the answers it asks"},
      {364, 1049, 1388, "the members list, or the notice in its place"},
      {364, 1373, 1374, "the link that switches the presence on, or (on) the one that chooses the members"},
  };
  auto shares = [&](UINT form, int a, int b) {
    for (const Sharing& s : sharing)
      if (s.form == form && ((s.first == a && s.second == b) || (s.first == b && s.second == a))) return true;
    return false;
  };
  std::vector<std::string> faults;
  int combos = 0;
  ForEachForm([&](UINT id, HWND dialog) {
    struct Shown {
      HWND hwnd;
      int id;
      QRect rect;
    };
    std::vector<Shown> shown;
    for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      QWidget* w = kel::qtui::WidgetOf(c);
      if (!w || !(::GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) || w->width() <= 2 || w->height() <= 2) continue;
      const LONG style = ::GetWindowLongW(c, GWL_STYLE);
      if (ClassIs(c, u"ComboBox") || ClassIs(c, u"ComboBoxEx32")) {
        const bool simple = ClassIs(c, u"ComboBox") && (style & 3) == CBS_SIMPLE;
        ++combos;
        if (!simple && w->height() > 24)
          faults.push_back("dialog " + std::to_string(id) + " combo box " + std::to_string(::GetDlgCtrlID(c)) + " is " +
                           std::to_string(w->height()) + " pixels tall");
      }
      // A group box frames the controls inside it.
      if (ClassIs(c, u"Button") && (style & 0xF) == BS_GROUPBOX) continue;
      shown.push_back({c, ::GetDlgCtrlID(c), w->geometry()});
    }
    for (size_t a = 0; a < shown.size(); ++a)
      for (size_t b = a + 1; b < shown.size(); ++b)
        if (shown[a].rect.intersects(shown[b].rect) && !shares(id, shown[a].id, shown[b].id))
          faults.push_back("dialog " + std::to_string(id) + ": control " + std::to_string(shown[a].id) + " and control " +
                           std::to_string(shown[b].id) + " lie over each other");
  });
  EXPECT_GT(combos, 30) << "the forms' combo boxes were looked at";
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}

// Every push button, check box, radio button and combo box the keyboard reaches by Tab
// shows that it has it (its picture with the keyboard differs from its picture
// without). The buttons and lists looked the same either way: the style drew the mark
// only after its own Tab key, and the dialog manager moves the focus itself.
// The control the keyboard's mark belongs to: a push button, check box or radio
// button, or a combo box (the ComboBoxEx32 around one); null for other controls.
HWND Marked(HWND focus, HWND dialog) {
  for (HWND h = focus; h && h != dialog; h = ::GetParent(h)) {
    const std::u16string cls = ClassOf(h);
    if (cls == u"ComboBox" || cls == u"ComboBoxEx32") {
      HWND parent = ::GetParent(h);
      return parent && ClassOf(parent) == u"ComboBoxEx32" ? parent : h;
    }
    if (cls == u"Button") {
      // (A button of a pixel or two stands for a key only: Escape's Cancel.)
      RECT r{};
      ::GetWindowRect(h, &r);
      const LONG type = ::GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK;
      return type == BS_GROUPBOX || type == BS_OWNERDRAW || r.right - r.left <= 2 ? nullptr : h;
    }
  }
  return nullptr;
}

void Tab(HWND dialog) {
  MSG msg{::GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001, 0, {}};
  if (!::IsDialogMessageW(dialog, &msg)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  kel::test::PumpUi();
}

TEST(FormLabels, EveryButtonAndComboReachedByTabShowsTheKeyboard) {
  std::vector<std::string> unmarked;
  int looked = 0;
  ForEachForm([&](UINT id, HWND dialog) {
    // Each control's picture with the keyboard, then once the keyboard went on.
    std::map<HWND, QImage> withKeyboard;
    std::vector<HWND> order;
    for (int step = 0; step < 80 && ::GetFocus(); ++step) {
      HWND control = Marked(::GetFocus(), dialog);
      if (control && withKeyboard.count(control)) break;  // round once
      if (control) {
        withKeyboard[control] = kel::test::GrabWindow(control);
        order.push_back(control);
      }
      Tab(dialog);
      for (HWND before : order)
        if (before != Marked(::GetFocus(), dialog) && withKeyboard.count(before) && !withKeyboard[before].isNull()) {
          ++looked;
          if (kel::test::GrabWindow(before) == withKeyboard[before])
            unmarked.push_back("dialog " + std::to_string(id) + " control " + std::to_string(::GetDlgCtrlID(before)));
          withKeyboard[before] = QImage();  // looked at
        }
    }
    // Every list the user can use is reached (the category dialog's Colour and Shape
    // were passed over).
    for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      const std::u16string cls = ClassOf(c);
      if ((cls == u"ComboBox" || cls == u"ComboBoxEx32") && ::IsWindowVisible(c) && ::IsWindowEnabled(c) &&
          std::find(order.begin(), order.end(), c) == order.end())
        unmarked.push_back("dialog " + std::to_string(id) + " combo box " + std::to_string(::GetDlgCtrlID(c)) +
                           " is not reached by Tab");
    }
  }, true);
  EXPECT_GT(looked, 100) << "the forms' buttons and lists were looked at";
  std::string all;
  for (const std::string& u : unmarked) all += u + "\n";
  EXPECT_TRUE(unmarked.empty()) << unmarked.size() << " controls show no mark with the keyboard:\n" << all;
}

}  // namespace
