// MP3 tags: the words of the text fields of an ID3 version 1 tag or of an ID3
// version 2.2, 2.3 or 2.4 tag (text frames and comments, in any of their encodings).
#pragma once

#include "Zendex/zddll/filters/Filters.h"

class Mp3Filter : public DocFilter {
 public:
  const char* GetName() const override { return "MP3"; }
  // Opens the file and reads the whole tag text.
  bool Open(const std::string& path) override;

  // The tag text of a file's bytes: the words of all fields separated by single
  // spaces (Windows-1252). Exposed for tests.
  const std::string& TagText() const { return m_text; }

 protected:
  unsigned char NextChar() override;

 private:
  void ReadTags();
  void ReadV1(const unsigned char* tag);
  bool ReadV2At(int64_t offset);
  int64_t FindV2Header(int64_t from, int64_t fileSize);
  void ParseV2(int version, unsigned flags, std::string& tag);
  void AddWords(std::string_view field);
  void AddFrame(const char* id, int version, const unsigned char* body, size_t size);

  std::string m_text;
  size_t m_pos = 0;
};

// The ID3 version 1 genre name of a number (0 "Blues" to 79 "Hard Rock"), or null.
const char* Id3GenreName(int genre);
