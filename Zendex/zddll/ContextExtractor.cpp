/*
 * Reads a document once, word by word, and picks the passages that best show the query's hits.
 * Each word is matched as it is read, against a sorted copy of the terms whose order sets both
 * which term wins and how much a hit is worth. Extract keeps a short buffer of matched words, cuts
 * windows around the hits, scores them and joins the survivors in document order. Prepare runs
 * before any matching and does its work again only after SetTerms.
 */
#include "ContextExtractor.h"

#include <algorithm>
#include <deque>

#include "Normalize.h"
#include "WordReader.h"
#include "ZDCommon.h"

namespace zendex {
namespace {

// The pieces of the pattern between stars are found in order; each is searched from
// where the previous one was found.
bool PiecesInOrder(const std::string& form, const std::string& pattern) {
  size_t from = 0;
  size_t start = 0;
  while (true) {
    size_t star = pattern.find('*', start);
    // A star at either end, or two in a row, gives an empty piece; find places it at once, so it
    // asks for nothing. The pattern isn't tied to the start or end of the form.
    std::string piece = pattern.substr(start, star == std::string::npos ? std::string::npos : star - start);
    size_t at = form.find(piece, from);
    if (at == std::string::npos) return false;
    from = at;
    if (star == std::string::npos) return true;
    start = star + 1;
  }
}

struct ContextWord {
  std::string text;
  int term;  // index into the sorted terms, -1 no hit
};

struct Window {
  std::vector<ContextWord> words;
  int64_t score;
};

}  // namespace

void ContextExtractor::SetTerms(const std::vector<QueryTerm>& terms) {
  m_terms = terms;
  m_prepared = false;
}

// Extract resets both values when it starts, so this only ends an extraction already running. The
// deadline is set one millisecond back because the loop tests for strictly later.
void ContextExtractor::Cancel() {
  m_cancelled.store(true);
  m_deadline.store(SteadyMs() - 1);
}

void ContextExtractor::Prepare() {
  if (m_prepared) return;
  m_sorted = m_terms;
  for (QueryTerm& t : m_sorted) {
    const bool plainList = t.kind == kTermRequired || t.index == 2 || t.index == 3;
    const StopList& stops = plainList ? m_plainStops : m_soundStops;
    // Terms left out stay in the list, so they still count in the number of terms that Extract
    // divides by.
    t.excluded = t.kind == kTermExcluded || t.text.size() < 3 || stops.Contains(t.text);
  }
  // Match takes the first term that fits, so this order is the priority: usable terms, then the
  // higher kind, then the longer text. Equal terms keep the order of the query.
  std::stable_sort(m_sorted.begin(), m_sorted.end(), [](const QueryTerm& a, const QueryTerm& b) {
    if (a.excluded != b.excluded) return !a.excluded;
    if (a.kind != b.kind) return a.kind > b.kind;
    return a.text.size() > b.text.size();
  });
  m_prepared = true;
}

int ContextExtractor::Match(const std::string& word) {
  Prepare();
  if (word.size() < 3) return -1;
  std::string plain = word;
  NormalizeWord(plain, true);
  // The sound-alike form is made from the plain form, not from the word as read.
  std::string sound = plain;
  NormalizeWord(sound, false);
  // A form that is a stop word is emptied. The terms still in use have at least three characters,
  // so a plain search for one can't succeed in an empty form.
  if (!sound.empty() && m_soundStops.Contains(sound)) sound.clear();
  if (!plain.empty() && m_plainStops.Contains(plain)) plain.clear();
  if (plain.empty() && sound.empty()) return -1;
  for (size_t i = 0; i < m_sorted.size(); ++i) {
    const QueryTerm& t = m_sorted[i];
    if (t.excluded) continue;
    const std::string& form = t.index == 1 ? sound : plain;
    switch (t.kind) {
      case kTermRequired:
        if (plain.find(t.text) != std::string::npos) return static_cast<int>(i);
        break;
      case kTermNormal:
        if (form.find(t.text) != std::string::npos) return static_cast<int>(i);
        break;
      case kTermContains:
        // A pattern of stars alone has only empty pieces and would be found even in an emptied
        // form, hence the test.
        if (!form.empty() && PiecesInOrder(form, t.text)) return static_cast<int>(i);
        break;
      default:
        break;
    }
  }
  return -1;
}

std::string ContextExtractor::Extract(CharSourcePtr filter) {
  Prepare();
  if (m_sorted.empty() || !filter) return std::string();
  m_cancelled.store(false);
  m_deadline.store(SteadyMs() + m_budgetMs);

  WordReader reader(std::move(filter));
  // words[k] is the document's word number base + k; words before the current
  // window are let go
  std::deque<ContextWord> words;
  int64_t base = 0;
  bool atEnd = false;
  std::string w;
  // Reads on until word n is buffered or the text ends. Tags and empty words use up a batch
  // without adding to the buffer, so one batch may not be enough.
  auto have = [&](int64_t n) {
    while (n >= base + static_cast<int64_t>(words.size()) && !atEnd) {
      for (int read = 0; read < kReadBatch; ++read) {
        if (!reader.NextWord(w)) {
          atEnd = true;
          break;
        }
        if (w.empty() || IsMarkupTag(w)) continue;
        int term = Match(w);
        words.push_back(ContextWord{w, term});
      }
    }
    return n < base + static_cast<int64_t>(words.size());
  };
  // Valid only for a number not yet dropped and for which have() was true.
  auto at = [&](int64_t n) -> const ContextWord& { return words[static_cast<size_t>(n - base)]; };
  auto dropBefore = [&](int64_t n) {
    while (base < n && !words.empty()) {
      words.pop_front();
      ++base;
    }
  };

  const int64_t termCount = static_cast<int64_t>(m_sorted.size());
  std::vector<Window> kept;
  int64_t pos = 0;
  while (true) {
    int64_t hit = pos;
    while (have(hit) && at(hit).term < 0) {
      ++hit;
      if (hit - kWordsBefore > pos) dropBefore(hit - kWordsBefore);  // memory stays small
    }
    if (!have(hit)) break;
    // Up to eight words of lead-in, but none from before pos, so windows never share words. With
    // pos 0, a hit at word 20 starts the window at 12, a hit at word 5 at 0.
    const int64_t start = hit - pos <= kWordsBefore ? pos : hit - kWordsBefore;
    dropBefore(start);
    int64_t last = hit;
    // Each hit found restarts the look-ahead from itself. With hits at 20, 24, 29 and 36, last
    // moves to 24 and 29 and stops there, as 36 is seven away; end is 37, so word 36 is still
    // shown and scored as a hit.
    for (bool extended = true; extended;) {
      extended = false;
      for (int k = 1; k <= kLookAhead && have(last + k); ++k) {
        if (at(last + k).term >= 0) {
          last += k;
          extended = true;
          break;
        }
      }
    }
    const int64_t end = last + kWordsAfter + 1;  // one past the window
    Window window;
    int64_t sum = 0;
    int64_t hits = 0;
    for (int64_t n = start; n < end && have(n); ++n) {
      window.words.push_back(at(n));
      if (at(n).term >= 0) {
        // The first sorted term adds termCount, the last one 1.
        sum += termCount - at(n).term;
        ++hits;
      }
    }
    const int64_t count = static_cast<int64_t>(window.words.size());
    // Integer arithmetic, from 0 to 100: the average worth per word, scaled down again by the
    // share of hits. With 2 terms and 25 words holding 4 hits of the first term, sum is 8, 800 /
    // 50 gives 16, and 16 * 5 / 26 gives 3.
    window.score = ((sum * 100) / (termCount * count)) * (hits + 1) / (count + 1);
    kept.push_back(std::move(window));
    if (static_cast<int>(kept.size()) > kKeptWindows) {
      size_t lowest = 0;
      for (size_t i = 1; i < kept.size(); ++i)
        if (kept[i].score < kept[lowest].score) lowest = i;
      const int64_t removed = kept[lowest].score;
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(lowest));
      // The window dropped was the lowest, so all those left score at least 80 too, and reading
      // further is not worth it.
      if (removed >= 80) break;
    }
    // Looked at after a window has been stored, so an extraction cut short still returns what it
    // found.
    if (m_cancelled.load() || SteadyMs() > m_deadline.load()) break;
    pos = end;
    if (!have(pos)) break;
  }
  reader.Stop();

  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += "  ...  ";
    for (size_t k = 0; k < kept[i].words.size(); ++k) {
      if (k > 0) out += ' ';
      const ContextWord& cw = kept[i].words[k];
      if (cw.term >= 0)
        out += "#hit#" + cw.text + "#/hit#";
      else
        out += cw.text;
    }
  }
  return out;
}

std::string ContextExtractor::WordsOfMarkup(CharSourcePtr filter) {
  std::string out;
  if (!filter) return out;
  WordReader reader(std::move(filter));
  std::string w;
  while (reader.NextWord(w)) {
    if (w.empty() || IsMarkupTag(w)) continue;
    // Only words made wholly of digits are dropped; "2b" stays.
    if (w.find_first_not_of("0123456789") == std::string::npos) continue;
    out += w;
    out += ' ';
  }
  return out;
}

}  // namespace zendex
