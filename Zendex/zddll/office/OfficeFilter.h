// Text of Word 97-2003 documents, Excel BIFF workbooks and PowerPoint 97-2003
// presentations, the three Office formats kept in a compound file.
//
// Each reader opens the compound file, reads the summary information (title, subject,
// author, keywords, comments and the other text properties) and the structures of
// its main stream, and then hands out the document as 8-bit characters
// (Windows-1252) in the search library's intermediate markup: first the text
// properties, then the document text. "<par/>" ends a paragraph, "<break/>" a line
// (or a table cell); the document's own '<', '>' and '&' always come as "&lt;",
// "&gt;" and "&amp;"; the character 0 ends the document and is never part of it.
//
// Documents come from outside: every size and offset read from a file is checked
// against the length of its stream, every loop is bounded by the bytes it consumes,
// and a damaged structure ends the text instead of failing the process. No call
// throws.
//
// The document filters of the search library wrap these readers: a filter's Open
// calls Open with the document's path, its NextChar calls NextChar, its Close calls
// Close. One reader is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zendex::office {

class CompoundFile;

// The 8-bit string properties of a document's summary information, in the order of
// the property set, converted to Windows-1252.
struct SummaryInfo {
  // Property ids of the summary information set.
  enum : uint32_t { kTitle = 2, kSubject = 3, kAuthor = 4, kKeywords = 5, kComments = 6 };
  struct Property {
    uint32_t id = 0;
    std::string text;
  };
  std::vector<Property> properties;

  // The text of the first property with that id; empty when there is none.
  std::string Get(uint32_t id) const;
  std::string Title() const { return Get(kTitle); }
  std::string Subject() const { return Get(kSubject); }
  std::string Author() const { return Get(kAuthor); }
  std::string Keywords() const { return Get(kKeywords); }
  std::string Comments() const { return Get(kComments); }
  // Every property preceded by a space, then a final space (empty when there are
  // none): the text a reader delivers before the document.
  std::string Text() const;
};

// Reads the "\x05SummaryInformation" stream of a compound file. Missing or damaged
// property sets give no properties.
SummaryInfo ReadSummaryInfo(const CompoundFile& file);
// The same, from the bytes of such a stream.
SummaryInfo ParseSummaryInfo(const std::vector<uint8_t>& stream);

// The base of the three readers.
class OfficeFilter {
 public:
  OfficeFilter();
  OfficeFilter(const OfficeFilter&) = delete;
  OfficeFilter& operator=(const OfficeFilter&) = delete;
  virtual ~OfficeFilter();

  // Opens the compound file at path (UTF-8) or a copy of a compound file in memory
  // and reads the document's structures. False when the file is not a compound file,
  // lacks the document's stream, or (PowerPoint) lacks the structures that locate
  // its text. A reader already open is closed first.
  bool Open(const std::string& path);
  bool OpenMemory(const void* data, size_t size);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }

  // The next character of the document, 0 at its end (and after it, and when not
  // open).
  unsigned char NextChar();
  // Reads up to n characters; returns how many (0 at the end).
  size_t Read(char* buffer, size_t n);

  // The summary information read by Open (empty before).
  const SummaryInfo& Summary() const { return m_summary; }
  // "WORD", "EXCEL" or "PPT".
  virtual const char* GetName() const = 0;

 protected:
  // Reads the structures of the document from the open file; false when the
  // document cannot be read at all.
  virtual bool OpenDocument(const CompoundFile& file) = 0;
  // Forgets the structures of the document.
  virtual void CloseDocument() = 0;
  // Produces more characters with Emit/EmitText; false at the end of the document.
  virtual bool Produce() = 0;

  // Appends characters as they are (markup).
  void Emit(const char* chars);
  void Emit(char c) { m_pending.push_back(c); }
  // Appends one document character as the markup carries it: '<', '>' and '&' as
  // entities; 0 is dropped.
  void EmitText(unsigned char c);
  // Appends text of the document with EmitText.
  void EmitText(const std::string& text);

 private:
  bool OpenFile(std::unique_ptr<CompoundFile> file);

  std::unique_ptr<CompoundFile> m_file;
  SummaryInfo m_summary;
  std::string m_pending;
  size_t m_pendingPos = 0;
  bool m_ended = false;
};

// Word 97-2003 documents (stream "WordDocument", and "1Table" or "0Table").
class WordFilter : public OfficeFilter {
 public:
  WordFilter();
  ~WordFilter() override;
  const char* GetName() const override { return "WORD"; }

 protected:
  bool OpenDocument(const CompoundFile& file) override;
  void CloseDocument() override;
  bool Produce() override;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Excel BIFF5 to BIFF8 workbooks (stream "Workbook", else "Book"). The whole
// workbook is read by Open; its texts are kept until Close.
class ExcelFilter : public OfficeFilter {
 public:
  ExcelFilter();
  ~ExcelFilter() override;
  const char* GetName() const override { return "EXCEL"; }

 protected:
  bool OpenDocument(const CompoundFile& file) override;
  void CloseDocument() override;
  bool Produce() override;

 private:
  std::vector<std::string> m_chunks;
  size_t m_next = 0;
};

// PowerPoint 97-2003 presentations (streams "PowerPoint Document" and "Current
// User").
class PptFilter : public OfficeFilter {
 public:
  PptFilter();
  ~PptFilter() override;
  const char* GetName() const override { return "PPT"; }

 protected:
  bool OpenDocument(const CompoundFile& file) override;
  void CloseDocument() override;
  bool Produce() override;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// A new reader for a document type of the search library: 3 Word, 4 Excel,
// 5 PowerPoint; null for any other type.
std::unique_ptr<OfficeFilter> CreateOfficeFilter(int docType);

}  // namespace zendex::office
