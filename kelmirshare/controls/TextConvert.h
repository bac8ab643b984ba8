// Converters between the forms of an article's text: the stored simplified HTML, plain
// text, and the RTF of the rich-edit control. Each is a one-shot object: constructed
// with the source text, it converts on the first read of its result and keeps it.
#pragma once

#include "platform/com/ComUtil.h"
#include "platform/text/CString.h"

// The character set the RTF written for the rich-edit control names in its font table:
// the Western default (ANSI_CHARSET) until the rich-edit control, when the process
// creates its first one, takes over with the character set of its device context.
inline constexpr int kRichEditDefCharset = 0;

class IConvert {
 public:
  // A null text gives an empty source.
  explicit IConvert(const char16_t* source);
  IConvert(const IConvert&) = default;
  IConvert& operator=(const IConvert&) = default;
  virtual ~IConvert() = default;

  // The result (converted on the first read).
  operator const char16_t*() { return MakeConvert().GetString(); }  // NOLINT(google-explicit-constructor)
  operator const CString&() { return MakeConvert(); }                // NOLINT(google-explicit-constructor)
  operator _bstr_t() { return _bstr_t(MakeConvert().GetString()); }  // NOLINT(google-explicit-constructor)

 protected:
  // The text as it is, null characters and all: for a converter that reads it up to
  // its first null itself, as the form by pointer is read.
  explicit IConvert(const CString& source);

  // Runs Convert once; the result.
  const CString& MakeConvert();
  // Writes m_result from m_source.
  virtual void Convert() = 0;

  CString m_source;
  CString m_result;
  bool m_converted = false;
};

// Plain text as HTML: line feeds become "<br />", carriage returns go. Nothing is
// escaped, so markup in the text stays markup.
class CPlainTextToHtml : public IConvert {
 public:
  explicit CPlainTextToHtml(const char16_t* source) : IConvert(source) {}

 protected:
  void Convert() override;
};

// What the HTML and RTF directions share: the RTF reader, hex digits and the anchors
// a bare address turns into.
class CRichEditHTMLConvert : public IConvert {
 public:
  explicit CRichEditHTMLConvert(const char16_t* source) : IConvert(source) {}

  // "<a href="url">url</a>".
  static CString GetHtmlHLinkTag(const CString& url);
  // Every anchor whose display text is exactly its target becomes the bare target;
  // anchors showing other text stay.
  static void RemoveHtmlHLinkTag(CString& text);

  static bool ishexdigit(char16_t c);
  // The value of one hex digit (0 for anything else).
  static int gethex(char16_t c);
  // Two hex digits as the Windows-1252 character of that byte.
  static char16_t gethexchar(char16_t high, char16_t low);
  // 0-15 as "0"-"9", "a"-"f".
  static CString hexfromchar(int value);
  // A character for an RTF body: ASCII as itself; any other character as "\'" and the
  // two hex digits of its Windows-1252 byte, or, without one, as "\uN?" (N the signed
  // 16-bit code, one fallback character as the header's \uc1 announces).
  static CString hexfromchar(char16_t c);

 protected:
  explicit CRichEditHTMLConvert(const CString& source) : IConvert(source) {}

  enum LexemKind { lexEnd = -1, lexOpen = 0, lexClose = 1, lexWord = 2, lexText = 3 };

  // The character at the read position, advancing it; 0 at the end.
  char16_t GetNextChar();
  // Steps the read position back by one; false at the start.
  bool RollChar();
  // The next lexeme of the source: "{", "}", a control word (in lexem, without its
  // backslash) or text; lexEnd when the source is used up.
  LexemKind GetNextLexem(CString& lexem);

  int m_position = 0;
};

// The rich-edit control's RTF as the stored HTML: bold, italic, underline, paragraphs
// and tabs of the outer group; bare web addresses become anchors.
class CRichEditToHTML : public CRichEditHTMLConvert {
 public:
  explicit CRichEditToHTML(const char16_t* source) : CRichEditHTMLConvert(source) {}

 protected:
  void Convert() override;

 private:
  // The source with every address after a delimiter written as an anchor.
  void ConvertHRef();
  // The RTF source as HTML into m_result.
  void Parse();
};

// The stored HTML as RTF for the rich-edit control.
class CHTMLToRichEdit : public CRichEditHTMLConvert {
 public:
  explicit CHTMLToRichEdit(const char16_t* source) : CRichEditHTMLConvert(source) {}

 protected:
  void Convert() override;
};

// HTML as plain text: the body's text with its tags removed, breaks as CR LF,
// character references decoded. The short form (list previews) stops once the text
// passes 1024 characters.
class CHTMLToText : public CRichEditHTMLConvert {
 public:
  CHTMLToText(const char16_t* source, bool shortForm) : CRichEditHTMLConvert(source), m_short(shortForm) {}
  // A stored text is shared, not copied, and read up to its first null character as
  // by pointer.
  CHTMLToText(const CString& source, bool shortForm) : CRichEditHTMLConvert(source), m_short(shortForm) {}

 protected:
  void Convert() override;

 private:
  bool m_short;
};
