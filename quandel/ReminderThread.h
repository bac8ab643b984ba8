// Reminders. The manager keeps the reminder dates of the events and open tasks of
// every theme (those due within the next seven days) and tells its frame when one
// falls due (1524: theme id, article id). Other threads change the table through a
// queue of requests: articles updated or deleted elsewhere (the call-channel server),
// themes synchronised (the frame), snoozes, dismissals and the dialog's close (the
// reminder dialog). The queue is kept in order until the thread takes it, so
// queueing is safe before the thread exists (the call server starts before it).
//
// Each request is handled on its own: one that fails drops only itself. The table is
// loaded again when the day changes, so a reminder more than seven days ahead at the
// start is held once it comes within the week.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "kelmirshare/foundation/Thread.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
class MArticleEx;
}  // namespace QelDataMan

// The reminder dates of all themes: theme id → article id → {date, shown}.
class CReminderTable {
 public:
  struct Entry {
    double date = 0;
    bool shown = false;
    bool operator==(const Entry&) const = default;
  };
  using Set = std::map<long, Entry>;

  // A valid date (after 1970-01-01, before 2038-01-01) is written (an existing entry
  // keeps its shown flag); any other drops the entry.
  void Store(long theme, long article, double date);
  void Drop(long theme, long article);
  void DropTheme(long theme);
  void Clear();
  void ClearShown();
  void ClearShown(long theme, long article);
  // The earliest date of an entry not yet shown.
  std::optional<double> Next() const;
  // Marks every entry not shown and not after now as shown and returns them in theme
  // and article order; themes lists each theme with such an entry once.
  std::vector<std::pair<long, long>> TakeDue(double now, std::vector<long>* themes);
  const std::map<long, Set>& Sets() const { return m_sets; }

  static bool IsValidDate(double date);

 private:
  std::map<long, Set> m_sets;
};

class ReminderThread : public MThreadBase {
 public:
  struct Request {
    enum Kind { Article, ArticleDate, DialogClosed, Remove, Theme };
    Kind kind;
    long theme = 0;
    long item = 0;
    double date = 0;
    bool operator==(const Request&) const = default;
  };

  struct Hooks {
    std::function<double()> now;                      // OLE date
    std::function<void(long theme, long article)> due;  // 1524 to the frame
    std::function<void()> beep;                       // once per theme with due entries
    DWORD articleDelayMs = 500;                       // before an updated article is read
    std::function<void(QelDataMan::MManagerEx&)> open;  // the thread's data manager (default: the user's)
  };

  // An article was changed (kind 1): read its reminder again (0: the theme).
  static void QueueArticleRequest(long theme, long item);
  // The reminder dialog set a new date (0: dismissed).
  static void QueueArticleDateRequest(long theme, long item, double date);
  // The reminder dialog closed: every entry may be reported again.
  static void QueueDialogClosed();
  // An article was deleted: drop its reminder (0: the theme).
  static void QueueRemoveRequest(long theme, long item);
  // A theme was synchronised: load its reminders again.
  static void QueueThemeRequest(long theme);
  // The requests queued so far, oldest first; the queue is empty afterwards.
  static std::vector<Request> TakeRequests();
  // The shown flag of one entry is cleared (the dialog snoozed it).
  static void ClearShown(long theme, long article);

  // The reminder of an article: events their own, tasks not completed theirs; false
  // for hidden articles and other types. A completed task answers true with the date
  // left as the caller set it.
  static bool GetArticleReminder(const QelDataMan::MArticleEx& article, double* date);
  // The two query documents: events, then open tasks, with a reminder from day 25570
  // to today + 7.
  static CString EventsQuery(double now);
  static CString TasksQuery(double now);
  // The wait before the next due check: none (INFINITE) without a next date, 0 for one
  // not after the check time, else the time to it rounded up plus 500 ms.
  static DWORD WaitMs(std::optional<double> next, double checkTime);

  ReminderThread();
  ~ReminderThread() override;

  static ReminderThread* Get();
  static void Create();
  static void Delete();

  void SetHooks(Hooks hooks);
  void Cancel() override;

  // Loads the reminders of one theme (-1: all) through the data manager.
  void Load(QelDataMan::MManagerEx& man, long theme);
  // Handles the queued requests, each on its own.
  void ProcessRequests(QelDataMan::MManagerEx& man);
  // Reports the due entries (posts and one beep per theme).
  void CheckDue();
  // Reloads everything when the day of the clock changed since the last load.
  void ReloadOnNewDay(QelDataMan::MManagerEx& man);
  CReminderTable Table() const;
  std::optional<double> Next() const;

 protected:
  DWORD Thread() override;

 private:
  void Handle(QelDataMan::MManagerEx& man, const Request& request);
  void StoreArticle(QelDataMan::MManagerEx& man, long theme, long article);

  mutable std::recursive_mutex m_lock;
  CReminderTable m_table;
  long m_loadedDay = 0;
  Hooks m_hooks;
};
