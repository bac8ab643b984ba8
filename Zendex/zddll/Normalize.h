// Word normalisation: the plain form (index kind 2: case and accents folded, only
// letters, digits and the wildcard star kept) and the sound-alike form (index kind 1:
// letters folded into sound classes, doubled and silent letters and common endings
// dropped). Indexing, stop lists, queries and hit contexts all use it, so one word
// always gives one form. Texts are Windows-1252.
#pragma once

#include <string>

namespace zendex {

inline constexpr int kMaxNormalizedLength = 40;
inline constexpr int kMaxNormalizeInput = 127;

// Replaces the word by its plain form (plain true) or its sound-alike form.
void NormalizeWord(std::string& word, bool plain);
// The same on a zero-terminated buffer in place; returns the new length.
int NormalizeWord(char* buffer, bool plain);
// The form of the n bytes at in (at most kMaxNormalizeInput of them are read) into
// out, which holds kMaxNormalizedLength bytes; returns its length. Not terminated.
int NormalizeInto(const char* in, int n, bool plain, char* out);

}  // namespace zendex
