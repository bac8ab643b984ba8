// The task manager's text log ("AutoGroom.log" in the user's data folder).
//
// A write appends and flushes, under the writer's lock. The file is opened on the first
// write of a day: a file last changed on an earlier day becomes "<path>.bak" (replacing
// an older one) and the new file starts with the line "//<path> created <date time>".
// Text is written as UTF-8. Errors of the file are swallowed: a missing log never
// stops the work.
#pragma once

#include <cstdio>

#include "kelmirshare/foundation/Sync.h"
#include "platform/text/CString.h"

class CLogFile {
 public:
  explicit CLogFile(const CString& path);
  ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  void Write(const CString& text);
  // printf-style, in the system's Format conventions (%s wide).
  void WriteF(const char16_t* format, ...);
  const CString& GetPath() const { return m_path; }

 private:
  bool Open();

  CString m_path;
  CCriticalSection m_lock;
  FILE* m_file = nullptr;
  long m_openDay = 0;  // the local day the file was opened on
};

// The process-wide "AutoGroom.log", made on first use.
CLogFile& AutoGroomLog();
