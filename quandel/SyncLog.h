// The manager's sync log: every sync the task threads run reports here. Each message
// goes to "Synchronize.log"; the log keeps the record of the sync in progress (theme,
// sent and received bytes, progress, status text, the messages of this sync) and the
// errors since the manager started, and tells the one window watching it (the sync
// window) of progress and new errors. The watcher's answer to progress is how the
// user stops a running sync. A sync's begin and end reach the frame (1529), which
// turns the tray.
//
// Called from the task threads; the watcher is called without the log's lock held.
// Taking the watcher away waits for the calls to it that are under way, so a window
// that goes may free itself once it is no longer the watcher.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/text/CString.h"
#include "quandel/tasks/LogFile.h"

struct CSyncProgress {
  long sent = 0;      // bytes, sum of the sent-bytes notices (5)
  long received = 0;  // bytes, sum of the received-bytes notices (9)
  long value = 0;     // the last notice's value (a percentage for 6)
  CString status;     // the last progress text (12)
  CString theme;      // the text of the last theme start (13)
  long code = 14;     // the last notice's code
  bool running = false;
  CString log;        // this sync's messages, lines ended by CR LF
};

struct CSyncErrorEntry {
  long theme = 0;
  long code = 0;
  CString main;      // the text before "#Exten#", or all of it
  CString extended;  // the text after the marker
  double time = 0;   // local OLE date
};

class ISyncLogObserver {
 public:
  virtual ~ISyncLogObserver() = default;
  // An entry was appended; its index.
  virtual void OnNewError(size_t index) = 0;
  // The record changed; false asks the running sync to stop.
  virtual bool OnProgress(const CSyncProgress& progress) = 0;
};

class CSyncLog {
 public:
  // Codes of the sync engine's notices.
  enum : long { kText = 0, kSentBytes = 5, kSentPercent = 6, kReceivedBytes = 9, kProgressText = 12,
                kThemeStart = 13, kThemeEnd = 14, kWarning = 15, kSessionKey = 16 };
  static constexpr UINT kMsgSyncProgress = 1529;

  explicit CSyncLog(const CString& path);
  virtual ~CSyncLog() = default;

  virtual void OnMessage(long code, const CString& text);
  // One notice of the sync engine; false: the user asked to stop.
  virtual bool OnSyncInfo(long code, long themeId, long value, const CString& text);
  // what 0: a sync begins, 1: it ended.
  virtual long OnSyncBeginEnd(long what, long themeId);
  virtual void OnSyncError(long code, const CString& text, long themeId);

  // Makes the observer the watcher (null: none). Returns once no thread is inside a
  // call to the previous watcher; never call it from inside the watcher's calls.
  void SetObserver(ISyncLogObserver* observer);
  // No watcher any more when this one is it (a window that goes).
  void RemoveObserver(ISyncLogObserver* observer);
  CSyncProgress Progress() const;
  std::vector<CSyncErrorEntry> Errors() const;
  const CString& GetPath() const { return m_file.GetPath(); }

  // The codes written to the file only, and not kept as errors.
  static bool IsQuiet(long code) { return code == 10502 || code == 10503 || code == 12005; }

 private:
  bool TellProgress();
  // The watcher for one call, counted while the call runs (null: none).
  ISyncLogObserver* EnterObserver();
  void LeaveObserver();
  CLogFile m_file;
  mutable std::mutex m_lock;
  std::condition_variable m_idle;
  int m_calling = 0;  // calls to the watcher under way
  long m_running = 0;
  ISyncLogObserver* m_observer = nullptr;
  CSyncProgress m_progress;
  std::vector<CSyncErrorEntry> m_errors;
  long m_theme = 0;  // the theme of the sync begun last
};

// The process's sync log, made on first use ("Synchronize.log" in the user's data folder).
CSyncLog& GetSyncTraceLog();
