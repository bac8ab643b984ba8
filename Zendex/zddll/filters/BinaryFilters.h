// The document filters of the binary formats: Word, Excel and PowerPoint (through the
// Office readers over compound files) and PDF (through the PDF reader). Each reads its
// file itself and delivers the same markup as the text filters.
#pragma once

#include <memory>
#include <string>

#include "Zendex/zddll/filters/Filters.h"
#include "Zendex/zddll/office/OfficeFilter.h"
#include "Zendex/zddll/pdf/PdfByteSource.h"
#include "Zendex/zddll/pdf/PdfReader.h"

// Word (DOCTYPE_WORD), Excel (DOCTYPE_EXCEL) or PowerPoint (DOCTYPE_PPT).
class OfficeDocFilter : public DocFilter {
 public:
  explicit OfficeDocFilter(int type);
  bool Open(const std::string& path) override;
  void Close() override;
  const char* GetName() const override;

 protected:
  unsigned char NextChar() override;
  bool ReadsFromMemory() const override { return true; }

 private:
  std::unique_ptr<zendex::office::OfficeFilter> m_reader;
};

// PDF: the whole text is extracted on the first character asked for.
class PdfFilter : public DocFilter {
 public:
  bool Open(const std::string& path) override;
  void Close() override;
  const char* GetName() const override { return "PDF"; }

 protected:
  unsigned char NextChar() override;
  bool ReadsFromMemory() const override { return true; }

 private:
  zendex::pdf::FileByteSource m_source;
  zendex::pdf::TextBuffer m_text;
};
