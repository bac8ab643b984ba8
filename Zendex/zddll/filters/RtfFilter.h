// Rich text (RTF): delivers the text of the body, with paragraph and line marks;
// font, colour and style tables, document information, pictures and the groups
// marked as optional destinations ("\*") are skipped.
#pragma once

#include <vector>

#include "Zendex/zddll/filters/Filters.h"

class RtfFilter : public DocFilter {
 public:
  const char* GetName() const override { return "RTF"; }

 protected:
  unsigned char NextChar() override;

 private:
  bool Byte(unsigned char& b);
  void Unget(unsigned char b) {
    m_unget = b;
    m_hasUnget = true;
  }
  void OpenGroup();
  void CloseGroup();
  // Reads the control word or symbol after a backslash and acts on it.
  void Control();
  void Deliver(int c);
  void SkipGroup() {
    if (m_skipDepth < 0) m_skipDepth = m_depth;
  }

  int m_depth = 0;
  int m_skipDepth = -1;           // skipping while the depth is at least this
  bool m_delivered = false;       // any text character delivered yet
  static constexpr size_t kMaxSavedGroups = 4096;
  std::vector<int> m_ucStack;     // characters after \uN to skip, per group
  long m_unsavedGroups = 0;
  int m_uc = 1;
  int m_fallback = 0;             // characters still to skip after \uN
  unsigned char m_unget = 0;
  bool m_hasUnget = false;
};
