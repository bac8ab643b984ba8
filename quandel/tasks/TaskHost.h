// What the task manager and its tasks reach outside themselves: the themes and their
// settings, the frame and the client windows. The manager program uses the data
// manager and the windows (DataManTaskHost); tests put a recording host in its place.
#pragma once

#include <vector>

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

class ITaskHost {
 public:
  struct Theme {
    long id = 0;
    CString title;
    long noDefaultTasks = 0;  // theme setting 27
  };
  virtual ~ITaskHost() = default;

  // Every theme of the data manager; errors are reported into the log and give what
  // was read.
  virtual std::vector<Theme> GetThemes() = 0;
  virtual bool GetTheme(long themeId, Theme& theme) = 0;
  // Theme setting 19: the automatic sync interval in minutes (0 on an error).
  virtual long GetAutoSyncTimeOut(long themeId) = 0;

  // The frame (posted) and the shared main window (sent).
  virtual void PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void SendToMain(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void PostToMain(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // The refresh hint for a theme after a sync (action 5, entity type 9).
  virtual void SendThemeRefreshHint(long themeId) = 0;
  // Posts 2364 to the client window that shows the theme, when there is one; the
  // item id is 0 for the whole theme and for business tickets.
  virtual void NotifyClient(long themeId, long taskType, long itemId) = 0;
  // Opens the theme in a client, starting one when needed.
  virtual void ShowThemeWindow(long themeId) = 0;
  // The manager's working state and the network.
  virtual bool IsWorkingOnline() = 0;
  virtual bool IsOnline() = 0;
  // A theme published on a server (bit 0 of its flags); local themes are not synced.
  virtual bool IsThemePublished(long themeId) = 0;

  // The sync log of the manager: a sync begins (0) or ends (1) for a theme (-1: not
  // known yet), a message, a notification (false: stop the sync), an error.
  virtual void SyncLogBeginEnd(int end, long themeId) = 0;
  virtual void SyncLogMessage(long code, const CString& text) = 0;
  virtual bool SyncLogInfo(long code, long value, const CString& text) = 0;
  virtual void SyncLogError(long code, const CString& text, long themeId) = 0;
};

// The manager program's host: the data manager through a light front end writing its
// errors into "AutoGroom.log", the frame and the client windows.
class DataManTaskHost : public ITaskHost {
 public:
  std::vector<Theme> GetThemes() override;
  bool GetTheme(long themeId, Theme& theme) override;
  long GetAutoSyncTimeOut(long themeId) override;
  void PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SendToMain(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostToMain(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SendThemeRefreshHint(long themeId) override;
  void NotifyClient(long themeId, long taskType, long itemId) override;
  void ShowThemeWindow(long themeId) override;
  bool IsWorkingOnline() override;
  bool IsOnline() override;
  bool IsThemePublished(long themeId) override;
  void SyncLogBeginEnd(int end, long themeId) override;
  void SyncLogMessage(long code, const CString& text) override;
  bool SyncLogInfo(long code, long value, const CString& text) override;
  void SyncLogError(long code, const CString& text, long themeId) override;
};
