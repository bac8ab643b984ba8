/*
 * Holds one change-notification handle, which a single object owns at a time: Open and TakeOver
 * first end the watch that is running, IsNotify polls and re-arms it, and Stop closes it.
 */
#include "kelmirshare/foundation/FilesHooking.h"

CFilesHooking::CFilesHooking(const CString& folder, bool watchSubtree, DWORD filter)
    : m_hChange(INVALID_HANDLE_VALUE) {
  if (!folder.IsEmpty()) Open(folder, watchSubtree, filter);
}

CFilesHooking::~CFilesHooking() { Stop(); }

// The handle must be invalid before TakeOver runs, because its Stop would otherwise close an
// uninitialised value.
CFilesHooking::CFilesHooking(CFilesHooking&& other) noexcept : m_hChange(INVALID_HANDLE_VALUE) { TakeOver(other); }

CFilesHooking& CFilesHooking::operator=(CFilesHooking& other) {
  if (&other != this) TakeOver(other);
  return *this;
}

CFilesHooking& CFilesHooking::operator=(CFilesHooking&& other) noexcept {
  if (&other != this) TakeOver(other);
  return *this;
}

// Must not be given the object itself: Stop would close the very handle to be taken. Both
// assignments check for that.
void CFilesHooking::TakeOver(CFilesHooking& other) {
  Stop();
  m_strFolder = other.m_strFolder;
  m_hChange = other.m_hChange;
  other.m_hChange = INVALID_HANDLE_VALUE;
}

bool CFilesHooking::Open(const CString& folder, bool watchSubtree, DWORD filter) {
  if (folder.IsEmpty()) return false;
  Stop();
  m_strFolder = folder;
  m_hChange = FindFirstChangeNotificationW(folder, watchSubtree, filter);
  return IsRun();
}

bool CFilesHooking::IsNotify() {
  if (!IsRun() || WaitForSingleObject(m_hChange, 0) != WAIT_OBJECT_0) return false;
  FindNext();
  return true;
}

void CFilesHooking::FindNext() {
  if (IsRun()) FindNextChangeNotification(m_hChange);
}

void CFilesHooking::Stop() {
  if (IsRun()) {
    FindCloseChangeNotification(m_hChange);
    m_hChange = INVALID_HANDLE_VALUE;
  }
}
