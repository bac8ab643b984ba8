// The stop words of one normalisation form, read from "zdd_stop.cfg" in each
// configuration folder and kept as a tree of characters (one node per character,
// with a link to the next alternative and one to the next character).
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
  struct Node {
    char ch;
    bool wordEnd;
    int32_t alternative;  // -1 none
    int32_t next;         // -1 none
  };
  void Insert(std::string_view word);

  bool m_plain;
  std::vector<Node> m_nodes;  // node 0 is the first node once a word was inserted
};

}  // namespace zendex
