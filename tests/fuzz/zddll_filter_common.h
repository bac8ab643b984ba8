// Shared part of the filter fuzz targets: each input is a document; the filter reads
// it to its end (its output capped), inside a private KELMIR_ROOT.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Zendex/zddll/filters/Filters.h"

namespace zdfuzz {

inline const std::string& Root() {
  static std::string root = [] {
    char tmpl[] = "/tmp/zdfuzz-XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    setenv("KELMIR_ROOT", dir.c_str(), 1);
    return dir;
  }();
  return root;
}

inline std::string WriteInput(const uint8_t* data, size_t size) {
  std::string path = Root() + "/input.doc";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

// The type map the MHT and ZIP filters choose inner filters by.
inline const DocTypeMap& Map() {
  static DocTypeMap map = [] {
    DocTypeMap m;
    m.Set("txt", DOCTYPE_TEXT);
    m.Set("htm", DOCTYPE_HTML);
    m.Set("rtf", DOCTYPE_RTF);
    m.Set("mp3", DOCTYPE_MP3);
    m.Set("mht", DOCTYPE_MHT);
    m.Set("zip", DOCTYPE_ZIP);
    return m;
  }();
  return map;
}

inline void Drain(DocFilter& f) {
  for (size_t n = 0; n < (16u << 20); ++n)
    if (f.GetChar() == 0) break;
}

inline void RunFile(int type, const uint8_t* data, size_t size) {
  std::string path = WriteInput(data, size);
  auto f = Filters::GetFilter(type);
  if (!f) return;
  f->SetTypeMap(&Map());
  if (f->Open(path)) Drain(*f);
  f.reset();
  unlink(path.c_str());
}

inline void RunString(int type, const uint8_t* data, size_t size) {
  auto f = Filters::GetFilter(type);
  if (!f) return;
  if (f->Open(std::string(reinterpret_cast<const char*>(data), size))) Drain(*f);
}

}  // namespace zdfuzz
