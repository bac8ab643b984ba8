/*
 * Delivers a mail message as one stream by chaining inner filters. Open parses the message and
 * keeps its header text and parts; NextChar then drains one source after another, and NextSource
 * makes the next one: the header, a text or HTML body, or an attachment decoded into a temporary
 * file. One source is open at a time, and m_temp must live as long as the m_source that reads it.
 */
#include "Zendex/zddll/filters/MhtFilter.h"

#include "Zendex/zddll/filters/Charsets.h"
#include "Zendex/zddll/filters/HtmlFilter.h"
#include "Zendex/zddll/filters/TextFilter.h"
#include "platform/text/Codec.h"

namespace {
// Messages attached to messages are read this deep; deeper ones give no attachments.
constexpr int kMaxNesting = 8;
}  // namespace

bool MhtFilter::Open(const std::string& path) {
  try {
    MimeMessage message(path);
    if (!message.IsOpened()) return false;
    // Attachments are decoded only when their turn comes, so the file is opened again by this path
    // and must still be there then.
    m_path = path;
    m_header = kel::Utf16ToAnsi(message.From() + u" " + message.Subject() + u" " + message.To());
    // the text parts, then the attached documents
    m_parts = message.TakeParts();
    for (auto& attachment : message.TakeAttachments()) m_parts.push_back(std::move(attachment));
    m_next = -1;
    return true;
  } catch (...) {
    return false;
  }
}

std::unique_ptr<DocFilter> MhtFilter::AttachmentFilter(const MimePart& part) {
  const DocTypeMap* map = TypeMap();
  // Without a type map no attachment is opened, which is also how the nesting limit takes effect.
  if (!map || part.name.empty() || part.start < 0 || part.end <= part.start) return nullptr;
  DOCTYPE type = map->LookupFileName(kel::Utf16ToUtf8(part.name));
  if (type == DOCTYPE_NONE || type == DOCTYPE_UNKNOWN || type == DOCTYPE_SKIP) return nullptr;
  FileInputStream in;
  if (!in.Open(m_path) || !in.SeekSet(part.start)) return nullptr;
  auto temp = std::make_unique<TempFile>();
  if (!temp->Create()) return nullptr;
  TransferDecoder decoder(part.transferEncoding == 1 ? TransferDecoder::Base64
                          : part.transferEncoding == 2 ? TransferDecoder::QuotedPrintable
                                                       : TransferDecoder::Identity);
  std::string buf(0x5000, '\0'), out;
  int64_t left = part.end - part.start;
  // One decoder gets all pieces in order, since an encoded group may lie across two of them. A
  // file that ends early yields what could be read.
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
    size_t got = in.Read(buf.data(), want);
    if (got == 0) break;
    left -= static_cast<int64_t>(got);
    out.clear();
    decoder.Feed(std::string_view(buf.data(), got), out);
    if (!temp->Write(out.data(), out.size())) return nullptr;
  }
  out.clear();
  decoder.Finish(out);
  // The result needs no test here: Finish reports a failed write.
  temp->Write(out.data(), out.size());
  if (!temp->Finish()) return nullptr;
  // The outermost message has nesting 0. The one at 7 passes no map on (7 + 1 is not below 8), so
  // messages inside it give their texts only.
  bool nested = m_nesting + 1 < kMaxNesting;
  std::unique_ptr<DocFilter> filter = OpenFilter(type, temp->Path(), nested ? map : nullptr);
  if (!filter) return nullptr;
  // Setting this after the opening is early enough, because attachments are opened only while
  // characters are read.
  if (auto* inner = dynamic_cast<MhtFilter*>(filter.get())) inner->m_nesting = m_nesting + 1;
  m_temp = std::move(temp);
  return filter;
}

bool MhtFilter::NextSource() {
  for (;;) {
    if (m_next == -1) {
      m_next = 0;
      auto text = std::make_unique<TextStringFilter>();
      text->Open(m_header);
      m_source = std::move(text);
      return true;
    }
    if (m_next >= static_cast<int>(m_parts.size())) return false;
    // m_next moves on before the part is tried, so a part that fails is skipped and not tried
    // again.
    const MimePart& part = *m_parts[m_next++];
    if (part.contentType == 0 || part.contentType == 1) {
      std::unique_ptr<DocFilter> text;
      if (part.contentType == 0) text = std::make_unique<TextStringFilter>();
      else text = std::make_unique<HtmlStringFilter>();
      text->Open(kel::Utf16ToAnsi(part.body));
      m_source = std::move(text);
      return true;
    }
    try {
      m_source = AttachmentFilter(part);
    } catch (...) {
      m_source.reset();
    }
    if (m_source) return true;
    m_temp.reset();
  }
}

unsigned char MhtFilter::NextChar() {
  unsigned char c;
  for (;;) {
    if (TakePending(c)) return c;
    if (m_source) {
      c = m_source->GetChar();
      // The inner filter has already escaped its characters, so they pass through unchanged.
      if (c) return c;
      // The parts are separate paragraphs.
      m_source.reset();
      // The filter goes first, then the file it was reading.
      m_temp.reset();
      Queue("<par/>");
      continue;
    }
    if (!NextSource()) return 0;
  }
}
