// What the reminder dialog lists: one entry per due reminder (theme, article, title,
// text, type) under a key that is never reused, in row order; the cells of its three
// columns; and what the user does with a row: snooze (the reminder moves to now plus
// the distance), dismiss (the reminder is cleared), each written to the article and
// reported to the reminders thread. A re-check keeps an entry only while its article
// still has a reminder that is due.
#pragma once

#include <map>
#include <vector>

#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
}

class CReminderList {
 public:
  struct Entry {
    long theme = 0;
    long article = 0;
    CString title;
    CString text;
    long type = 0;
  };

  explicit CReminderList(QelDataMan::MManagerEx& man) : m_man(man) {}

  // Reads the article: rewrites its entry, or appends one with a new key. The key,
  // 0 when the article could not be read.
  long RefreshItem(long theme, long article);
  // The article was deleted elsewhere.
  void RemoveItem(long theme, long article);
  // Re-checks the article's entry, or every entry of the theme.
  void RecheckArticle(long theme, long article, double now);
  void RecheckTheme(long theme, double now);

  // The row's text of a column: 0 the title, 1 the task's due date (overdue: the
  // elapsed days and " overdue") or the event's start, 2 the theme's title.
  CString Cell(long key, int column, double now) const;

  // Snooze: the reminder becomes now plus the minutes; dismiss: it is cleared. The
  // row goes in both cases once the change is stored (or the article is gone); a
  // change the database refused is shown and the row stays. False when it was refused
  // (a key with no row is nothing to refuse: true).
  bool Snooze(long key, double minutes, double now);
  bool Dismiss(long key);

  const std::vector<long>& Keys() const { return m_rows; }
  const Entry* Find(long key) const;
  long KeyOf(long theme, long article) const;
  bool IsEmpty() const { return m_rows.empty(); }

 private:
  void Remove(long key);
  bool Recheck(long key, double now);
  // Writes the date (0: none) as the article's reminder and tells the thread; false
  // when the change could not be stored (the error was shown).
  bool SetReminder(const Entry& entry, double date);

  QelDataMan::MManagerEx& m_man;
  std::map<long, Entry> m_entries;
  std::vector<long> m_rows;
  long m_lastKey = 0;
};
