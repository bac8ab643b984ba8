/*
 * Turns a word into its search form by table lookup, one byte at a time. The public functions all
 * end in NormalizeBytes, which cuts the input to kMaxNormalizeInput bytes and then takes one of
 * two paths. The plain path copies what plainKept holds for each byte; the sound path folds
 * through the sound table first and then lets ReduceWordBroader shorten the folded text. The
 * tables are built at first use and only read afterwards. A word with nothing to keep gives an
 * empty form.
 */
#include "Normalize.h"

#include <array>
#include <cstring>

namespace zendex {
namespace {

constexpr unsigned char kDropped = ' ';

// Sound class of a lower-case letter.
constexpr char SoundClass(char c) {
  switch (c) {
    case 'b': case 'p': return 'p';
    case 'c': case 'g': case 'k': case 'q': case 'x': return 'g';
    case 'd': case 't': return 't';
    case 'i': case 'j': case 'y': return 'i';
    case 's': case 'z': return 's';
    case 'u': case 'v': case 'w': return 'u';
    default: return c;  // a e f h l m n o r
  }
}

// Index these by unsigned char: a plain char above 0x7F can be negative and would reach outside
// the arrays.
struct FoldTables {
  std::array<unsigned char, 256> plain{};
  std::array<unsigned char, 256> sound{};
  // what the plain form keeps of each byte: a letter, a digit or the star; 0 dropped
  std::array<char, 256> plainKept{};
};

FoldTables MakeTables() {
  FoldTables t;
  auto both = [&t](int from, int to, unsigned char v) {
    for (int b = from; b <= to; ++b) t.plain[b] = t.sound[b] = v;
  };
  auto same = [&t](int from, int to) {
    for (int b = from; b <= to; ++b) t.plain[b] = t.sound[b] = static_cast<unsigned char>(b);
  };
  auto letter = [&t](int from, int to, char plainLetter, char soundLetter) {
    for (int b = from; b <= to; ++b) {
      t.plain[b] = static_cast<unsigned char>(plainLetter);
      t.sound[b] = static_cast<unsigned char>(soundLetter);
    }
  };
  // Has to run first, since the later calls overwrite single entries of this default.
  both(0x00, 0xFF, kDropped);  // everything not named below is dropped
  // These symbols outlast the folding but not ReduceWordBroader, and of them only the star gets
  // into plainKept. In the sound form they still part equal letters: "l$l" gives "ll", while "l-l"
  // loses its hyphen before the reduction and gives "l".
  for (int b : {'$', '%', '&', '*', '_'}) same(b, b);
  same('0', '9');
  same(0xA2, 0xA5);
  same(0xA7, 0xAA);
  same(0xAE, 0xAE);
  same(0xB0, 0xB6);
  same(0xB9, 0xBA);
  same(0xBC, 0xBE);
  same(0xD7, 0xD7);
  same(0xF7, 0xF7);
  for (char c = 'a'; c <= 'z'; ++c) {
    letter(c, c, c, SoundClass(c));
    letter(c - 'a' + 'A', c - 'a' + 'A', c, SoundClass(c));
  }
  // SoundClass is not applied to the accented letters, so each sound letter here is written out
  // and must agree with it: 'c' goes with 'g', 'd' with 't', 'y' with 'i'.
  letter(0xC0, 0xC6, 'a', 'a');
  letter(0xE0, 0xE6, 'a', 'a');
  letter(0xC7, 0xC7, 'c', 'g');
  letter(0xE7, 0xE7, 'c', 'g');
  letter(0xC8, 0xCB, 'e', 'e');
  letter(0xE8, 0xEB, 'e', 'e');
  letter(0xCC, 0xCF, 'i', 'i');
  letter(0xEC, 0xEF, 'i', 'i');
  letter(0xD0, 0xD0, 'd', 't');
  letter(0xF0, 0xF0, 'd', 't');
  letter(0xD1, 0xD1, 'n', 'n');
  letter(0xF1, 0xF1, 'n', 'n');
  letter(0xD2, 0xD6, 'o', 'o');
  letter(0xD8, 0xD8, 'o', 'o');
  letter(0xF2, 0xF6, 'o', 'o');
  letter(0xF8, 0xF8, 'o', 'o');
  letter(0xD9, 0xDC, 'u', 'u');
  letter(0xF9, 0xFC, 'u', 'u');
  letter(0xDD, 0xDD, 'y', 'i');
  letter(0xFD, 0xFD, 'y', 'i');
  letter(0xFF, 0xFF, 'y', 'i');
  letter(0xDE, 0xDE, 'p', 'p');
  letter(0xFE, 0xFE, 'p', 'p');
  letter(0xDF, 0xDF, 's', 's');
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(t.plain[b]);
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*';
    t.plainKept[b] = kept ? c : '\0';
  }
  return t;
}

const FoldTables& Tables() {
  static const FoldTables tables = MakeTables();
  return tables;
}

inline bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
inline bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Reduces a word folded into sound classes: doubled letters, silent letters and the
// common endings go. in and out may not overlap; returns the length written.
int ReduceWordBroader(const char* in, int n, char* out) {
  int w = 0;
  constexpr char kEnd = '\0';  // the end of the word: equals no character of the word
  for (int i = 0; i < n;) {
    char c = in[i];
    char next = i + 1 < n ? in[i + 1] : kEnd;
    char after = i + 2 < n ? in[i + 2] : kEnd;
    // Neighbours are compared after folding, so "ck" arrives as "gg" and leaves one 'g'. Digits
    // are exempt: "100" keeps both zeros.
    if (c == next && !IsDigitChar(c)) {
      ++i;
    } else if (!IsLowerLetter(c) && !IsDigitChar(c)) {
      ++i;
    } else if (c == 'g' && next == 'u') {
      out[w++] = 'g';
      i += 2;
    } else if (c == 'p' && next == 'h') {
      out[w++] = 'f';
      i += 2;
    } else if (c == 'e') {
      // A final "ed" goes here too, because 'd' was folded to 't'.
      if ((next == 'r' || next == 'n' || next == 't') && i + 2 >= n && after == kEnd) {
        i += 2;
      } else if (next == kEnd && i + 1 >= n) {
        ++i;
      } else {
        out[w++] = 'e';
        ++i;
      }
    } else if (c == 'h') {
      ++i;
    } else if (c == 's') {
      if (i + 1 >= n) {
        ++i;
      } else {
        out[w++] = 's';
        ++i;
      }
    } else if ((c == 'a' || c == 'o' || c == 'u') && next == 'e') {
      // Makes spelled-out umlauts meet the accented letter: "mueller" and "müller" both end as
      // "mul", the doubled 'l' and the final "er" going as well.
      out[w++] = c;
      i += 2;
    } else {
      out[w++] = c;
      ++i;
    }
  }
  return w;
}

int NormalizeBytes(const char* in, int n, bool plain, char* out) {
  if (n > kMaxNormalizeInput) n = kMaxNormalizeInput;
  const FoldTables& t = Tables();
  if (plain) {
    // the kept characters go straight to out, up to the longest form
    int f = 0;
    for (int i = 0; i < n && f < kMaxNormalizedLength; ++i) {
      const char c = t.plainKept[static_cast<unsigned char>(in[i])];
      // Written unconditionally, but f moves on only for a kept character, so the next byte
      // overwrites a dropped one's zero. The loop's bound on f keeps this write inside the
      // caller's kMaxNormalizedLength bytes.
      out[f] = c;
      f += c != '\0';
    }
    return f;
  }
  char folded[kMaxNormalizeInput + 1];
  int f = 0;
  for (int i = 0; i < n; ++i) {
    unsigned char m = t.sound[static_cast<unsigned char>(in[i])];
    if (m != kDropped) folded[f++] = static_cast<char>(m);
  }
  char reduced[kMaxNormalizeInput + 1];
  int len = ReduceWordBroader(folded, f, reduced);
  // Cut only after the reduction, so endings are judged at the end of the input read, not at the
  // fortieth character.
  if (len > kMaxNormalizedLength) len = kMaxNormalizedLength;
  std::memcpy(out, reduced, static_cast<size_t>(len));
  return len;
}

}  // namespace

// Apply the sound form only once to a word, as a second run can shorten it again: "houses" gives
// "ouse", and "ouse" gives "ous".
void NormalizeWord(std::string& word, bool plain) {
  char out[kMaxNormalizeInput + 1];
  int len = NormalizeBytes(word.data(), static_cast<int>(word.size()), plain, out);
  word.assign(out, static_cast<size_t>(len));
}

int NormalizeInto(const char* in, int n, bool plain, char* out) { return NormalizeBytes(in, n, plain, out); }

int NormalizeWord(char* buffer, bool plain) {
  int n = static_cast<int>(strnlen(buffer, kMaxNormalizeInput));
  char out[kMaxNormalizeInput + 1];
  int len = NormalizeBytes(buffer, n, plain, out);
  std::memcpy(buffer, out, static_cast<size_t>(len));
  // Fits in the caller's buffer, because a form is never longer than the bytes it was read from.
  buffer[len] = '\0';
  return len;
}

}  // namespace zendex
