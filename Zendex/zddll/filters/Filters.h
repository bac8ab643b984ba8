// Document filters. A filter turns one document (a file, or a text handed over in
// memory) into a stream of 8-bit characters (Windows-1252) in the intermediate
// markup that the word reader cuts into words:
//   - the character 0 ends the document and is never part of the text;
//   - the only tags are "<par/>", "<break/>", "<description>", "</description>",
//     "<keywords>" and "</keywords>";
//   - the document's own '<', '>' and '&' always arrive as "&lt;", "&gt;", "&amp;",
//     so a '<' in the stream always starts one of the six tags.
// A filter is created by Filters::GetFilter (or OpenFilter), opened once, read with
// GetChar until it returns 0 and then deleted. It is used by one thread at a time.
//
// File paths are UTF-8 (the Linux file names); texts handed to the string filters
// are 8-bit Windows-1252.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Zendex/zddll/DocType.h"

// Extension (without its dot) -> document type, loaded from "zdd_type.cfg". Keys are
// kept as written; lookups use the lower-cased extension, so only lower-case entries
// are ever found.
class DocTypeMap {
 public:
  void Set(const std::string& extension, DOCTYPE type) { m_map[extension] = type; }
  // The type for an extension, DOCTYPE_NONE when absent.
  DOCTYPE Lookup(const std::string& extension) const;
  // The type for the extension of a file name (lower-cased), DOCTYPE_NONE when absent.
  DOCTYPE LookupFileName(std::string_view fileName) const;
  bool Empty() const { return m_map.empty(); }
  size_t Size() const { return m_map.size(); }

 private:
  std::map<std::string, DOCTYPE> m_map;
};

// The extension of a path: the text after the last '.' of its last component, with
// 'A'-'Z' lower-cased; empty when there is none.
std::string FileExtension(std::string_view path);

// A byte source that a filter reads.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual bool Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // One byte into b; false at the end.
  virtual bool GetByte(unsigned char& b) = 0;
  // Pushes one byte back (one at most).
  virtual void UngetByte(unsigned char b) = 0;
  virtual bool SeekSet(int64_t offset) = 0;
  // Moves to n bytes before the end.
  virtual bool SeekFromEnd(int64_t n) = 0;
  virtual bool SeekCur(int64_t distance) { return false; }
  virtual int64_t Tell() = 0;
};

// Reads a file in binary mode.
class FileInputStream : public InputStream {
 public:
  ~FileInputStream() override;
  bool Open(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override { return m_file != nullptr; }
  bool GetByte(unsigned char& b) override;
  void UngetByte(unsigned char b) override;
  bool SeekSet(int64_t offset) override;
  bool SeekFromEnd(int64_t n) override;
  bool SeekCur(int64_t distance) override;
  int64_t Tell() override;
  // Reads up to n bytes; returns how many were read.
  size_t Read(void* buffer, size_t n);
  int64_t Size();

 private:
  FILE* m_file = nullptr;
};

// The base of every filter.
class DocFilter {
 public:
  DocFilter() = default;
  DocFilter(const DocFilter&) = delete;
  DocFilter& operator=(const DocFilter&) = delete;
  virtual ~DocFilter();

  // Opens the document: a file path, or the text itself for the string filters. The
  // base creates the byte source with CreateStream and opens it on the path. Never
  // throws: a failure returns false and leaves the filter without a source.
  virtual bool Open(const std::string& pathOrText);
  virtual void Close();
  // The next character (0 at the end of the document; 0 again after that).
  virtual unsigned char GetChar();
  // Stores one character to be returned next; false (keeping the first) when one is
  // already stored.
  virtual bool UngetChar(unsigned char c);
  // Up to max characters into the buffer, as GetChar gives them one by one; fewer
  // only at the end of the document.
  size_t Read(char* buffer, size_t max);
  // "DUMMY", "TEXT", "HTML", "RTF", "MP3", "MHT", "ZIP", ...
  virtual const char* GetName() const = 0;

  // The type map of the factory that made the filter (null when none was set); the
  // MHT and ZIP filters choose the filters of attachments and entries by it.
  void SetTypeMap(const DocTypeMap* map) { m_typeMap = map; }
  const DocTypeMap* TypeMap() const { return m_typeMap; }

 protected:
  virtual unsigned char NextChar() = 0;
  // Read's work after a stored character: up to max characters from NextChar. A
  // filter may deliver the same characters faster.
  virtual size_t ReadChars(char* buffer, size_t max);
  virtual std::unique_ptr<InputStream> CreateStream();
  virtual void DestroyStream();
  // One byte of the document; false at the end.
  virtual bool RawByte(unsigned char& b);
  // Filters that read from memory or from inner filters have no byte source.
  virtual bool ReadsFromMemory() const { return false; }

