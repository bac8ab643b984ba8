// An open file that readers of whole files share: the descriptor, opened for reading
// and sequential access, closed with the object. The document record reads a file
// handed to it this way instead of opening the file itself.
#pragma once

#include "platform/text/CString.h"

class MFileStream {
 public:
  MFileStream() = default;
  ~MFileStream() { Close(); }
  MFileStream(const MFileStream&) = delete;
  MFileStream& operator=(const MFileStream&) = delete;

  // Opens the file for reading (others may read and write it meanwhile). With
  // lockWhole a shared lock over the whole file is held until Close; a lock that
  // cannot be had does not stop the reading. False when the file does not open.
  bool OpenRead(const CString& path, bool lockWhole = false);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  int GetHandle() const { return m_fd; }
  const CString& GetPath() const { return m_path; }

 private:
  int m_fd = -1;
  CString m_path;
};
