// Plain text: a file (TextFilter) or a text in memory (TextStringFilter).
#pragma once

#include "Zendex/zddll/filters/Filters.h"

class TextFilter : public DocFilter {
 public:
  const char* GetName() const override { return "TEXT"; }

 protected:
  // Control bytes (carriage return and NUL included) are dropped, a tab gives four
  // spaces, a line feed "<break/>"; '<', '>' and '&' their entities.
  unsigned char NextChar() override;
  // A file is read in its character set (see DecodedTextStream).
  std::unique_ptr<InputStream> CreateStream() override;
};

class TextStringFilter : public StringFilter<TextFilter> {
 protected:
  // Runs of ordinary characters are copied from the text as they stand; the rest
  // goes through NextChar.
  size_t ReadChars(char* buffer, size_t max) override;
};
