/*
 * Turns the text of a card into a list of properties in their order and back, and gives typed
 * access to names, addresses, phones, e-mails and photos. ParseVal brings the head of a line into
 * the same spelling that the GetKey functions build, so a lookup is a plain comparison of keys.
 * Values stay in their stored encoding until Decode is called, and the setters choose an encoding
 * through EncodeText. CVcards cuts a file into cards and keeps those with a name, and
 * PrepareVCardForZD reduces a card to its decoded values.
 */
#include "kelmirshare/interchange/VCard.h"

#include <filesystem>
#include <map>
#include <string>

#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/Paths.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/interchange/QuotedPrintable.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "platform/paths/FileIO.h"
#include "platform/text/Codec.h"

namespace vCard {

namespace {

// Ids of the string lists in which ParseEnteredText looks up the first and the last word of a
// name.
const int kHonorificPrefixes = 2257;
const int kHonorificSuffixes = 2258;

// Dates from 1900-01-01 on are kept (birthdays of living people reach back that far).
const double kFirstKeptDate = 2.0;

bool IsBlankOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

// A physical line that continues the one before it (folding).
bool IsFolded(const CString& line) { return !line.IsEmpty() && IsBlankOrTab(line[0]); }

// The lines of a text, split at CR LF, LF or a lone CR.
std::vector<CString> SplitLines(std::u16string_view text) {
  // A text that ends in a line break gives no empty line after it, while empty lines in between
  // are kept: "a", CR LF, LF, "b" gives "a", an empty line and "b".
  std::vector<CString> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR LF is one break; without this step its LF would add an empty line, which ends Base64 data
    // in ParseVal.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool IsLine(const CString& line, const char16_t* text) {
  CString trimmed(line);
  trimmed.Trim();
  return trimmed.CompareNoCase(text) == 0;
}

// Decoding puts U+FFFD in place of an invalid sequence, and that encodes to other bytes, so an
// invalid text does not survive the round trip.
bool IsValidUtf8(const std::string& bytes) { return kel::Utf16ToUtf8(kel::Utf8ToUtf16(bytes)) == bytes; }

bool HasNonAscii(std::u16string_view text) {
  for (char16_t c : text)
    if (c > 127) return true;
  return false;
}

// Decoded bytes of a value as text, by its charset. Without a declared charset the
// bytes are UTF-8 when they are valid UTF-8 (as other programs write them), else ANSI.
CString BytesToText(const std::string& bytes, EncType enc) {
  if (enc.m_flags & EncType::encUTF8) return CString(kel::Utf8ToUtf16(bytes));
  if (enc.m_flags & EncType::encLatin1) {
    std::u16string text;
    // Latin-1 bytes equal their code points. The cast keeps a byte above 127 from being widened as
    // a negative number where char is signed: 0xE9 must give U+00E9, not U+FFE9.
    for (char c : bytes) text.push_back(static_cast<unsigned char>(c));
    return CString(text);
  }
  // A declared Windows-1252 skips the test for UTF-8, because its bytes can happen to form valid
  // UTF-8.
  if (!(enc.m_flags & EncType::encWin1252) && IsValidUtf8(bytes)) return CString(kel::Utf8ToUtf16(bytes));
  return CString(kel::AnsiToUtf16(bytes));
}

// A text as stored in a card, and the encoding it needs.
CString EncodeText(const CString& text, EncType& enc) {
  // Non-ASCII text goes through UTF-8, so "é" is stored as "=C3=A9". ASCII text is marked
  // quoted-printable if encoding changes it, as with "a=b", stored as "a=3Db"; otherwise it stays
  // as it is. Whatever enc held before is overwritten.
  if (HasNonAscii(text.View())) {
    enc = EncType(EncType::encQuotedPrintable | EncType::encUTF8);
    return CString(EncodeQuotedPrintable(kel::Utf16ToUtf8(text.View()), qpNoSoftBreaks).c_str());
  }
  std::string ascii = kel::Utf16ToAnsi(text.View());
  std::string encoded = EncodeQuotedPrintable(ascii, qpNoSoftBreaks);
  if (encoded == ascii) {
    enc = EncType();
    return text;
  }
  enc = EncType(EncType::encQuotedPrintable);
  return CString(encoded.c_str());
}

bool IsIMName(const CString& name) {
  for (int kind = imICQ; kind <= imAIM; ++kind)
    if (name.CompareNoCase(CVcard::GetKey(static_cast<IMType>(kind))) == 0) return true;
  return false;
}

CString Unquoted(CString text) {
  text.Trim();
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (text.GetLength() >= 2 && text[0] == u'"' && text[text.GetLength() - 1] == u'"')
    text = text.Mid(1, text.GetLength() - 2);
  return text;
}

// A word that, standing alone as a parameter, names the value's encoding.
bool IsEncodingWord(const CString& word) {
  return word.CompareNoCase(u"QUOTED-PRINTABLE") == 0 || word.CompareNoCase(u"BASE64") == 0 ||
         word.CompareNoCase(u"8BIT") == 0 || word.CompareNoCase(u"7BIT") == 0;
}

// Takes one parameter of a property line into the encoding or the key's types.
void TakeParameter(const CString& name, const CString& parameter, EncType& enc, std::vector<CString>& types) {
  if (parameter.IsEmpty()) return;
  // A parameter without "=" is taken as a bare value with an empty name, as in "TEL;HOME".
  int eq = parameter.Find(u'=');
  CString pname = eq < 0 ? CString() : CStringTrim(parameter.Left(eq));
  CString pvalue = Unquoted(eq < 0 ? parameter : parameter.Mid(eq + 1));
  pname.MakeUpper();
  CString word(pvalue);
  word.MakeUpper();

  bool bareEncoding = pname.IsEmpty() && IsEncodingWord(word);
  // Setting one of the two encodings clears the other, so the one named last decides.
  if (pname == u"ENCODING" || bareEncoding) {
    if (word == u"QUOTED-PRINTABLE")
      enc.m_flags = (enc.m_flags & ~EncType::encBase64) | EncType::encQuotedPrintable;
    else if (word == u"BASE64" || word == u"B")
      enc.m_flags = (enc.m_flags & ~EncType::encQuotedPrintable) | EncType::encBase64;
    return;  // 7BIT, 8BIT: the text as it stands
  }
  if (pname == u"CHARSET") {
    DWORD charset = 0;
    if (word == u"UTF-8" || word == u"UTF8")
      charset = EncType::encUTF8;
    else if (word == u"ISO-8859-1" || word == u"ISO8859-1" || word == u"LATIN1")
      charset = EncType::encLatin1;
    else if (word == u"WINDOWS-1252" || word == u"CP1252")
      charset = EncType::encWin1252;
    // The last charset wins, and an unknown one leaves no flag, so BytesToText then judges by the
    // bytes.
    enc.m_flags = (enc.m_flags & ~(EncType::encUTF8 | EncType::encLatin1 | EncType::encWin1252)) | charset;
    return;
  }
  // Messenger properties are looked up by their bare name, so their types are dropped; encoding
  // and charset have been taken above by then.
  if (IsIMName(name)) return;
  if (pname.IsEmpty() || pname == u"TYPE") {
    // "HOME,VOICE" gives the two types "home" and "voice". The word "pref" is dropped because a
    // key that held it would not match the ones GetKey builds.
    std::vector<CString> words;
    CComaSepStr::ComaSepToVStrings(pvalue, words, u",");
    for (CString& w : words) {
      w.Trim();
      w.MakeLower();
      // A type is a word: one holding a separator, a quote or "=", or naming an
      // encoding, would read back as something else once written on its own.
      if (w.IsEmpty() || w == u"pref" || w.FindOneOf(u"=\":;") >= 0 || IsEncodingWord(w)) continue;
      types.push_back(w);
    }
    return;
  }
  // Kept whole, with its name and "=": ParseVal tells such a parameter from a type by the "=".
  CString other(parameter);
  other.Trim();
  other.MakeLower();
  types.push_back(other);
}

// A value read as a date: the ISO forms with or without separators and an optional
// time after a blank or "T"; other texts as the ISO parser reads them.
double ParseDate(CString text) {
  text.Trim();
  if (text.IsEmpty()) return 0;
  std::u16string_view s = text.View();
  size_t pos = 0;
  // Reads exactly the given count of digits, and moves pos and sets out on success alone, so after
  // a failure both are as before.
  auto number = [&](size_t digits, int* out) {
    if (pos + digits > s.size()) return false;
    int v = 0;
    for (size_t k = 0; k < digits; ++k) {
      if (!kel::IsDigit(s[pos + k])) return false;
      v = v * 10 + (s[pos + k] - u'0');
    }
    pos += digits;
    *out = v;
    return true;
  };
  auto skip = [&](char16_t c) {
    if (pos < s.size() && s[pos] == c) ++pos;
  };
  // The date parts need no start value, since they are used only after all three were read; the
  // time parts start at 0 because the time may stop early. "19800229T1015" becomes "1980-02-29
  // 10:15:00".
  int year, month, day, hour = 0, minute = 0, second = 0;
  bool date = number(4, &year);
  if (date) skip(u'-');
  date = date && number(2, &month);
  if (date) skip(u'-');
  date = date && number(2, &day);
  if (!date) return CDateTimeISO(text.GetString());
  if (pos < s.size() && (s[pos] == u'T' || s[pos] == u' ')) {
    ++pos;
    if (number(2, &hour)) {
      skip(u':');
      if (number(2, &minute)) {
        skip(u':');
        number(2, &second);
      }
    }
  }
  CString iso;
  iso.Format(u"%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return CDateTimeISO(iso.GetString());
}

// Escapes a part of a structured value.
CString EscapePart(const CString& part) {
  CString out(part);
  // The backslash goes first; otherwise the one put before a ";" would be doubled, and the part
  // would be split there when read back.
  out.Replace(u"\\", u"\\\\");
  out.Replace(u";", u"\\;");
  return out;
}

// These tables are indexed by the value of their enum, so the order of the two must stay the same;
// an empty entry is a kind without a word.
const char16_t* const kAdrWords[] = {u"", u"work", u"dom", u"home", u"intl", u"parcel", u"postal"};
const char16_t* const kPhoneWords[] = {u"", u"work", u"car", u"fax", u"home", u"isdn", u"cell", u"pager", u"voice"};
const char16_t* const kEMailWords[] = {u"", u"", u"home", u"work", u"internet"};
const char16_t* const kUrlWords[] = {u"", u"", u"home", u"work"};
const char16_t* const kIMWords[] = {u"", u"X-ICQ", u"X-MSN", u"X-YAHOO", u"X-SKYPE", u"X-AIM"};
const char16_t* const kPhotoWords[] = {u"", u"jpeg", u"bitmap", u"gif", u"vnd.microsoft.icon"};
// Runs parallel to kPhotoWords. SetPhoto indexes it directly from photoJpeg to photoIcon, without
// the range check of Word.
const char16_t* const kPhotoExts[] = {u"", u".jpg", u".bmp", u".gif", u".ico"};
const char16_t* const kNWords[] = {u"FamilyName", u"GivenName", u"AddName", u"HonorificPref", u"HonorificSuff"};
const char16_t* const kAdrItemWords[] = {u"PostOffice", u"Ext", u"Street", u"City", u"Region", u"PostalCode",
                                         u"Country"};

template <size_t N>
CString Word(const char16_t* const (&words)[N], int index) {
  return index >= 0 && index < static_cast<int>(N) ? CString(words[index]) : CString();
}

bool IsInList(int listId, const CString& word) {
  CStringResArray list(listId, true);
  for (const CString& item : list)
    if (!item.IsEmpty() && item.CompareNoCase(word) == 0) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Structured values

CSemiColonValBase::CSemiColonValBase(const char16_t* text) {
  std::u16string_view s = text ? std::u16string_view(text, WcsLen(text)) : std::u16string_view();
  std::u16string part;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // A backslash is dropped only before one of these four characters; before others it is part of
    // the text, so "a\b" keeps it.
    if (c == u'\\' && i + 1 < s.size() &&
        (s[i + 1] == u'\\' || s[i + 1] == u';' || s[i + 1] == u',' || s[i + 1] == u':')) {
      part.push_back(s[++i]);
    } else if (c == u';') {
      m_parts.emplace_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  // Text after the last ";" is a part too, but an empty rest is not, because GetEncString closes
  // each part with ";": "Doe;John;" gives two parts, not three.
  if (!part.empty()) m_parts.emplace_back(part);
}

CString CSemiColonValBase::GetData(int index) const {
  return index >= 0 && index < GetCount() ? m_parts[index] : CString();
}

void CSemiColonValBase::SetData(int index, const char16_t* text) {
  if (index < 0) return;
  if (index >= GetCount()) m_parts.resize(index + 1);
  m_parts[index] = CString(text ? text : u"");
}

void CSemiColonValBase::clear() {
  // Empties the parts but keeps their count; GetEncString still gives an empty value then, because
  // it asks IsEmpty first.
  for (CString& part : m_parts) part.Empty();
}

bool CSemiColonValBase::IsEmpty() const {
  for (const CString& part : m_parts)
    if (!part.IsEmpty()) return false;
  return true;
}

CString CSemiColonValBase::GetEncString(EncType& enc) const {
  enc = EncType();
  if (IsEmpty()) return CString();
  // All parts share one encoding: the strongest any part needs.
  std::vector<CString> parts;
  for (const CString& part : m_parts) {
    EncType partEnc;
    parts.push_back(EncodeText(EscapePart(part), partEnc));
    // The flags can be compared as numbers because UTF-8 text carries the quoted-printable flag
    // plus one more, and plain text carries none.
    if (partEnc.m_flags > enc.m_flags) enc = partEnc;
  }
  CString value;
  for (size_t i = 0; i < m_parts.size(); ++i) {
    CString escaped = EscapePart(m_parts[i]);
    if (enc.IsUTF8())
      value += CString(EncodeQuotedPrintable(kel::Utf16ToUtf8(escaped.View()), qpNoSoftBreaks).c_str());
    else if (enc.IsQuotedPrintable())
      value += parts[i];
    else
      value += escaped;
    // Added after encoding and without a backslash, while a ";" inside a part has one; that is how
    // the constructor tells the two apart once the value is decoded.
    value += u';';
  }
  return value;
}

CString CSemiColonN::GetShowedText() const {
  CComaSepStr text(u" ", false);
  for (NType part : {HonorificPref, GivenName, AddName, FamilyName, HonorificSuff}) text.Add(GetData(part));
  return text;
}

bool CSemiColonN::ParseEnteredText(const char16_t* text) {
  std::vector<CString> words;
  CString rest(text ? text : u"");
  int pos = 0;
  for (CString word = rest.Tokenize(u", ;", pos); pos >= 0; word = rest.Tokenize(u", ;", pos)) {
    word.Trim();
    if (!word.IsEmpty()) words.push_back(word);
  }
  clear();
  size_t first = 0, last = words.size();
  // Prefix and suffix are taken off the ends first; what remains runs from first up to, but not
  // including, last. A single word found in both lists counts as a prefix.
  if (first < last && IsInList(kHonorificPrefixes, words[first])) SetData(HonorificPref, words[first++]);
  if (first < last && IsInList(kHonorificSuffixes, words[last - 1])) SetData(HonorificSuff, words[--last]);
  // "John Q Doe" gives GivenName John, FamilyName Doe and AddName Q; a single word goes to
  // GivenName alone.
  if (first < last) SetData(GivenName, words[first]);
  if (last - first >= 2) {
    SetData(FamilyName, words[last - 1]);
    CComaSepStr middle(u" ", false);
    for (size_t k = first + 1; k + 1 < last; ++k) middle.Add(words[k]);
    SetData(AddName, static_cast<const CString&>(middle));
  }
  const CString typed(text ? text : u"");
  // True means that exactly two words remained besides prefix and suffix and that no comma or
  // semicolon was typed, so "John Doe" gives true, while "Doe, John" and three words give false.
  return last - first == 2 && typed.FindOneOf(u",;") < 0;
}

CString CSemiColonAdrItem::GetShowedText() const {
  // Puts the parts into the line order that ParseEnteredText reads: street, then code, city and
  // region, then country. PostOffice and Ext are not shown.
  CComaSepStr cityLine(u" ", false);
  for (AdrItemType part : {PostalCode, City, Region}) cityLine.Add(GetData(part));
  CComaSepStr lines(u"\r\n", false);
  lines.Add(GetData(Street));
  lines.Add(static_cast<const CString&>(cityLine));
  lines.Add(GetData(Country));
  return lines;
}

void CSemiColonAdrItem::ParseEnteredText(const char16_t* text) {
  std::vector<CString> lines;
  for (const CString& line : SplitLines(text ? std::u16string_view(text, WcsLen(text)) : std::u16string_view())) {
    CString trimmed(line);
    trimmed.Trim();
    if (!trimmed.IsEmpty()) lines.push_back(trimmed);
  }
  // Lines are taken from the end: with three or more the last is the country, then with two or
  // more left the last is the city line, and the rest is the street. "1 Main St", "12345
  // Springfield IL", "USA" fills all five parts, while two lines are read as street and city line.
  if (lines.size() >= 3) {
    SetData(Country, lines.back());
    lines.pop_back();
  }
  if (lines.size() >= 2) {
    std::vector<CString> words;
    int pos = 0;
    for (CString word = lines.back().Tokenize(u" \t", pos); pos >= 0; word = lines.back().Tokenize(u" \t", pos))
      words.push_back(word);
    lines.pop_back();
    size_t k = 0;
    CString postalCode;
    // The code is taken off only when another word follows, so a lone number becomes the city.
    if (words.size() > 1 && cs_isdigit(words[0])) postalCode = words[k++];
    SetData(PostalCode, postalCode);
    SetData(City, k < words.size() ? words[k++] : CString());
    CComaSepStr region(u" ", false);
    for (; k < words.size(); ++k) region.Add(words[k]);
    SetData(Region, static_cast<const CString&>(region));
  }
  if (!lines.empty()) {
    CComaSepStr street(u"\r\n", false);
    for (const CString& line : lines) street.Add(line);
    SetData(Street, static_cast<const CString&>(street));
  }
}

// ---------------------------------------------------------------------------
// The card

CVcard::CVcard(const char16_t* text) { ParseVal(text); }

void CVcard::ParseVal(const char16_t* text) {
  m_props.clear();
  m_source = CString(text ? text : u"");
  m_source.TrimLeft(u" \t\r\n");
  m_source.TrimRight();
  std::vector<CString> lines = SplitLines(m_source.View());
  // With another first line the card has no properties, but m_source still keeps the trimmed text.
  // The trimming above lets blank lines stand before the opening line.
  if (lines.empty() || !IsLine(lines[0], u"BEGIN:VCARD")) return;

  size_t i = 1;
  while (i < lines.size()) {
    CString line = lines[i++];
    if (IsLine(line, u"")) continue;
    if (IsLine(line, u"END:VCARD")) break;
    // A head folded over several lines.
    while (line.Find(u':') < 0 && i < lines.size() && IsFolded(lines[i])) line += lines[i++].Mid(1);

    int pos = 0;
    // GetTag stops on the ":" or ";" behind the name, and the parameter loop and the test for a
    // value below go on from there.
    CString name = GetTag(line, pos);
    // A group prefix ("item1.") ties properties together (an address and its label):
    // kept beside the key.
    const int dot = name.ReverseFind(u'.');
    // "item1.ADR" gives the group "item1" and the name "ADR"; without a dot ReverseFind gives -1,
    // and Mid(0) keeps the whole name.
    const CString group = dot > 0 ? name.Left(dot) : CString();
    name = name.Mid(dot + 1);
    // A blank after the group's dot would start the written line: a folded line.
    name.Trim();
    name.MakeUpper();
    if (name.IsEmpty()) continue;
    EncType enc;
    std::vector<CString> types;
    while (pos < line.GetLength() && line[pos] == u';') {
      ++pos;
      TakeParameter(name, GetTag(line, pos), enc, types);
    }
    // A line without a ":" after its head has no value and is dropped.
    if (pos >= line.GetLength() || line[pos] != u':') continue;
    CString value = line.Mid(pos + 1);

    if (enc.IsBase64()) {
      // The data runs over the following lines up to a blank line or a property line.
      enc = EncType(EncType::encBase64);
      CComaSepStr data(u"\r\n", false);
      data.Add(CStringTrim(value));
      // Blank lines before the data are passed over, and one after it ends it. A ":" is no Base64
      // character, so a line holding one is the next property and is left for the outer loop.
      while (i < lines.size()) {
        CString next = CStringTrim(lines[i]);
        if (next.IsEmpty()) {
          ++i;
          if (!static_cast<const CString&>(data).IsEmpty()) break;
          continue;
        }
        if (next.Find(u':') >= 0) break;
        data.Add(next);
        ++i;
      }
      value = data;
    } else {
      // Continuation lines: folded ones (a leading blank or tab, which is dropped) and,
      // for quoted-printable, those after a soft line break ("=" at the line's end).
      std::vector<std::pair<CString, bool>> more;  // line, follows a soft line break
      bool literalBlanks = value.FindOneOf(u" \t") >= 0;
      // The pointer to the line before is set anew after each emplace_back, because a growing
      // vector moves its elements.
      for (const CString* last = &value; i < lines.size(); last = &more.back().first, ++i) {
        // Judged by the line before: after a soft break the next line belongs to the value even
        // without a leading blank, and even if it looks like a property.
        bool soft = enc.IsQuotedPrintable() && !last->IsEmpty() && (*last)[last->GetLength() - 1] == u'=';
        if (!soft && !IsFolded(lines[i])) break;
        more.emplace_back(lines[i], soft);
        if (lines[i].Mid(IsFolded(lines[i]) ? 1 : 0).FindOneOf(u" \t") >= 0) literalBlanks = true;
      }
      // After a soft line break a leading blank is text, unless the writer never writes
      // blanks as they are (it encodes them as =20): then it only folds the line.
      for (const auto& [next, soft] : more) {
        if (soft) {
          // The "=" that marked the break goes before the next line is joined: "caf=C3=" and "=A9"
          // give "caf=C3=A9".
          value.Truncate(value.GetLength() - 1);
          value += literalBlanks || !IsFolded(next) ? next : next.Mid(1);
        } else {
          value += next.Mid(1);
        }
      }
    }
    // Tested after the value was read, so that its continuation lines are used up too. GetVal
    // writes these three lines itself.
    if (name == u"VERSION" || name == u"BEGIN" || name == u"END") continue;

    // The types follow "TYPE=" on the key; a parameter of another name keeps its own
    // name and stands apart, so its value list reads back the same.
    CString key(name);
    bool typeOpen = false;
    // "TEL;TYPE=HOME;TYPE=VOICE" arrives as the types "home" and "voice" and gives the key
    // "TEL;TYPE=home;voice", one of those PhoneKeys asks for.
    for (const CString& t : types) {
      const bool other = t.Find(u'=') >= 0;
      key += !other && !typeOpen ? u";TYPE=" : u";";
      key += t;
      typeOpen = typeOpen || !other;
    }
    m_props.push_back(Property{key, enc, value, group});
  }
}

CString CVcard::GetVal() const {
  CString text(u"BEGIN:VCARD\r\nVERSION:2.1\r\n");
  for (size_t k = 0; k < m_props.size(); ++k) {
    const Property& p = m_props[k];
    if (k > 0) text += u"\r\n";
    if (!p.group.IsEmpty()) text += p.group + u".";
    text += p.key;
    // ParseVal takes "b" for Base64 as well, so a written card reads back with the same encoding.
    if (p.enc.IsQuotedPrintable())
      text += u";ENCODING=QUOTED-PRINTABLE";
    else if (p.enc.IsBase64())
      text += u";ENCODING=b";
    if (p.enc.m_flags & EncType::encUTF8)
      text += u";CHARSET=UTF-8";
    else if (p.enc.m_flags & EncType::encLatin1)
      text += u";CHARSET=ISO-8859-1";
    else if (p.enc.m_flags & EncType::encWin1252)
      text += u";CHARSET=WINDOWS-1252";
    text += u':';
    CString value = p.value;
    // A quoted-printable value never ends in a soft line break (a card cut short
    // leaves one): the next line of the card would join the value when read.
    if (p.enc.IsQuotedPrintable())
      while (!value.IsEmpty() && value[value.GetLength() - 1] == u'=') value.Truncate(value.GetLength() - 1);
    text += value;
  }
  text += u"\r\nEND:VCARD";
  return text;
}

// The occurrence is counted down on matches alone, so 0 asks for the first property with the key
// and 1 for the second. The key must match in full, and the group plays no part.
int CVcard::Find(const char16_t* key, int occurrence) const {
  if (!key) return -1;
  for (size_t k = 0; k < m_props.size(); ++k)
    if (m_props[k].key == key && occurrence-- == 0) return static_cast<int>(k);
  return -1;
}

CString CVcard::Decode(const Property& p) {
  // Base64 data stays text here; Photo turns it into bytes.
  if (p.enc.IsBase64() || p.value.IsEmpty()) return p.value;
  if (p.enc.IsQuotedPrintable())
    return BytesToText(DecodeQuotedPrintable(kel::Utf16ToAnsi(p.value.View())), p.enc);
  if (p.enc.IsUTF8() && HasNonAscii(p.value.View())) {
    // 8-bit UTF-8 read one byte a character: back to the bytes, then as UTF-8.
    for (char16_t c : p.value.View())
      if (kel::Utf16CharToAnsi(c) < 0) return p.value;  // already decoded text
    std::string bytes = kel::Utf16ToAnsi(p.value.View());
    // Bytes that are not valid UTF-8 show that the text was not UTF-8 read byte by byte, so it is
    // returned as stored.
    if (IsValidUtf8(bytes)) return CString(kel::Utf8ToUtf16(bytes));
  }
  return p.value;
}

CString CVcard::GetVal(const char16_t* key) const {
  int k = Find(key);
  return k < 0 ? CString() : Decode(m_props[k]);
}

double CVcard::GetValD(const char16_t* key) const { return ParseDate(GetVal(key)); }

void CVcard::Remove(const char16_t* key) {
  int k = Find(key);
  if (k >= 0) m_props.erase(m_props.begin() + k);
}

void CVcard::RemoveAll(const char16_t* key) {
  // Searches again after each erase, because the indexes behind the erased property have moved.
  for (int k; (k = Find(key)) >= 0;) m_props.erase(m_props.begin() + k);
}

// Stores the text as given, so it must already be in the encoding that enc names; the form without
// enc encodes first. A null or empty text removes the first property with the key.
void CVcard::SetVal(const char16_t* key, const char16_t* text, EncType enc) {
  if (!key) return;
  if (!text || !*text) {
    Remove(key);
    return;
  }
  int k = Find(key);
  // An existing property keeps its place in the card and its group; a new one goes to the end
  // without a group.
  if (k >= 0) {
    m_props[k].enc = enc;
    m_props[k].value = text;
  } else {
    m_props.push_back(Property{CString(key), enc, CString(text)});
  }
}

void CVcard::SetVal(const char16_t* key, const char16_t* text) {
  EncType enc;
  CString value = text ? EncodeText(CString(text), enc) : CString();
  SetVal(key, value, enc);
}

bool CVcard::IsKeptDate(double date) { return date >= kFirstKeptDate; }

void CVcard::SetVal(const char16_t* key, const CDateTime& date) {
  // A date before the limit removes the property, so an unset date of 0 leaves none in the card.
  if (IsKeptDate(date))
    SetVal(key, CDateTimeISO(static_cast<double>(date)).FormatISO(), EncType());
  else
    Remove(key);
}

double CVcard::BirthDay() const {
  // A missing or empty value reads as 0, and a date too early to be kept is reported as 0 as well.
  double date = GetValD(kKeyBirthDay);
  return IsKeptDate(date) ? date : 0;
}

CSemiColonN CVcard::Name() const { return CSemiColonN(GetVal(kKeyName)); }

void CVcard::SetName(const CSemiColonN& name, bool setTitle) {
  EncType enc;
  CString value = name.GetEncString(enc);
  SetVal(kKeyName, value, enc);
  if (setTitle) SetVal(kKeyTitle, name.GetShowedText());
}

CSemiColonAdrItem CVcard::Address(AdrType kind) const { return CSemiColonAdrItem(GetVal(GetKey(kind))); }

void CVcard::SetAddress(AdrType kind, const CSemiColonAdrItem& address, bool setLabel) {
  EncType enc;
  CString value = address.GetEncString(enc);
  SetVal(GetKey(kind), value, enc);
  if (setLabel) SetAddressLabel(kind, address.GetShowedText());
}

CString CVcard::AddressLabel(AdrType kind) const {
  CString label = GetVal(GetLabelKey(kind));
  // A card without a label of its own gets one made from the address parts.
  return label.IsEmpty() ? Address(kind).GetShowedText() : label;
}

void CVcard::SetAddressLabel(AdrType kind, const char16_t* text) { SetVal(GetLabelKey(kind), text); }

int CVcard::FindFirstValue(const std::vector<CString>& keys) const {
  // The order of keys is the order of preference, and a property that is there but decodes to
  // nothing does not stop the search.
  for (const CString& key : keys) {
    int k = Find(key);
    if (k >= 0 && !Decode(m_props[k]).IsEmpty()) return k;
  }
  return -1;
}

std::vector<CString> CVcard::PhoneKeys(PhoneType kind) {
  // For a fax number these are "TEL;TYPE=fax", "TEL;TYPE=fax;voice" and "TEL;TYPE=work;fax", tried
  // in this order.
  return {GetKey(kind), GetKey(kind) + u";" + GetSubKey(phoneVoice), GetKey(phoneWork, kind)};
}

std::vector<CString> CVcard::EMailKeys(EMailType kind) {
  std::vector<CString> keys{GetKey(kind)};
  if (kind == emailDefault) keys.push_back(GetKey(emailInternet));
  return keys;
}

int CVcard::FindEMail(EMailType kind) const {
  int k = FindFirstValue(EMailKeys(kind));
  if (k >= 0 || kind != emailDefault) return k;
  // The default address: else the first e-mail address of any type.
  for (size_t j = 0; j < m_props.size(); ++j) {
    const CString& key = m_props[j].key;
    // The ";" in the comparison keeps out properties whose names merely begin with EMAIL.
    if ((key == u"EMAIL" || key.Left(6) == u"EMAIL;") && !Decode(m_props[j]).IsEmpty()) return static_cast<int>(j);
  }
  return -1;
}

CString CVcard::Phone(PhoneType kind) const {
  int k = FindFirstValue(PhoneKeys(kind));
  return k < 0 ? CString() : Decode(m_props[k]);
}

CString CVcard::EMail(EMailType kind) const {
  int k = FindEMail(kind);
  return k < 0 ? CString() : Decode(m_props[k]);
}

void CVcard::SetFoundValue(int k, const CString& ownKey, const char16_t* text) {
  CString value(text ? text : u"");
  // An unchanged value is left alone, so its encoding stays as it was read.
  if (k >= 0 && Decode(m_props[k]) == value) return;
  if (k < 0) {
    SetVal(ownKey, value);
  } else if (value.IsEmpty()) {
    m_props.erase(m_props.begin() + k);
  } else {
    // The value stays under the key it was found under.
    m_props[k].value = EncodeText(value, m_props[k].enc);
  }
}

void CVcard::SetPhone(PhoneType kind, const char16_t* text) {
  // Uses the same search as Phone, so the number that Phone returns is the one replaced, instead
  // of a second one being added under another key.
  SetFoundValue(FindFirstValue(PhoneKeys(kind)), GetKey(kind), text);
}

void CVcard::SetEMail(EMailType kind, const char16_t* text) { SetFoundValue(FindEMail(kind), GetKey(kind), text); }

namespace {

bool IsPhotoKey(const CString& key) { return key == u"PHOTO" || key.Left(6) == u"PHOTO;"; }

// The type of photo bytes without a type of their own: GIF and JPEG by their first
// bytes, else none.
PhotoType PhotoTypeOfBytes(const std::vector<BYTE>& bytes) {
  if (bytes.size() > 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F') return photoGif;
  if (bytes.size() > 1 && bytes[0] == 0xFF) return photoJpeg;
  return photoNone;
}

}  // namespace

PhotoType CVcard::Photo(std::vector<BYTE>& bytes) const {
  bytes.clear();
  const Property* photo = nullptr;
  PhotoType type = photoNone;
  // Tries the keys in the order of PhotoType, starting with the bare "PHOTO", and stops at the
  // first one with data.
  for (int t = photoNone; t <= photoIcon && !photo; ++t) {
    int k = Find(GetKey(static_cast<PhotoType>(t)));
    if (k < 0 || m_props[k].value.IsEmpty()) continue;
    photo = &m_props[k];
    type = static_cast<PhotoType>(t);
  }
  // A photo of another type (PNG, "image/jpeg", ...): its bytes all the same.
  for (size_t k = 0; k < m_props.size() && !photo; ++k)
    if (IsPhotoKey(m_props[k].key) && !m_props[k].value.IsEmpty()) photo = &m_props[k];
  if (!photo) return photoNone;
  std::string text = kel::Utf16ToAnsi(photo->value.View());
  // An upper bound for the decoded size: four characters give three bytes, and 3 more cover an
  // incomplete group, so 10 characters get 9 bytes. The next line cuts the buffer to the count
  // Base64Decode returns.
  bytes.resize(text.size() / 4 * 3 + 3);
  bytes.resize(Base64Decode(text.c_str(), bytes.data(), static_cast<int>(bytes.size())));
  return type != photoNone ? type : PhotoTypeOfBytes(bytes);
}

void CVcard::SetPhoto(const std::vector<BYTE>& bytes, const char16_t* fileExt) {
  // Comes before the test for empty bytes, so setting an empty photo removes the old one.
  ClearPhoto();
  // The extension is compared with its dot, as in ".jpg"; a null or unknown one leaves photoNone,
  // and the data goes under the bare "PHOTO".
  PhotoType type = photoNone;
  for (int t = photoJpeg; t <= photoIcon; ++t)
    if (fileExt && CString(fileExt).CompareNoCase(kPhotoExts[t]) == 0) type = static_cast<PhotoType>(t);
  if (bytes.empty()) return;
  std::string data = Base64Encode(bytes.data(), static_cast<int>(bytes.size()));
  SetVal(GetKey(type), CString(data.c_str()), EncType(EncType::encBase64));
}

// Walks from the back, so an erase does not shift the indexes still to be visited.
void CVcard::ClearPhoto() {
  // photos of every type: a card keeps one photo
  for (size_t k = m_props.size(); k-- > 0;)
    if (IsPhotoKey(m_props[k].key)) m_props.erase(m_props.begin() + static_cast<std::ptrdiff_t>(k));
}

// More than a test: a card with a name but no title gets its title from the name. A card without a
// name is refused.
bool CVcard::IsCorrecVCard() {
  CSemiColonN name = Name();
  if (name.IsEmpty()) return false;
  if (Title().IsEmpty()) SetTitle(name.GetShowedText());
  return true;
}

void CVcard::Combine(const CVcard& other) {
  // a property of the other card replaces the one of the same group and key
  std::map<CString, int> seen;  // by group and key
  // Unlike Find, this compares the group too, so that "item1.ADR" does not replace "item2.ADR".
  const auto find = [this](const Property& p, int occurrence) {
    for (size_t k = 0; k < m_props.size(); ++k)
      if (m_props[k].key == p.key && m_props[k].group == p.group && occurrence-- == 0) return static_cast<int>(k);
    return -1;
  };
  for (const Property& p : other.m_props) {
    // Counts how often the pair has come up so far, so repeated properties are matched in order:
    // with two of a kind in other and one here, the first replaces it and the second is added.
    int k = find(p, seen[p.group + u"." + p.key]++);
    if (k >= 0) {
      m_props[k].enc = p.enc;
      m_props[k].value = p.value;
    } else {
      m_props.push_back(p);
    }
  }
}

CString CVcard::GetSubKey(NType part) { return Word(kNWords, part); }
CString CVcard::GetSubKey(AdrItemType part) { return Word(kAdrItemWords, part); }
CString CVcard::GetSubKey(AdrType kind) { return Word(kAdrWords, kind); }
CString CVcard::GetSubKey(PhoneType kind) { return Word(kPhoneWords, kind); }
CString CVcard::GetSubKey(EMailType kind) { return Word(kEMailWords, kind); }
CString CVcard::GetSubKey(UrlType kind) { return Word(kUrlWords, kind); }
CString CVcard::GetSubKey(IMType kind) { return Word(kIMWords, kind); }
CString CVcard::GetSubKey(PhotoType type) { return Word(kPhotoWords, type); }
CString CVcard::GetFileExt(PhotoType type) { return Word(kPhotoExts, type); }

// The keys must be spelled as ParseVal builds them, the name in upper case and the types in lower
// case, or Find misses them.
CString CVcard::GetKey(AdrType kind) { return u"ADR;TYPE=" + GetSubKey(kind); }
CString CVcard::GetLabelKey(AdrType kind) { return u"LABEL;TYPE=" + GetSubKey(kind); }
CString CVcard::GetKey(PhoneType kind) { return u"TEL;TYPE=" + GetSubKey(kind); }
CString CVcard::GetKey(PhoneType kind, PhoneType second) { return GetKey(kind) + u";" + GetSubKey(second); }

CString CVcard::GetKey(EMailType kind) {
  CString word = GetSubKey(kind);
  return word.IsEmpty() ? CString(u"EMAIL;TYPE=internet") : u"EMAIL;TYPE=internet;" + word;
}

CString CVcard::GetKey(UrlType kind) {
  CString word = GetSubKey(kind);
  return word.IsEmpty() ? CString(u"URL") : u"URL;TYPE=" + word;
}

CString CVcard::GetKey(IMType kind) { return GetSubKey(kind); }

CString CVcard::GetKey(PhotoType type) {
  CString word = GetSubKey(type);
  return word.IsEmpty() ? CString(u"PHOTO") : u"PHOTO;TYPE=" + word;
}

CString CVcard::GetRow(const CString& text, int& pos) {
  // Leaves pos behind the whole run of CR and LF, so empty lines between rows are skipped.
  int start = pos, n = text.GetLength();
  while (pos < n && text[pos] != u'\r' && text[pos] != u'\n') ++pos;
  CString row = text.Mid(start, pos - start);
  while (pos < n && (text[pos] == u'\r' || text[pos] == u'\n')) ++pos;
  row.Trim();
  return row;
}

CString CVcard::GetTag(const CString& text, int& pos) {
  int start = pos, n = text.GetLength();
  // A separator inside double quotes belongs to the tag, so X="a:b";Y stops at the ";". The
  // position is left on the separator, or at the end of the text.
  bool quoted = false;
  for (; pos < n; ++pos) {
    char16_t c = text[pos];
    if (c == u'"') quoted = !quoted;
    if (!quoted && (c == u':' || c == u';')) break;
  }
  CString tag = text.Mid(start, pos - start);
  tag.Trim();
  return tag;
}

// ---------------------------------------------------------------------------
// Files and the index text

CVcards::CVcards(const char16_t* path) {
  std::string posix = kel::ToPosixPath(CString(path ? path : u""));
  std::error_code error;
  // With the error_code a failed check gives false instead of an exception, so a missing file
  // gives an empty list.
  if (posix.empty() || !std::filesystem::is_regular_file(posix, error)) return;
  std::string bytes;
  if (!kel::ReadWholeFile(posix, &bytes)) return;
  std::u16string text = XMLParse::DecodeXMLFileBytes(bytes);
  CString card;
  for (const CString& line : SplitLines(text)) {
    card += line;
    card += u"\r\n";
    CString trimmed(line);
    trimmed.TrimLeft();
    // Nine characters are compared, the length of the mark, so trailing blanks do not matter.
    if (trimmed.Left(9).CompareNoCase(u"END:VCARD") == 0) {
      Add(card);
      card.Empty();
    }
  }
  // What follows the last mark is tried as a card too, so one cut off before its end can still be
  // kept; a blank rest has no name and is refused by Add.
  Add(card);
}

void CVcards::Add(const char16_t* text) {
  if (!text || !*text) return;
  CVcard card(text);
  if (card.IsCorrecVCard()) push_back(card);
}

CString PrepareVCardForZD(const char16_t* text) {
  CVcard card(text);
  CString source = card.GetOriginalParsed();
  int pos = 0;
  // A text that is no card goes back unchanged.
  if (CVcard::GetRow(source, pos).CompareNoCase(u"BEGIN:VCARD") != 0) return CString(text ? text : u"");
  CComaSepStr lines(u"\r\n", false);
  // Photos and other Base64 data are left out; the remaining values go in decoded and without
  // their keys.
  for (const CVcard::Property& p : card.GetProperties())
    if (!p.enc.IsBase64()) lines.Add(CVcard::Decode(p));
  return lines;
}

}  // namespace vCard
