// Every dialog form of the resource library shown as the window layer shows it: each
// label, check box, radio button, push button and group box has room for its whole
// text in the forms' font (a word-wrapped label for all its lines).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QRegularExpression>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/qtui/Presenter.h"
#include "platform/win/Dialog.h"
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

TEST(FormLabels, EveryTextHasRoomInItsControl) {
  HMODULE res = ::LoadLibraryW(u"SarvineRes.dll");
  ASSERT_NE(res, nullptr);
  const auto* table = reinterpret_cast<const ResDialogTableHeader*>(::GetProcAddress(res, RES_DIALOG_TABLE_SYMBOL));
  ASSERT_NE(table, nullptr);
  ASSERT_GT(table->count, 0u);
  // Child forms (pages) are made inside a window of their own.
  HWND host = ::CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  std::vector<std::string> misfits;
  int controls = 0;
  for (uint32_t i = 0; i < table->count; ++i) {
    const ResDialogEntry& form = table->entries[i];
    const bool child = (form.style & WS_CHILD) != 0;
    HWND dialog = ::CreateDialogParamW(res, MAKEINTRESOURCEW(form.id), child ? host : nullptr, PlainForm, 0);
    if (!dialog) {
      misfits.push_back("dialog " + std::to_string(form.id) + " was not made");
      continue;
    }
    for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      QWidget* w = kel::qtui::WidgetOf(c);
      // A control of a pixel or two stands for a key only (Escape's Cancel).
      if (!w || w->width() <= 2 || w->height() <= 2) continue;
      ++controls;
      const std::u16string text = TextOfControl(c);
      const std::string why = Misfit(w, text);
      if (!why.empty())
        misfits.push_back("dialog " + std::to_string(form.id) + " control " + std::to_string(::GetDlgCtrlID(c)) + " \"" +
                          Shown(text).toStdString() + "\": " + why);
    }
    ::DestroyWindow(dialog);
  }
  ::DestroyWindow(host);
  ::FreeLibrary(res);
  EXPECT_GT(controls, 100) << "the forms' controls were looked at";
  std::string all;
  for (const std::string& m : misfits) all += m + "\n";
  EXPECT_TRUE(misfits.empty()) << misfits.size() << " texts without room:\n" << all;
}

}  // namespace
