// The document list of an index: one document id per line, each ended by CR LF; a
// document's number is its line index. A removed document leaves a blank line that
// keeps its number. The lines are kept as the file holds them (mapped when it can
// be), with where each starts: a search opens the list of tens of thousands of
// documents without making a text of each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zendex {

class DocumentList {
 public:
  // Loads the file folder + name unless newList is set; a missing file is an empty
  // list. A file whose lines don't hold (a NUL byte, a CR or LF not paired as a line
  // end, a last line without its end) loads as an empty list that is Damaged.
  DocumentList(const std::string& folder, const std::string& name, bool newList = false);
  ~DocumentList();
  DocumentList(const DocumentList&) = delete;
  DocumentList& operator=(const DocumentList&) = delete;

  // The list of the file as loaded before, shared by the queries of this process,
  // while the file is the same one (device, inode, size and time of change): a
  // writer puts a new file in place, so a change by any process loads it afresh.
  // A missing file gives an empty list of its own.
  static std::shared_ptr<const DocumentList> Shared(const std::string& folder, const std::string& name);

  // The number of the document: the first line equal to the id, else a new line.
  uint32_t Add(const std::string& id, bool* appended = nullptr);
  bool Contains(const std::string& id);
  // Blanks every line equal to the id.
  void Remove(const std::string& id);
  // The line of a number; the empty text beyond the end.
  std::string_view Item(uint32_t n) const;
  bool IsBlank(uint32_t n) const { return n >= m_blank.size() || m_blank[n]; }
  // Per line, 1 when blank (Size() entries): IsBlank for a whole walk.
  const uint8_t* BlankTable() const { return m_blank.data(); }
  uint32_t Size() const { return static_cast<uint32_t>(m_blank.size()); }
  // Empties the list and marks it changed.
  void Clear();
  bool Changed() const { return m_changed; }
  bool Damaged() const { return m_damaged; }
  // Rewrites the file when changed (through a new file put in place); false when
  // the file could not be written, which leaves the list changed.
  bool Save();
  const std::string& Path() const { return m_path; }

 private:
  void Load();
  // Builds the id lookup on first need (a query only reads lines by number).
  void EnsureIndex();

  // The lines, each with its CR LF: those loaded (m_file, the file's bytes), then
  // those added (m_added). Line n runs from m_starts[n] to m_starts[n + 1] (less
  // its CR LF), counted through both.
  std::string_view m_file;
  std::shared_ptr<const void> m_fileOwner;  // the mapping or the text read
  std::string m_added;
  std::vector<uint32_t> m_starts{0};
  std::vector<uint8_t> m_blank;  // per line: 1 when blank (removed, or an empty id)
  std::unordered_map<std::string, uint32_t> m_first;  // id -> first line holding it
  bool m_indexed = false;
  std::string m_path;
  bool m_changed = false;
  bool m_damaged = false;
};

}  // namespace zendex