  // The queue of characters still to deliver when one input character became several
  // output characters; emptied before any new input is read.
  void Queue(std::string_view chars) { m_pending.append(chars); }
  // Queues c as the markup delivers a document character ('<', '>', '&' as entities).
  void QueueEscaped(unsigned char c);
  bool TakePending(unsigned char& c) { return HasPending() && TakeQueued(c); }
  bool HasPending() const { return m_pendingPos < m_pending.size(); }

  std::unique_ptr<InputStream> m_stream;

 private:
  bool TakeQueued(unsigned char& c);

  unsigned char m_pushedBack = 0;
  bool m_hasPushedBack = false;
  const DocTypeMap* m_typeMap = nullptr;
  std::string m_pending;
  size_t m_pendingPos = 0;
};

// The filter of class Base reading a text handed to Open (Windows-1252) instead of a
// file. Open always succeeds.
template <class Base>
class StringFilter : public Base {
 public:
  bool Open(const std::string& text) override {
    m_text = text;
    m_pos = 0;
    return true;
  }

 protected:
  bool RawByte(unsigned char& b) override {
    if (m_pos >= m_text.size()) return false;
    b = static_cast<unsigned char>(m_text[m_pos++]);
    return true;
  }
  bool ReadsFromMemory() const override { return true; }
  const std::string& Text() const { return m_text; }
  size_t& Position() { return m_pos; }

 private:
  std::string m_text;
  size_t m_pos = 0;
};

// The filter of documents without text: opens the file and yields nothing.
class NullFilter : public DocFilter {
 public:
  const char* GetName() const override { return "DUMMY"; }

 protected:
  unsigned char NextChar() override { return 0; }
};

// A temporary file of our own ("zdf" and six characters, in the user's private temp
// folder), deleted when released. While it exists its creator holds an flock on it,
// so that a file without one is known to be left by a process that ended.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { Remove(); }
  // Creates a new empty file with a unique name in the temp folder, open for writing.
  bool Create();
  bool Write(const void* data, size_t n);
  // Closes the file for writing (keeps it on disk); false when a write failed.
  bool Finish();
  void Remove();
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  FILE* m_file = nullptr;
  int m_lockFd = -1;  // holds the flock until the file is removed
  bool m_failed = false;
};

// Removes the temporary files of this library that no live process holds (no flock)
// and that have not changed for a minute (a file is locked right after it is made).
// Runs once a process, when the first filter set is made.
void RemoveStaleTempFiles();

// A filter opened on a temporary file; releasing it deletes the filter, then the file.
class TempFileFilter {
 public:
  TempFileFilter(std::unique_ptr<TempFile> file, std::unique_ptr<DocFilter> filter)
      : m_file(std::move(file)), m_filter(std::move(filter)) {}
  ~TempFileFilter() {
    m_filter.reset();
    m_file.reset();
  }
  unsigned char GetChar() { return m_filter ? m_filter->GetChar() : 0; }

 private:
  std::unique_ptr<TempFile> m_file;
  std::unique_ptr<DocFilter> m_filter;
};

namespace Filters {
// A new, unopened filter for the type (the caller owns it). Types without a filter
// in this build (the Office and PDF types for now) give null, with a log line.
std::unique_ptr<DocFilter> GetFilter(int type);
// The type of a file by its first 256 bytes: "{\rtf" RTF, "%PDF" PDF, "ID3" MP3,
// otherwise DOCTYPE_UNKNOWN.
DOCTYPE GetTypeFromFileContents(const std::string& path);
}  // namespace Filters

// Reads "zdd_type.cfg" of a folder into the map (a later entry for an extension
// replaces an earlier one); a missing file leaves the map as it was.
void LoadDocTypeConfig(const std::string& folder, DocTypeMap& map);
// The path of a file in a folder given with or without its trailing separator ('/'
// or '\').
std::string PathInFolder(const std::string& folder, const std::string& name);
// The type of a file by its extension, else by its contents.
DOCTYPE GetDocType(const std::string& path, const DocTypeMap& map);
// Creates, configures and opens the filter of the type on the path (or text); when
// that fails (or the type has no filter in this build), the filter of the type that
// the file's contents give. Null when neither opens.
std::unique_ptr<DocFilter> OpenFilter(int type, const std::string& pathOrText, const DocTypeMap* map);
// OpenFilter with the type from GetDocType.
std::unique_ptr<DocFilter> OpenFilterForFile(const std::string& path, const DocTypeMap& map);

// The Windows-1252 byte of a Unicode code point; '?' when it has none (and for 0).
// Code points up to 255 give the byte of the same value.
int AnsiFromCodePoint(uint32_t code);

// Reads a filter to its end and returns what it delivered (tests and tools).
std::string ReadAllChars(DocFilter& filter, size_t limit = SIZE_MAX);
