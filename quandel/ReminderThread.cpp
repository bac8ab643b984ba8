/*
 * Runs the loop that reports reminders as they fall due. The static Queue functions append
 * requests to one shared queue; Thread waits on it until a request, the next date or midnight,
 * then reloads on a new day, applies the requests to m_table and lets CheckDue report what is due
 * through m_hooks. A reported entry is marked shown and stays silent until the flag is cleared or
 * the entry is loaded anew. Queue::m guards the queue and m_lock the table, which other threads
 * reach through ClearShown, Table and Next.
 */
#include "quandel/ReminderThread.h"

#include <cmath>
#include <condition_variable>
#include <memory>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "platform/ui/MessageBox.h"
#include "quandel/ManagerFrame.h"
#include "quandel/WorkerHolder.h"

using namespace QelDataMan;

namespace {

constexpr UINT kMsgReminderDue = 1524;

// The queue other threads fill; the thread waits on it.
struct Queue {
  std::mutex m;
  std::condition_variable wake;
  std::vector<ReminderThread::Request> items;
  bool signalled = false;
};

Queue& Requests() {
  static Queue q;
  return q;
}

// The flag is set under the same lock as the item, so a request that arrives while the thread is
// busy is not missed: its next wait returns at once.
void Append(const ReminderThread::Request& request) {
  Queue& q = Requests();
  {
    std::lock_guard<std::mutex> lock(q.m);
    q.items.push_back(request);
    q.signalled = true;
  }
  q.wake.notify_all();
}


long DayOf(double date) { return static_cast<long>(std::floor(date)); }

}  // namespace

// ---- the table.

bool CReminderTable::IsValidDate(double date) { return date > 25569.0 && date < 50406.0; }

void CReminderTable::Store(long theme, long article, double date) {
  Set& set = m_sets[theme];
  // Zero, the value for a dismissed, completed or missing item, lands here and deletes the entry.
  if (!IsValidDate(date)) {
    set.erase(article);
    return;
  }
  set[article].date = date;
}

void CReminderTable::Drop(long theme, long article) {
  auto it = m_sets.find(theme);
  if (it != m_sets.end()) it->second.erase(article);
}

void CReminderTable::DropTheme(long theme) { m_sets.erase(theme); }
void CReminderTable::Clear() { m_sets.clear(); }

void CReminderTable::ClearShown() {
  for (auto& [theme, set] : m_sets)
    for (auto& [article, entry] : set) entry.shown = false;
}

// Looks up with find, since operator[] would add an entry with date 0 that Next and TakeDue treat
// as due.
void CReminderTable::ClearShown(long theme, long article) {
  auto it = m_sets.find(theme);
  if (it == m_sets.end()) return;
  auto entry = it->second.find(article);
  if (entry != it->second.end()) entry->second.shown = false;
}

std::optional<double> CReminderTable::Next() const {
  std::optional<double> next;
  for (const auto& [theme, set] : m_sets)
    for (const auto& [article, entry] : set)
      if (!entry.shown && (!next || entry.date < *next)) next = entry.date;
  return next;
}

std::vector<std::pair<long, long>> CReminderTable::TakeDue(double now, std::vector<long>* themes) {
  std::vector<std::pair<long, long>> due;
  for (auto& [theme, set] : m_sets) {
    bool any = false;
    for (auto& [article, entry] : set) {
      if (entry.shown || entry.date > now) continue;
      // Without this mark the entry would stay the earliest in Next, WaitMs would return 0 and the
      // loop would report it again and again.
      entry.shown = true;
      due.emplace_back(theme, article);
      any = true;
    }
    if (any && themes) themes->push_back(theme);
  }
  return due;
}

// ---- the queue.

void ReminderThread::QueueArticleRequest(long theme, long item) { Append({Request::Article, theme, item}); }
void ReminderThread::QueueArticleDateRequest(long theme, long item, double date) {
  Append({Request::ArticleDate, theme, item, date});
}
void ReminderThread::QueueDialogClosed() { Append({Request::DialogClosed}); }
void ReminderThread::QueueRemoveRequest(long theme, long item) { Append({Request::Remove, theme, item}); }
void ReminderThread::QueueThemeRequest(long theme) { Append({Request::Theme, theme}); }

std::vector<ReminderThread::Request> ReminderThread::TakeRequests() {
  Queue& q = Requests();
  std::lock_guard<std::mutex> lock(q.m);
  std::vector<Request> out;
  out.swap(q.items);
  q.signalled = false;
  return out;
}

