/*
 * Cuts a query into terms at blanks and tabs, the first character setting each one's kind, and
 * separately tidies the stars of a term's text in place.
 */
#include "QueryTerms.h"

namespace zendex {

std::vector<QueryTerm> ParseQuery(const std::string& text) {
  std::vector<QueryTerm> terms;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Blanks at the end leave no further term.
    if (i == start) break;
    std::string token = text.substr(start, i - start);
    QueryTerm term;
    char first = token[0];
    if (first == '-' || first == '+' || first == '*') {
      // A sign alone, as in "a - b", makes no term.
      if (token.size() == 1) continue;
      term.kind = first == '-' ? kTermExcluded : first == '+' ? kTermRequired : kTermContains;
      term.text = token.substr(1);
    } else {
      term.kind = kTermNormal;
      term.text = token;
    }
    terms.push_back(std::move(term));
  }
  return terms;
}

void TrimWildcards(std::string& text, int kind) {
  // Text of stars alone skips this, so "***" ends as "*", not empty.
  if (text.find_first_not_of('*') != std::string::npos) {
    while (!text.empty() && text.back() == '*') text.pop_back();
  }
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '*' && !out.empty() && out.back() == '*') continue;
    out += c;
  }
  // Here "**ab" is already "*ab" and becomes "ab"; a lone "*" stays.
  if (kind == kTermContains) {
    size_t firstOther = out.find_first_not_of('*');
    if (firstOther != std::string::npos && firstOther > 0) out.erase(0, firstOther);
  }
  text.swap(out);
}

}  // namespace zendex
