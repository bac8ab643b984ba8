// Compound files: create one and add streams to it, open one and read its streams,
// read a whole stream as text. The error report is written this way, one stream per
// part of the report.
#pragma once

#include "platform/storage/Storage.h"
#include "platform/text/CString.h"

namespace CompoundFile {

// Creates a compound file (replacing an existing one) for writing with exclusive
// access. The file is complete only when the object is destroyed.
class CCompoundFileCreate {
 public:
  // On failure no storage is held and nothing is reported here.
  explicit CCompoundFileCreate(const CString& path);
  // Commits and releases the storage when one is held.
  ~CCompoundFileCreate();
  CCompoundFileCreate(const CCompoundFileCreate&) = delete;
  CCompoundFileCreate& operator=(const CCompoundFileCreate&) = delete;

  // True when the file was created and a storage is held.
  bool IsOpened() const { return static_cast<bool>(m_pStorage); }

  // A new stream of that name in the root storage, for writing with exclusive access
  // (an existing one of that name is replaced); an empty pointer when it cannot be
  // created. Throws _com_error(E_POINTER) when no storage is held.
  IStreamPtr CreateStream(const CString& name);

 private:
  IStoragePtr m_pStorage;
};

// Opens a compound file for reading with exclusive access.
class CCompoundFileRead {
 public:
  // On failure no storage is held.
  explicit CCompoundFileRead(const CString& path);
  CCompoundFileRead(const CCompoundFileRead&) = delete;
  CCompoundFileRead& operator=(const CCompoundFileRead&) = delete;

  // The named stream of the root storage, for reading with exclusive access; an empty
  // pointer when there is no such stream. Throws _com_error(E_POINTER) when no
  // storage is held.
  IStreamPtr OpenStream(const CString& name);

  // The whole stream as "ANSI" (Windows-1252) text, up to its first zero byte; empty
  // for an empty pointer or an empty stream. Releases the stream.
  static CString ReadTextFileStream(IStreamPtr stream);
  // The whole stream as UTF-16 text, up to its first zero character (a last odd byte
  // is the low half of one more character); empty for an empty stream. Throws
  // _com_error(E_POINTER) for an empty pointer. Releases the stream.
  static CString ReadUniTextStream(IStreamPtr stream);

 private:
  IStoragePtr m_pStorage;
};

}  // namespace CompoundFile