void ReminderThread::ClearShown(long theme, long article) {
  if (ReminderThread* thread = Get()) {
    std::lock_guard<std::recursive_mutex> lock(thread->m_lock);
    thread->m_table.ClearShown(theme, article);
  }
}

// ---- reminders of articles.

bool ReminderThread::GetArticleReminder(const MArticleEx& article, double* date) {
  if (article.GetHidden() != 0) return false;
  auto* art = const_cast<MArticleEx*>(&article);
  if (article.GetType() == artEvent) {
    *date = QelDataMan::CEvent(art).GetReminder();
    return true;
  }
  if (article.GetType() == artTask) {
    CTask task(art);
    if (task.GetStatus() != tskCompleted) *date = task.GetReminder();
    return true;
  }
  return false;
}

namespace {

CString ReminderQuery(double now, const char16_t* type, const std::vector<const char16_t*>& states,
                      const char16_t* element) {
  CXMLQueryBuild query(u"Articles");
  query.WriteElement(u"Type", type);
  for (const char16_t* state : states) query.WriteElement(u"TaskState", state);
  query.OpenTag(element);
  query.OpenTag(u"DateRange");
  // The range starts far back so that overdue reminders are loaded as well. Its end is a whole
  // day: at 45000.6 it is 45007.
  query.WriteElement(u"From", CDateTimeISO(25570.0).FormatISO().GetString());
  query.WriteElement(u"Till", CDateTimeISO(std::floor(now) + 7).FormatISO().GetString());
  query.CloseTag(u"DateRange");
  query.CloseTag(element);
  return query;
}

}  // namespace

CString ReminderThread::EventsQuery(double now) { return ReminderQuery(now, u"Event", {}, u"EventReminder"); }

CString ReminderThread::TasksQuery(double now) {
  return ReminderQuery(now, u"Task", {u"NotStarted", u"InProgress", u"Waiting", u"Deferred"}, u"TaskReminder");
}

DWORD ReminderThread::WaitMs(std::optional<double> next, double checkTime) {
  if (!next) return INFINITE;
  // Rounded up to whole milliseconds; a date's own rounding (about 1 µs) is ignored.
  const double ms = std::ceil((*next - checkTime) * 86400000.0 - 0.01);
  if (ms <= 0) return 0;
  // The extra 500 ms puts the check past the date, so TakeDue finds it reached. A date one minute
  // ahead gives 60000 + 500 = 60500.
  return static_cast<DWORD>(ms) + 500;
}

// ---- the thread.

ReminderThread* ReminderThread::Get() { return CWorkerHolder<ReminderThread>::Get(); }
void ReminderThread::Create() { CWorkerHolder<ReminderThread>::Create(); }
void ReminderThread::Delete() { CWorkerHolder<ReminderThread>::Delete(); }

ReminderThread::ReminderThread() {
  m_hooks.now = [] { return static_cast<double>(CDateTime()); };
  m_hooks.due = [](long theme, long article) {
    if (HWND frame = GetFrameWnd())
      ::PostMessageW(frame, kMsgReminderDue, static_cast<WPARAM>(theme), static_cast<LPARAM>(article));
  };
  m_hooks.beep = [] { kel::ui::GetMessageBoxService().Beep(MB_ICONWARNING); };
}

ReminderThread::~ReminderThread() { Stop(); }

// Replaces every hook, defaults included. now, due and beep are called without a test, so they
// must be set; only open may be empty. No lock is taken here, so call this before the thread runs.
void ReminderThread::SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

// The base is cancelled first so that the woken thread finds IsCanceled true. The flag must be set
// as well, because a notify alone leaves the wait's condition false and the thread would go back
// to sleep.
void ReminderThread::Cancel() {
  MThreadBase::Cancel();
  Queue& q = Requests();
  {
    std::lock_guard<std::mutex> lock(q.m);
    q.signalled = true;
  }
  q.wake.notify_all();
}

CReminderTable ReminderThread::Table() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_table;
}

std::optional<double> ReminderThread::Next() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_table.Next();
}

// Emptying the table or the theme first also discards the shown flags, so entries still due are
// reported again after a load. A cancel in the middle leaves the table partly filled. m_lock is
// recursive because Handle and ReloadOnNewDay call this with it already held.
void ReminderThread::Load(MManagerEx& man, long theme) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const double now = m_hooks.now();
  if (theme == -1) {
    m_table.Clear();
    m_loadedDay = DayOf(now);
  } else {
    m_table.DropTheme(theme);
  }
  for (const CString& query : {EventsQuery(now), TasksQuery(now)}) {
    MArticleEnumPtr found = man.FindXMLThemesArtRes(theme, query);
    while (found->MoveNext()) {
      if (IsCanceled()) return;
      const MArticleEx* article = found->GetCurrent();
      double date = 0;
      if (GetArticleReminder(*article, &date) && CReminderTable::IsValidDate(date))
        m_table.Store(theme == -1 ? article->ArtTheme : theme, article->ArtID, date);
    }
  }
}

