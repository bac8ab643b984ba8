/*
 * Builds a popup of themes in two passes. Build(menu, false) appends what Entries(false) picks,
 * which with many themes is a short list ending in a more-themes item; Build(menu, true) later
 * fills the gaps of that same menu from Entries(true). Both passes get their item texts from
 * EntryOf, which uses the unread counts fetched once in the constructor, so one builder shows the
 * same counts in both.
 */
#include "client/ThemeMenuBuilder.h"

#include <algorithm>

#include "client/ClientLog.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "platform/win/Menu.h"

namespace {

// "id,count,id,count..." as pairs; a trailing odd number is dropped.
std::vector<std::pair<long, long>> ParseIDPairs(const CString& text) {
  // The loop below runs one step past the end and reads a comma there, which pushes the last
  // number. "7,3,9" gives 7, 3 and 9, and so the single pair (7, 3).
  std::vector<long> numbers;
  long value = 0;
  bool inNumber = false;
  for (int i = 0; i <= text.GetLength(); ++i) {
    const char16_t c = i < text.GetLength() ? text[i] : u',';
    if (c >= u'0' && c <= u'9') {
      value = value * 10 + (c - u'0');
      inNumber = true;
    } else if (c == u',') {
      if (inNumber) numbers.push_back(value);
      value = 0;
      inNumber = false;
    }
  }
  std::vector<std::pair<long, long>> pairs;
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) pairs.emplace_back(numbers[i], numbers[i + 1]);
  return pairs;
}

constexpr char16_t kRecentThemes[] =
    u"<KelmirFind><Version>1</Version><Themes><Top>14</Top><RecentUsed>1</RecentUsed></Themes></KelmirFind>";

}  // namespace

CThemeMenuBuilder::CThemeMenuBuilder(QelDataMan::MManagerEx& man, long shownTheme) : m_man(man), m_shown(shownTheme) {
  try {
    // A failure leaves m_counts empty: the themes are still listed, without counts.
    m_counts = ParseIDPairs(man.GetItemsCounter(-1, QelDataMan::qcdUnread));
  } catch (const mySTL::Error&) {
    LogCaughtError("theme menu: counting unread articles");
  }
}

CThemeMenuBuilder::Entry CThemeMenuBuilder::EntryOf(long id, const CString& name) const {
  Entry e{id, name, false};
  for (const auto& [theme, count] : m_counts) {
    if (theme != id || count <= 0) continue;
    CString text;
    text.Format(u" (%d)", static_cast<int>(count));
    e.text += text;
    e.counted = true;
  }
  const long shortcut = CKelmirOptions().GetThemeShortCut(id);
  // Shortcut 10 is shown as Ctrl-0 (10 % 10). The tab puts the key into the menu's right-hand
  // column.
  if (shortcut >= 1 && shortcut <= 10) {
    CString key;
    key.Format(u"\tCtrl-%d", static_cast<int>(shortcut % 10));
    e.text += key;
  }
  return e;
}

std::vector<CThemeMenuBuilder::Entry> CThemeMenuBuilder::Entries(bool full) const {
  std::vector<Entry> all, entries;
  size_t themes = 0;
  try {
    QelDataMan::MThemeEnumPtr e = m_man.GetThemes()->GetEnumerator();
    while (e->MoveNext()) {
      const QelDataMan::MThemeEx& t = *e->GetCurrent();
      ++themes;
      if (t.GetThemeID() != m_shown) all.push_back(EntryOf(t.GetThemeID(), t.GetName()));
    }
    // The number of themes includes the shown one, although it is not in the list.
    if (full || themes < kShortListFrom) return all;
    for (const Entry& e : all)
      if (e.counted) entries.push_back(e);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    auto listed = [&](long id) {
      return std::any_of(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    };
    int recentAdded = 0;
    QelDataMan::MThemeEnumPtr recent = m_man.FindXMLThemeRes(kRecentThemes);
    // Goes on until three themes are added and 13 entries are reached: 12 counted themes end at 15
    // entries, 2 counted ones at 13, unless the recent themes run out first.
    while ((recentAdded < 3 || entries.size() < kShortListFrom - 1) && recent->MoveNext()) {
      const QelDataMan::MThemeEx& t = *recent->GetCurrent();
      if (t.GetThemeID() == m_shown || listed(t.GetThemeID())) continue;
      entries.push_back(EntryOf(t.GetThemeID(), t.GetName()));
      ++recentAdded;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      const int byText = a.text.CompareNoCase(b.text);
      return byText != 0 ? byText < 0 : a.id < b.id;
    });
    entries.push_back(Entry{kMoreThemesItem, CString(u"..."), false});
  } catch (const mySTL::Error&) {
    LogCaughtError("theme menu: listing the themes");
  }
  return full || entries.empty() ? all : entries;
}

void CThemeMenuBuilder::Build(HMENU menu, bool full) const {
  // The id goes through UINT first, so the negative kMoreThemesItem is not sign-extended and
  // matches the UINT ids that DeleteMenu and GetMenuItemID work with.
  auto insert = [&](UINT position, const Entry& e) {
    ::InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, static_cast<UINT_PTR>(static_cast<UINT>(e.id)),
                  e.text.GetString());
    if (e.counted) ::SetMenuDefaultItem(menu, static_cast<UINT>(e.id), FALSE);
  };
  if (!full) {
    for (const Entry& e : Entries(false)) insert(static_cast<UINT>(::GetMenuItemCount(menu)), e);
    return;
  }
  ::DeleteMenu(menu, static_cast<UINT>(kMoreThemesItem), MF_BYCOMMAND);
  // With A, C in the menu and A, B, C in the database, A is met at 0, B goes in at 1, and C is
  // then met at 2.
  int last = -1;  // the position of the last theme met or inserted
  for (const Entry& e : Entries(true)) {
    int found = -1;
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i)
      if (::GetMenuItemID(menu, i) == static_cast<UINT>(e.id)) found = i;
    if (found >= 0) {
      last = found;
      continue;
    }
    insert(static_cast<UINT>(++last), e);
  }
}
