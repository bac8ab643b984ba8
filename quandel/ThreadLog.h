// The line logs of the manager's presence and sync-need threads ("InstThread.log",
// "SyncNeedThread.log" in the "My Kelmir" folder): the first write of each process
// deletes the file; every write opens it for appending and closes it again. Flag 1
// writes the date and time and two tabs first, then the text and a tab; flag 2 ends
// the line. The file is readable by the user only.
#pragma once

#include <mutex>
#include <string>

#include "platform/text/CString.h"

class CThreadLineLog {
 public:
  static constexpr int kStamp = 1;
  static constexpr int kEndLine = 2;

  explicit CThreadLineLog(const char16_t* fileName);
  void Write(const CString& text, int flags = 0);
  // The file's path (POSIX).
  std::string Path() const;

 private:
  CString m_name;
  std::mutex m_mutex;
  bool m_started = false;
};
