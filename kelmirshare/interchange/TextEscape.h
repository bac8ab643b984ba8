// Text crossing into and out of XML and HTML: escaping, plain text as HTML, line breaks
// as HTML breaks, character references back to characters, the body and the declared
// content type of an HTML page; and wide text to and from UTF-8 bytes. Free functions
// without state.
#pragma once

#include <string>

#include "platform/text/CString.h"

namespace XmlTags {

// & < > " ' as &amp; &lt; &gt; &quot; &apos;, in one pass.
CString TextToXml(const CString& text);
// & < > " as &amp; &lt; &gt; &quot;; the apostrophe stays.
CString TextToHtml(const CString& text);
// The same on bytes (a null text gives an empty string).
std::string TextToHtml(const char* text);
// "<HTML><BODY><PRE>", the text through TextToHtml, "</PRE></BODY></HTML>".
CString PlainTextToHtml(const CString& text);
// Every CR LF, then every remaining LF, as "<br/>"; a lone CR stays.
CString NewLinesToHTMLTag(const char16_t* text);

// The five XML entities (&amp; &lt; &gt; &quot; &apos;) as their characters, in one
// pass: what one reference produces is never read again.
void XMLSpecSymbolToText(CString& text);
// Numeric character references (decimal &#NNN; and hexadecimal &#xHHHH;, code points
// above U+FFFF as surrogate pairs) and the named references of HTML's Latin-1 letters,
// nbsp, copy, reg and euro as their characters, in one pass. A reference whose ";"
// stands more than 10 characters after its "&", an unknown name and a reference
// without digits stay as written; a number that is no character (0, a surrogate,
// above U+10FFFF) gives U+FFFD.
void HTMLExtCharactersNormalize(CString& text);
// Both of the above together, in one pass (so "&amp;lt;" gives "&lt;").
void HTMLSpecSymbolToText(CString& text);
CString HTMLSpecSymbolToText(const char16_t* text);

// The position of the first "<body", else "<Body", else "<BODY"; -1 when none.
int FindBodyTag(const char* text);
int FindBodyTag(const CString& text);
// The content type declared by the page's first <META HTTP-EQUIV=CONTENT-TYPE CONTENT=..>
// tag, in upper case and without quotes; empty when none.
CString GetContentType(const CString& html);
// The content of the page's body element (the whole page without one); contentType
// receives GetContentType of the page.
CString GetBodyTagContent(const CString& html, CString& contentType);

}  // namespace XmlTags

// The text as UTF-8 bytes (surrogate pairs as one four-byte sequence); empty for a
// null or empty text.
std::string UnicodeToUTF8(const char16_t* text);
// The bytes read as UTF-8 (invalid sequences as U+FFFD); empty for a null text.
CString UTF8ToUnicode(const char* text);
