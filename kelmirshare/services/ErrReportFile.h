// Error-report files: a compound file with one stream per item (texts as UTF-16LE,
// files byte for byte) and a description stream "QelDescr" written last, an XML text
// in Windows-1252 whose root is the name given at construction. Inside the root, in
// the order of the calls, description levels and one element per item named as its
// stream, holding one "Type" element ("UnicodeText", "File", "FileUni", "BmpJpg",
// "Binary").
//
// Names from callers become both a compound-file name and an XML element name, so
// they are checked: an item or level name must be 1 to 31 characters, begin with a
// letter or '_', and hold only letters, digits, '_', '-' and '.'; "QelDescr" is kept
// for the description. An item with a refused name, or whose source file cannot be
// opened, is neither written nor described. A level is closed only when it is the
// innermost open one; levels left open are closed when the file is finished.
// Failures are not reported: a file that cannot be created makes every operation do
// nothing (IsOpened false).
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/foundation/CompoundFile.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "platform/text/CString.h"

namespace QelCompoundFile {

// True when the text can be an item or level name of a report file.
bool IsValidItemName(const char16_t* name);

class CQelCompoundFileCreate {
 public:
  CQelCompoundFileCreate(const char16_t* path, const CString& rootName);
  // Finishes the file: closes the open levels and the root, writes "QelDescr" and
  // commits the storage. A moved-from object finishes nothing.
  ~CQelCompoundFileCreate();
  // One owner finishes the file: the object moves, it is never copied.
  CQelCompoundFileCreate(CQelCompoundFileCreate&&) noexcept;
  CQelCompoundFileCreate& operator=(CQelCompoundFileCreate&&) noexcept;
  CQelCompoundFileCreate(const CQelCompoundFileCreate&) = delete;
  CQelCompoundFileCreate& operator=(const CQelCompoundFileCreate&) = delete;

  bool IsOpened() const;

  void OpenDesrcLevel(const char16_t* name);
  void CloseDesrcLevel(const char16_t* name);

  void AddText(const char16_t* streamName, const CString& text);
  void AddFile(const char16_t* streamName, const char16_t* filePath);
  void AddFileUni(const char16_t* streamName, const char16_t* filePath);
  void AddJpgFile(const char16_t* streamName, const char16_t* filePath);
  void AddBinaryFile(const char16_t* streamName, const char16_t* filePath);

 private:
  struct State;
  void AddFileImpl(const char16_t* streamName, const char16_t* filePath, const char16_t* type);
  void Describe(const char16_t* streamName, const char16_t* type);
  void Finish();

  std::unique_ptr<State> m_state;
};

class CQelErrorReportFileCreate {
 public:
  // The file "<name made a valid file name>.QelErrReport" in the user's own folder.
  explicit CQelErrorReportFileCreate(const CString& name);

  const CString& GetFileName() const { return m_fileName; }
  bool IsOpened() const { return m_file.IsOpened(); }
  void OpenDesrcLevel(const char16_t* name) { m_file.OpenDesrcLevel(name); }
  void CloseDesrcLevel(const char16_t* name) { m_file.CloseDesrcLevel(name); }
  void AddText(const char16_t* streamName, const CString& text) { m_file.AddText(streamName, text); }
  void AddFile(const char16_t* streamName, const char16_t* path) { m_file.AddFile(streamName, path); }
  void AddFileUni(const char16_t* streamName, const char16_t* path) { m_file.AddFileUni(streamName, path); }
  void AddJpgFile(const char16_t* streamName, const char16_t* path) { m_file.AddJpgFile(streamName, path); }
  void AddBinaryFile(const char16_t* streamName, const char16_t* path) { m_file.AddBinaryFile(streamName, path); }

  // The report file's path for an account: its name made a valid file name, in the
  // user's data folder.
  static CString MakeReportPath(const CString& name);

 private:

  CString m_fileName;
  CQelCompoundFileCreate m_file;
};

}  // namespace QelCompoundFile
