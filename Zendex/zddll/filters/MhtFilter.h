// Saved e-mail messages and web archives: the sender, subject and recipients, then
// each text part, then the attachments whose file names the type map knows, each
// read by the filter of its type.
#pragma once

#include <vector>

#include "Zendex/zddll/filters/Filters.h"
#include "Zendex/zddll/filters/MimeMessage.h"

class MhtFilter : public DocFilter {
 public:
  const char* GetName() const override { return "MHT"; }
  // Reads the message; false when the file cannot be opened.
  bool Open(const std::string& path) override;

 protected:
  unsigned char NextChar() override;
  bool ReadsFromMemory() const override { return true; }

 private:
  // Opens the source of the next part; false at the end of the message.
  bool NextSource();
  std::unique_ptr<DocFilter> AttachmentFilter(const MimePart& part);

  std::string m_path;
  std::string m_header;  // From, Subject and To
  std::vector<std::unique_ptr<MimePart>> m_parts;
  int m_next = -1;  // -1: the header text comes next, then the parts by index
  std::unique_ptr<TempFile> m_temp;
  std::unique_ptr<DocFilter> m_source;
  int m_nesting = 0;  // messages attached to messages, as deep as this one
};
