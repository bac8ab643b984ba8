// The task base: every piece of work the task manager starts runs as a task object on
// a thread of its own, at idle priority, with its own light front end to the data
// manager logged into the task's theme (made on first use).
//
// A task holds its schedule entry (a shared record) and a copy of the entry's values
// taken when it was made; it reads the entry's changing fields only through the
// manager, under the schedule's lock.
#pragma once

#include <atomic>
#include <memory>

#include "kelmirshare/foundation/Thread.h"
#include "kelmirshare/services/ManLight.h"
#include "quandel/tasks/TaskSchedule.h"

class CTasksManager;
class ITaskHost;

// The string of a task's error report line in the communication log.
constexpr int kErrorReport = 1012;

// The tasks' light front end: a file-error front end whose lines go through the task
// log ("AutoGroom.log", with its daily rotation and its encoding), so the task
// manager's lines and the front end's never mix two writers in one file.
class CAutoGroomManLight : public CVyxManLightFileError {
 public:
  explicit CAutoGroomManLight(long themeId);
  using CVyxManLightFileError::CommErrorLog;
  void CommErrorLog(const char16_t* text) const override;
};

class AutoGroomTask : public MThreadBase {
 public:
  AutoGroomTask(CTasksManager& manager, TaskEntryPtr entry);
  // Clears the entry's running flag.
  ~AutoGroomTask() override;

  // The thread body (TaskThreadProc): start line and notice, Run, logout, end notice
  // and end line; then tells the manager it has ended.
  DWORD Thread() override;
  // The work: an article (item id above 0) or the whole theme; all errors caught and
  // logged with the task's display name.
  virtual void Run();
  virtual bool ProcessArticle(QelDataMan::MArticleEx& article) { return false; }
  virtual void ProcessTheme() {}
  virtual bool IsThemeEnabled(QelDataMan::MThemeEx& theme) { return true; }

  long Type() const { return m_at.type; }
  long ThemeId() const { return m_at.themeId; }
  long ItemId() const { return m_at.itemId; }
  long Priority() const { return m_at.priority; }
  long Extra() const { return m_at.extra; }
  bool IsOneShot() const { return m_at.IsOneShot(); }
  const TaskEntryPtr& Entry() const { return m_entry; }
  // The thread body has returned (the manager then ends the task).
  bool HasEnded() const { return m_ended.load(std::memory_order_acquire); }
  // Line N of string 35002 for type N.
  static CString DisplayName(long type);
  CString DisplayName() const { return DisplayName(Type()); }

  // Sleeps 500 - 50 x priority ms in steps of 50 ms (priorities below 10), ending early
  // when cancelled.
  void PauseBetweenItems();
  // The task's front end, logged into the entry's theme on first use.
  CVyxManLight& Light();
  bool HasLight() const { return m_light != nullptr; }
  ITaskHost& Host();
  CTasksManager& Manager() { return m_manager; }

 protected:
  void Log(const CString& text);
  void LogF(const char16_t* format, ...);
  // Reports an error of the work through the front end (1012): display name, "\n",
  // text.
  void ReportError(const CString& text);

  CTasksManager& m_manager;

 private:
  TaskEntryPtr m_entry;
  TaskEntry m_at;
  std::atomic<bool> m_ended{false};
  std::unique_ptr<CAutoGroomManLight> m_light;
};

// The task kind of an entry's type, or null when the type has none.
AutoGroomTask* CreateTaskByType(CTasksManager& manager, const TaskEntryPtr& entry);
