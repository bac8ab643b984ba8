/*
 * Adapts the Office and PDF readers to the DocFilter interface, passing on one character at a time
 * and giving 0 when no reader exists or no PDF is open.
 */
#include "Zendex/zddll/filters/BinaryFilters.h"

OfficeDocFilter::OfficeDocFilter(int type) : m_reader(zendex::office::CreateOfficeFilter(type)) {}

bool OfficeDocFilter::Open(const std::string& path) { return m_reader && m_reader->Open(path); }

void OfficeDocFilter::Close() {
  if (m_reader) m_reader->Close();
}

const char* OfficeDocFilter::GetName() const { return m_reader ? m_reader->GetName() : "DUMMY"; }

unsigned char OfficeDocFilter::NextChar() { return m_reader ? static_cast<unsigned char>(m_reader->NextChar()) : 0; }

bool PdfFilter::Open(const std::string& path) {
  // Text extracted from a file opened earlier must not be delivered for this one.
  m_text = zendex::pdf::TextBuffer();
  return m_source.Open(path);
}

void PdfFilter::Close() { m_source.Close(); }

unsigned char PdfFilter::NextChar() {
  if (!m_source.IsOpen()) return 0;
  return static_cast<unsigned char>(zendex::pdf::NextPdfChar(m_text, m_source));
}
