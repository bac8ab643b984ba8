// The terms of a word query: "-word" excluded, "+word" required, "*word" or "word*"
// a contains-search, anything else a normal term.
#pragma once

#include <string>
#include <vector>

namespace zendex {

enum TermKind : int {
  kTermExcluded = 0,
  kTermContains = 1,
  kTermNormal = 2,
  kTermRequired = 3,
};

struct QueryTerm {
  std::string text;   // without its prefix character; normalised in place later
  int kind = kTermNormal;
  int index = 0;      // 2 plain form, 1 sound-alike form, 3 sound-alike term searched again plain
  bool excluded = false;  // set by context extraction
};

// Splits the text at blanks and tabs into terms, in order.
std::vector<QueryTerm> ParseQuery(const std::string& text);
// Drops the stars at the end (unless the text is only stars), reduces every run of
// stars to one, and for a contains term drops the stars at the start. kind -1 is no
// kind (leading stars stay).
void TrimWildcards(std::string& text, int kind);

}  // namespace zendex
