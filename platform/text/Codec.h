// Text conversions at the platform's boundaries. All text inside the system is UTF-16;
// UTF-8 is used for file names, sockets and libraries; "ANSI" text is Windows-1252,
// always, independent of the process locale.
#pragma once

#include <string>
#include <string_view>

namespace kel {

// UTF-16 <-> UTF-8. Unpaired surrogates and invalid bytes become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);

// UTF-16 text <-> its bytes in little-endian order (UTF-16LE, no byte-order mark). The
// decoder drops an odd last byte and, with toFirstZero, stops at the first zero
// character.
std::string Utf16ToLeBytes(std::u16string_view s);
std::u16string LeBytesToUtf16(std::string_view bytes, bool toFirstZero = false);

// UTF-16 <-> Windows-1252. Characters without a 1252 form become '?'.
// The five bytes 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// control characters of the same value, as Windows does.
std::string Utf16ToAnsi(std::u16string_view s);
std::u16string AnsiToUtf16(std::string_view s);
char16_t AnsiCharToUtf16(unsigned char c);
// Returns the 1252 byte for c, or -1 when c has no form in the code page.
int Utf16CharToAnsi(char16_t c);

// Unicode-aware simple case mapping of one UTF-16 code unit (BMP only).
char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
bool IsSpace(char16_t c);
bool IsDigit(char16_t c);   // ASCII decimal digits only, as the C runtime's isdigit
bool IsAlpha(char16_t c);
bool IsAlnum(char16_t c);

// Case-insensitive comparison of UTF-16 texts (per code unit after ToLower).
int CompareNoCase(std::u16string_view a, std::u16string_view b);
// Whether two texts are equal, or text begins or ends with the affix, compared as
// CompareNoCase does.
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix);

// The value of a hexadecimal digit (0-9, a-f, A-F), else -1.
int HexDigitValue(char16_t c);

// A field of a line of a tab-separated file: %, tab and line breaks written as %XX;
// and back, false when a % is not followed by two hexadecimal digits.
std::string EscapeLineField(std::string_view field);
bool UnescapeLineField(std::string_view text, std::string* field);

}  // namespace kel
