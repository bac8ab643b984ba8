// Hit contexts: reads a document again, word by word, matches every word against the
// terms of the last query and keeps the best few windows of consecutive words around
// the hits, marked "#hit#word#/hit#" and joined by an ellipsis.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "DocumentSource.h"
#include "QueryTerms.h"
#include "StopList.h"

namespace zendex {

class ContextExtractor {
 public:
  static constexpr int kBudgetMs = 5000;
  static constexpr int kWordsBefore = 8;   // words kept before the first hit of a window
  static constexpr int kLookAhead = 5;     // a hit this close extends the window
  static constexpr int kWordsAfter = 7;    // words kept after the last hit
  static constexpr int kKeptWindows = 3;
  static constexpr int kReadBatch = 40;

  ContextExtractor(const StopList& plainStops, const StopList& soundStops)
      : m_plainStops(plainStops), m_soundStops(soundStops) {}

  // New terms: the extractor prepares its sorted copy on the next extraction.
  void SetTerms(const std::vector<QueryTerm>& terms);
  // The context of the document the filter reads (Windows-1252 text); empty without
  // terms, without a filter or without hits.
  std::string Extract(CharSourcePtr filter);
  // The words of an XML or HTML text that a context is made from: tags, empty words
  // and numbers left out, each word followed by a blank.
  static std::string WordsOfMarkup(CharSourcePtr filter);
  // Ends the extraction in progress at its next check.
  void Cancel();
  // The index in the sorted terms of the term that a word of a document matches, or
  // -1 (prepares the terms first).
  int Match(const std::string& word);
  const std::vector<QueryTerm>& SortedTerms() {
    Prepare();
    return m_sorted;
  }
  void SetBudgetMs(int ms) { m_budgetMs = ms; }

 private:
  void Prepare();

  const StopList& m_plainStops;
  const StopList& m_soundStops;
  std::vector<QueryTerm> m_terms;
  std::vector<QueryTerm> m_sorted;
  bool m_prepared = false;
  int m_budgetMs = kBudgetMs;
  std::atomic<int64_t> m_deadline{0};
  std::atomic<bool> m_cancelled{false};
};

}  // namespace zendex