void ReminderThread::StoreArticle(MManagerEx& man, long theme, long article) {
  // Remains 0 when the article is gone, hidden, completed or of another type, and Store then
  // removes the entry.
  double date = 0;
  MArticleEx art(&man, article);
  if (art.ArtID == article) GetArticleReminder(art, &date);
  m_table.Store(theme, article, date);
}

// Expects the caller to hold m_lock, since it writes m_table directly. For Article and Remove an
// item below 1 means the whole theme.
void ReminderThread::Handle(MManagerEx& man, const Request& request) {
  switch (request.kind) {
    case Request::Article:
      if (request.item <= 0) {
        Load(man, request.theme);
      } else {
        ::Sleep(m_hooks.articleDelayMs);
        StoreArticle(man, request.theme, request.item);
      }
      break;
    case Request::ArticleDate:
      m_table.Store(request.theme, request.item, request.date);
      break;
    case Request::DialogClosed:
      m_table.ClearShown();
      break;
    case Request::Remove:
      if (request.item >= 1) {
        m_table.Drop(request.theme, request.item);
      } else {
        MThemeEx theme;
        if (man.GetThemes()->Read(request.theme, theme))
          Load(man, request.theme);
        else
          m_table.DropTheme(request.theme);
      }
      break;
    case Request::Theme:
      Load(man, request.theme);
      break;
  }
}

void ReminderThread::ProcessRequests(MManagerEx& man) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Each request on its own: one that fails takes none of the others with it.
  for (const Request& request : TakeRequests()) {
    try {
      Handle(man, request);
    } catch (const mySTL::Error&) {
      LogCaughtError("reminders: handling a request");
    }
  }
}

void ReminderThread::CheckDue() {
  std::vector<std::pair<long, long>> due;
  std::vector<long> themes;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    due = m_table.TakeDue(m_hooks.now(), &themes);
  }
  // due and themes follow the same theme order, so one index serves both: (3,10), (3,12), (5,7)
  // give two posts, a beep, one post, a beep. The hooks run outside m_lock, so they do not hold up
  // other threads that need the table.
  size_t next = 0;
  for (long theme : themes) {
    for (; next < due.size() && due[next].first == theme; ++next) m_hooks.due(due[next].first, due[next].second);
    m_hooks.beep();
  }
}

void ReminderThread::ReloadOnNewDay(MManagerEx& man) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Tests for a different day, not a later one, so a clock set back also reloads.
  if (DayOf(m_hooks.now()) != m_loadedDay) Load(man, -1);
}

DWORD ReminderThread::Thread() {
  SetThreadPriority(THREAD_PRIORITY_IDLE);
  CCoInitialize com;
  Queue& q = Requests();
  auto wait = [&](DWORD ms) {
    std::unique_lock<std::mutex> lock(q.m);
    if (ms == INFINITE)
      q.wake.wait(lock, [&] { return q.signalled; });
    else
      q.wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return q.signalled; });
    q.signalled = false;
  };
  MManagerEx man;
  try {
    if (m_hooks.open) m_hooks.open(man);
    // Delays the first load by up to 30 seconds; Cancel or a request ends the wait early.
    wait(30000);
    if (!IsCanceled()) Load(man, -1);
    while (!IsCanceled()) {
      const double checkTime = m_hooks.now();
      // A wait never runs past the next midnight: the week ahead is loaded anew then.
      DWORD ms = WaitMs(Next(), checkTime);
      const DWORD toMidnight = WaitMs(std::floor(checkTime) + 1.0, checkTime);
      // Without a next date ms is INFINITE, the largest DWORD, so midnight wins. At 18:00 that is
      // 21600000 + 500 ms.
      if (toMidnight < ms) ms = toMidnight;
      wait(ms);
      if (IsCanceled()) break;
      ReloadOnNewDay(man);
      // Requests come after the reload, so they apply to the fresh table, and before CheckDue, so
      // that a date just snoozed or dismissed is replaced before due entries are taken.
      ProcessRequests(man);
      CheckDue();
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("reminders: their run");
  }
  // Has its own try block so that an error which ended the loop still leads to the logout.
  try {
    man.Logout(4);
  } catch (const mySTL::Error&) {
    LogCaughtError("reminders: closing the data manager");
  }
  return 0;
}
