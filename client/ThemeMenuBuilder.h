// The theme list menu of the frame's themes button: the themes of the database but
// the one shown, each named with its count of unread articles (the item then the
// menu's default, shown bold) and the key that selects it. With 14 themes or more
// the first list is short (the counted themes, then recently used ones) and ends in
// the more-themes item, which completes the open menu with every other theme.
#pragma once

#include <vector>

#include "platform/text/CString.h"
#include "platform/win/Window.h"

namespace QelDataMan {
class MManagerEx;
}

class CThemeMenuBuilder {
 public:
  static constexpr long kMoreThemesItem = -100013;
  static constexpr size_t kShortListFrom = 14;
  struct Entry {
    long id;
    CString text;
    bool counted;
  };

  // shownTheme: the theme of the frame, never listed (-1: none).
  CThemeMenuBuilder(QelDataMan::MManagerEx& man, long shownTheme);

  // The entries of the menu as it is first shown (full false) or of every theme
  // (full true), in menu order. Data-manager errors end the list where it is.
  std::vector<Entry> Entries(bool full) const;
  // full false: fills the empty popup with the first list. full true: completes a
  // menu built before in place: the more-themes item goes, every missing theme is
  // inserted after the theme that precedes it in the database's order.
  void Build(HMENU menu, bool full) const;

 private:
  Entry EntryOf(long id, const CString& name) const;

  QelDataMan::MManagerEx& m_man;
  long m_shown;
  std::vector<std::pair<long, long>> m_counts;  // theme id, unread count
};
