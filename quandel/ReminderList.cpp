/*
 * Holds the rows of due reminders and writes the user's answers back. m_entries maps a key to the
 * data read from the article, m_rows gives the order, and RefreshItem and Remove keep the two in
 * step. Snooze and Dismiss go through SetReminder, which stores the date in the article before it
 * tells ReminderThread; the row is dropped only if that succeeded. Dates are day counts with the
 * time as the fraction.
 */
#include "quandel/ReminderList.h"

#include <algorithm>
#include <cmath>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "quandel/ReminderThread.h"

using namespace QelDataMan;

namespace {
constexpr long kPropReminder = 0x20009;
}

const CReminderList::Entry* CReminderList::Find(long key) const {
  auto it = m_entries.find(key);
  return it == m_entries.end() ? nullptr : &it->second;
}

// Scans the entries; 0 can stand for no match because the first key handed out is 1.
long CReminderList::KeyOf(long theme, long article) const {
  for (const auto& [key, entry] : m_entries)
    if (entry.theme == theme && entry.article == article) return key;
  return 0;
}

long CReminderList::RefreshItem(long theme, long article) {
  try {
    MArticleEx art(&m_man, article);
    if (art.ArtID != article) return 0;
    Entry entry{theme, article, art.GetTitleUser(), art.ArtText, art.GetType()};
    long key = KeyOf(theme, article);
    // An article already listed keeps its key and its place in m_rows; only the entry is replaced.
    if (key && std::find(m_rows.begin(), m_rows.end(), key) != m_rows.end()) {
      m_entries[key] = entry;
      return key;
    }
    if (key) m_entries.erase(key);
    key = ++m_lastKey;
    m_entries[key] = entry;
    m_rows.push_back(key);
    return key;
  } catch (const mySTL::Error&) {
    return 0;
  }
}

void CReminderList::Remove(long key) {
  m_entries.erase(key);
  m_rows.erase(std::remove(m_rows.begin(), m_rows.end(), key), m_rows.end());
}

void CReminderList::RemoveItem(long theme, long article) {
  if (const long key = KeyOf(theme, article)) Remove(key);
}

bool CReminderList::Recheck(long key, double now) {
  const Entry* entry = Find(key);
  if (!entry) return false;
  try {
    MArticleEx art(&m_man, entry->article);
    // Stays 0 for a completed task, which GetArticleReminder accepts without setting a date;
    // IsValidDate then fails and the entry is removed.
    double date = 0;
    if (art.ArtID == entry->article && ReminderThread::GetArticleReminder(art, &date) &&
        CReminderTable::IsValidDate(date) && date < now) {
      RefreshItem(entry->theme, entry->article);
      return true;
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("reminders: checking a reminder again");
  }
  Remove(key);
  return false;
}

void CReminderList::RecheckArticle(long theme, long article, double now) {
  if (const long key = KeyOf(theme, article)) Recheck(key, now);
}

void CReminderList::RecheckTheme(long theme, double now) {
  // Keys are collected first, since Recheck can erase from m_entries and so invalidate the
  // iterator of a loop over it.
  std::vector<long> keys;
  for (const auto& [key, entry] : m_entries)
    if (entry.theme == theme) keys.push_back(key);
  for (long key : keys) Recheck(key, now);
}

CString CReminderList::Cell(long key, int column, double now) const {
  const Entry* entry = Find(key);
  if (!entry) return CString();
  try {
    switch (column) {
      case 0:
        return entry->title;
      case 1: {
        MArticleEx art(&m_man, entry->article);
        if (entry->type == artTask) {
          const double due = CTask(&art).GetDueDate();
          if (!CReminderTable::IsValidDate(due)) return CString();
          // Whole days are compared, so a task due earlier today still shows its date. With now
          // 45010.3 and due 45007.8 the overdue text is built from 45010 - 45007 = 3 days.
          const double today = std::floor(now);
          if (std::floor(due) < today) {
            CString text = CDateTime(today - std::floor(due)).FormatDuration();
            return text + CStringResArray(2182)[6];
          }
          return CDateTime(due).FormatDate();
        }
        return CDateTime(QelDataMan::CEvent(&art).GetStartTime()).FormatWithoutSec();
      }
      case 2: {
        MThemeEx theme;
        if (m_man.GetThemes()->Read(entry->theme, theme)) return theme.GetTitle();
        return CString();
      }
      default:
        return CString();
    }
  } catch (const mySTL::Error&) {
    return CString();
  }
}

bool CReminderList::SetReminder(const Entry& entry, double date) {
  CWaitCursorScope wait;
  try {
    MArticleEx art(&m_man, entry.article);
    if (art.ArtID != entry.article) return true;  // gone: nothing left to remind of
    art.PutValue(kPropReminder, date);
    art.Update2(autNoAutoSharing);
    // Reached only after the update succeeded. The request changes the date in the table but keeps
    // the shown flag, so the flag is cleared separately; an entry still marked shown is passed
    // over when its new date comes.
    ReminderThread::QueueArticleDateRequest(entry.theme, entry.article, date);
    ReminderThread::ClearShown(entry.theme, entry.article);
    return true;
  } catch (const mySTL::Error&) {
    ShowCaughtError();
    return false;
  }
}

bool CReminderList::Snooze(long key, double minutes, double now) {
  const Entry* entry = Find(key);
  if (!entry) return true;
  // Minutes become a fraction of a day: 30 at 45000.5 gives 45000.5208. Remove comes last because
  // entry points into m_entries.
  if (!SetReminder(*entry, now + minutes / 1440.0)) return false;
  Remove(key);
  return true;
}

bool CReminderList::Dismiss(long key) {
  const Entry* entry = Find(key);
  if (!entry) return true;
  // 0 is outside the range of IsValidDate, so the thread drops its entry.
  if (!SetReminder(*entry, 0)) return false;
  Remove(key);
  return true;
}
