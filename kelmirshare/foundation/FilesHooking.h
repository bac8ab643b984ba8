// A watch on a folder for changes (see platform/fswatch/FolderWatch.h for what each
// filter bit reports). The watch is a waitable handle; IsNotify polls it.
#pragma once

#include "platform/fswatch/FolderWatch.h"
#include "platform/text/CString.h"

class CFilesHooking {
 public:
  // With a non-empty folder the watch starts at once.
  explicit CFilesHooking(const CString& folder = CString(), bool watchSubtree = false,
                         DWORD filter = FILE_NOTIFY_CHANGE_LAST_WRITE);
  virtual ~CFilesHooking();
  CFilesHooking(const CFilesHooking&) = delete;
  CFilesHooking(CFilesHooking&& other) noexcept;
  // Takes over the other object's folder and watch; the other no longer watches.
  CFilesHooking& operator=(CFilesHooking& other);
  CFilesHooking& operator=(CFilesHooking&& other) noexcept;

  // Starts watching the folder (ending an earlier watch); false for an empty folder
  // or when the watch cannot start.
  bool Open(const CString& folder, bool watchSubtree = false, DWORD filter = FILE_NOTIFY_CHANGE_LAST_WRITE);
  bool IsRun() const { return m_hChange != INVALID_HANDLE_VALUE; }
  // True when a change was signalled since the last re-arm; re-arms at once. Never
  // waits; false when not watching.
  bool IsNotify();
  void FindNext();
  void Stop();

  // The watch handle (INVALID_HANDLE_VALUE when not watching), to wait on it.
  operator HANDLE() const { return m_hChange; }  // NOLINT(google-explicit-constructor)

 private:
  void TakeOver(CFilesHooking& other);

  CString m_strFolder;
  HANDLE m_hChange;
};
