// The stop words of one normalisation form, read from "zdd_stop.cfg" in each
// configuration folder and kept in a hash table: indexing asks for every word it
// reads, and a lookup costs one hash and mostly one comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zendex {

class StopList {
 public:
  // plain: the plain form (index kind 2), else the sound-alike form.
  explicit StopList(bool plain = true) : m_plain(plain) {}

  // Reads the file of every folder in order; a missing or unreadable file is skipped.
  void Load(const std::vector<std::string>& folders, const std::string& fileName);
  // Reads stop words from the text of one file.
  void LoadText(std::string_view text);
  // Adds one stop word given in any case and with any accents.
  void AddStopWord(const std::string& token);
  // True when the normalised word is a stop word.
  bool Contains(std::string_view normalizedWord) const;
  bool Plain() const { return m_plain; }

 private:
  void Insert(std::string_view word);
  static uint32_t Hash(std::string_view word);
  std::string_view WordAt(uint32_t slot) const {
    const uint32_t entry = m_slots[slot] - 1;
    return std::string_view(m_text).substr(m_starts[entry], m_starts[entry + 1] - m_starts[entry]);
  }

  bool m_plain;
  // The words back to back; word i runs from m_starts[i] to m_starts[i + 1].
  std::string m_text;
  std::vector<uint32_t> m_starts{0};
  // Open addressing, a power of two in size (empty until the first word): 0 a free
  // slot, else the word's number + 1.
  std::vector<uint32_t> m_slots;
  size_t m_longest = 0;
};

}  // namespace zendex
