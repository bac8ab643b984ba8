// A saved e-mail message or web archive (MIME, ".mht"/".eml"): its sender,
// recipients and subject, and the list of its leaf parts. Multipart bodies are read
// by their boundary parameters, nested multiparts and attached messages included;
// headers are unfolded and their encoded words decoded; text bodies are decoded from
// their transfer encoding and character set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct MimePart {
  // Index of the content type among kContentTypes, -1 for any other.
  int contentType = -1;
  std::string mimeType;  // lower-case "type/subtype"
  // Index of the transfer encoding among kTransferEncodings, -1 for any other.
  int transferEncoding = -1;
  std::u16string charset;
  std::u16string name;  // file name (Content-Disposition filename, Content-Type name)
  std::u16string body;  // text parts: the decoded text (line ends as "\n")
  // Byte offsets of the part's body in the file (still transfer-encoded);
  // start <= end.
  int64_t start = -1;
  int64_t end = -1;

  bool IsText() const { return contentType == 0 || contentType == 1; }
};

class MimeMessage {
 public:
  static constexpr const char* kContentTypes[] = {"text/plain",        "text/html",             "application/octet-stream",
                                                  "multipart/related", "multipart/alternative", "multipart/mixed"};
  static constexpr const char* kTransferEncodings[] = {"8bit", "base64", "quoted-printable", "7bit", "binary"};

  // Reads the whole file (UTF-8 path). Nothing is reported: a file that cannot be
  // read gives an empty message (IsOpened false); a damaged one what could be read.
  explicit MimeMessage(const std::string& path);
  explicit MimeMessage(const std::u16string& path);

  bool IsOpened() const { return m_opened; }
  std::u16string From() const { return m_from; }
  std::u16string To() const { return m_to; }
  std::u16string Cc() const { return m_cc; }
  std::u16string Subject() const { return m_subject; }
  // The text parts ("text/plain", "text/html") in file order: those with a
  // non-empty body, and the body of a message that is not multipart even when
  // empty. Other parts are never listed here (importers rely on it).
  const std::vector<std::unique_ptr<MimePart>>& Parts() const { return m_parts; }
  std::vector<std::unique_ptr<MimePart>> TakeParts() { return std::move(m_parts); }
  // The other leaf parts with a non-empty body range (attachments, pictures), in file
  // order: the MHT filter indexes attached documents by their file names.
  const std::vector<std::unique_ptr<MimePart>>& Attachments() const { return m_attachments; }
  std::vector<std::unique_ptr<MimePart>> TakeAttachments() { return std::move(m_attachments); }

 private:
  friend class MimeReader;
  void Read(const std::string& path);

  bool m_opened = false;
  std::u16string m_from, m_to, m_cc, m_subject;
  std::vector<std::unique_ptr<MimePart>> m_parts;
  std::vector<std::unique_ptr<MimePart>> m_attachments;
};
