// The one model of vCard 2.1 text for the whole system: a card as an ordered list of
// properties (key, encoding, stored value) with typed access to names, addresses,
// phones, e-mail and instant-messaging addresses, web addresses, dates and the photo,
// read from and written back to vCard 2.1 text.
//
// A key is the property name followed by its type parameters, lower-cased and
// normalised: "TEL;TYPE=work;voice" for TEL;WORK;VOICE, TEL;TYPE=WORK;TYPE=VOICE or
// TEL;TYPE=WORK,VOICE. Keys are compared exactly. A card may hold a key more than once
// (two home phones): the properties keep their order, the typed readers and setters
// work on the first one of a key, and every one is written back.
#pragma once

#include <vector>

#include "kelmirshare/foundation/DateTime.h"
#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace vCard {

// How a stored value is encoded.
struct EncType {
  enum : DWORD {
    encQuotedPrintable = 1,
    encBase64 = 2,
    encUTF8 = 4,      // the bytes are UTF-8 (CHARSET=UTF-8)
    encLatin1 = 8,    // the bytes are ISO-8859-1 (CHARSET=ISO-8859-1)
    encWin1252 = 16,  // the bytes are Windows-1252 (CHARSET=WINDOWS-1252)
  };
  DWORD m_flags = 0;

  EncType(DWORD flags = 0) : m_flags(flags) {}  // NOLINT(google-explicit-constructor)
  bool IsQuotedPrintable() const { return (m_flags & encQuotedPrintable) != 0; }
  bool IsBase64() const { return (m_flags & encBase64) != 0; }
  bool IsUTF8() const { return (m_flags & encUTF8) != 0; }
  bool operator==(const EncType& other) const { return m_flags == other.m_flags; }
};

// Parts of "N".
enum NType { FamilyName = 0, GivenName, AddName, HonorificPref, HonorificSuff };
// Parts of "ADR".
enum AdrItemType { PostOffice = 0, Ext, Street, City, Region, PostalCode, Country };
// Kinds; the value is the position of the kind's word (see CVcard::GetSubKey).
enum AdrType { adrNone = 0, adrWork, adrDom, adrHome, adrIntl, adrParcel, adrPostal };
enum PhoneType {
  phoneNone = 0, phoneWork, phoneCar, phoneFax, phoneHome, phoneIsdn, phoneCell, phonePager, phoneVoice
};
enum EMailType { emailNone = 0, emailDefault, emailHome, emailWork, emailInternet };
enum UrlType { urlNone = 0, urlDefault, urlHome, urlWork };
enum IMType { imNone = 0, imICQ, imMSN, imYahoo, imSkype, imAIM };
enum PhotoType { photoNone = 0, photoJpeg, photoBitmap, photoGif, photoIcon };

// Keys of the plain typed properties.
inline constexpr const char16_t* kKeyTitle = u"FN";
inline constexpr const char16_t* kKeyName = u"N";
inline constexpr const char16_t* kKeyNickName = u"NICKNAME";
inline constexpr const char16_t* kKeyBirthDay = u"BDAY";
inline constexpr const char16_t* kKeyCompany = u"ORG";
inline constexpr const char16_t* kKeyJob = u"TITLE";
inline constexpr const char16_t* kKeyNote = u"NOTE";

// A value of parts separated by ";" (the name, an address). Inside a part, ";" is
// written as "\;" and "\" as "\\"; reading also takes "\," and "\:" for "," and ":".
class CSemiColonValBase {
 public:
  // Split at each unescaped ";": empty parts between separators are kept, an empty
  // rest after the last separator is not.
  CSemiColonValBase(const char16_t* text = nullptr);  // NOLINT(google-explicit-constructor)
  virtual ~CSemiColonValBase() = default;

  // Empty beyond the end.
  CString GetData(int index) const;
  // Extends the list with empty parts when the index lies beyond its end.
  void SetData(int index, const char16_t* text);
  // True when every part is empty.
  bool IsEmpty() const;
  // The value as stored in a card: every part escaped and encoded alike, each followed
  // by ";". enc becomes quoted-printable and UTF-8 when a part holds a character
  // outside ASCII, else quoted-printable when encoding changes a part, else 0.
  // Empty when every part is empty.
  CString GetEncString(EncType& enc) const;
  // Empties every part.
  void clear();
  int GetCount() const { return static_cast<int>(m_parts.size()); }

 protected:
  std::vector<CString> m_parts;
};

// The number of parts of each kind of value.
constexpr int PartCount(NType) { return 5; }
constexpr int PartCount(AdrItemType) { return 7; }

// A value with the parts of an enumeration; it holds at least all of them, so that it
// is written with every part.
template <class Part>
class CSemiColonValImpl : public CSemiColonValBase {
 public:
  CSemiColonValImpl(const char16_t* text = nullptr)  // NOLINT(google-explicit-constructor)
      : CSemiColonValBase(text) {
    if (GetCount() < PartCount(Part())) m_parts.resize(PartCount(Part()));
  }
  using CSemiColonValBase::GetData;
  using CSemiColonValBase::SetData;
  CString GetData(Part part) const { return CSemiColonValBase::GetData(static_cast<int>(part)); }
  void SetData(Part part, const char16_t* text) { CSemiColonValBase::SetData(static_cast<int>(part), text); }
};

class CSemiColonN : public CSemiColonValImpl<NType> {
 public:
  using CSemiColonValImpl<NType>::CSemiColonValImpl;
  // HonorificPref, GivenName, AddName, FamilyName, HonorificSuff: the non-empty ones
  // joined by one blank.
  CString GetShowedText() const;
  // A name as typed: words at commas, blanks and semicolons; a leading honorific prefix
  // and a trailing suffix (string resources 2257 and 2258, without case), then the
  // first word is the given name, the last the family name, those between the
  // additional names. True when the split is plain: a given and a family name and
  // nothing between, with no comma or semicolon that might mean another order.
  bool ParseEnteredText(const char16_t* text);
};

class CSemiColonAdrItem : public CSemiColonValImpl<AdrItemType> {
 public:
  using CSemiColonValImpl<AdrItemType>::CSemiColonValImpl;
  // Street; PostalCode, City and Region joined by blanks; Country: the non-empty lines
  // joined by CR LF.
  CString GetShowedText() const;
  // An address as typed, in the lines of GetShowedText: with three lines or more the
  // last is the Country; with two or more the (then) last is "[postal code] city
  // [region]"; the lines before it, in their order, are the Street. Parts the text
  // does not reach (PostOffice, Ext, and those of missing lines) keep their values.
  void ParseEnteredText(const char16_t* text);
};

class CVcard;
CString PrepareVCardForZD(const char16_t* text);

class CVcard {
 public:
  struct Property {
    CString key;
    EncType enc;
    CString value;  // as it stands in the card, still encoded
    // The group the property belongs to ("item1" of "item1.EMAIL"), as written; it is
    // no part of the key, so lookups find grouped properties, and is written back.
    CString group;
  };

  // Parses the text (see ParseVal); null gives an empty card.
  explicit CVcard(const char16_t* text = nullptr);
  CVcard(const CVcard&) = default;
  CVcard& operator=(const CVcard&) = default;
  virtual ~CVcard() = default;

  // Replaces the card's content with the parse of the text. The text must begin with
  // "BEGIN:VCARD" (else the card stays empty); lines may end with CR LF, LF or CR;
  // folded lines (a following line that begins with a blank or tab, which is dropped)
  // and quoted-printable soft line breaks are joined; base64 values run over their
  // following lines up to a blank line or the next property line; reading ends at
  // "END:VCARD" or at the end of the text. VERSION is not kept (the writer adds it).
  void ParseVal(const char16_t* text);
  // The text last given to ParseVal, leading blanks and line breaks removed and
  // trailing white space trimmed.
  const CString& GetOriginalParsed() const { return m_source; }

  // The card as vCard 2.1 text: "BEGIN:VCARD", "VERSION:2.1", one line per property
  // (key, encoding and charset parameters, ":" and the stored value), "END:VCARD";
  // lines joined by CR LF, none after the last.
  CString GetVal() const;
  // The decoded value of the first property of that key; empty when absent. Base64
  // values come back undecoded.
  CString GetVal(const char16_t* key) const;
  // The value read as a date ("yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", "yyyyMMdd", with an
  // optional "T" time); 0 when empty or no date.
  double GetValD(const char16_t* key) const;
  // Stores the text with the encoding it needs: non-ASCII text as quoted-printable
  // UTF-8, text that quoted-printable changes (line breaks, "=", ...) as
  // quoted-printable, other text as it is. An empty or null text removes the key.
  void SetVal(const char16_t* key, const char16_t* text);
  // Stores the text as given with the given encoding.
  void SetVal(const char16_t* key, const char16_t* text, EncType enc);
  // Stores a date from 1900-01-01 on as "yyyy-MM-dd HH:mm:ss"; an earlier one (and 0)
  // removes the key.
  void SetVal(const char16_t* key, const CDateTime& date);

  // True for the dates a card keeps: from 1900-01-01 (OLE date 2) on.
  static bool IsKeptDate(double date);

  CString Title() const { return GetVal(kKeyTitle); }
  void SetTitle(const char16_t* text) { SetVal(kKeyTitle, text); }
  CString NickName() const { return GetVal(kKeyNickName); }
  void SetNickName(const char16_t* text) { SetVal(kKeyNickName, text); }
  double BirthDay() const;
  void SetBirthDay(double date) { SetVal(kKeyBirthDay, CDateTime(date)); }
  CString Company() const { return GetVal(kKeyCompany); }
  void SetCompany(const char16_t* text) { SetVal(kKeyCompany, text); }
  CString Job() const { return GetVal(kKeyJob); }
  void SetJobW(const char16_t* text) { SetVal(kKeyJob, text); }
  CString Note() const { return GetVal(kKeyNote); }
  void SetNote(const char16_t* text) { SetVal(kKeyNote, text); }

  CSemiColonN Name() const;
  // Also sets "FN" to the name's shown text when setTitle is true.
  void SetName(const CSemiColonN& name, bool setTitle);

  CSemiColonAdrItem Address(AdrType kind) const;
  // Also sets the label of the kind to the address's shown text when setLabel is true.
  void SetAddress(AdrType kind, const CSemiColonAdrItem& address, bool setLabel = true);
  // The label of the kind; when it has none, the shown text of the kind's address.
  CString AddressLabel(AdrType kind) const;
  void SetAddressLabel(AdrType kind, const char16_t* text);

  // The number of the kind's key; else of that key followed by ";voice"; else of the
  // two-kind key of work and the kind.
  CString Phone(PhoneType kind) const;
  // Nothing when the text equals Phone(kind). Otherwise the value Phone(kind) read
  // is changed where it stands (removed for an empty text), or, when there is none,
  // the text is stored under the kind's own key.
  void SetPhone(PhoneType kind, const char16_t* text);
  // The address of the kind's key; for emailDefault also of emailInternet, and then
  // the first e-mail address of any type. SetEMail changes it as SetPhone does.
  CString EMail(EMailType kind) const;
  void SetEMail(EMailType kind, const char16_t* text);
  CString IM(IMType kind) const { return GetVal(GetKey(kind)); }
  void SetIM(IMType kind, const char16_t* text) { SetVal(GetKey(kind), text); }
  CString URL(UrlType kind) const { return GetVal(GetKey(kind)); }
  void SetURL(UrlType kind, const char16_t* text) { SetVal(GetKey(kind), text); }

  // The first photo of the types none, jpeg, bitmap, gif, icon, base64-decoded into
  // bytes; its type (for an untyped photo guessed from the bytes: "GIF" gives gif, a
  // first byte 0xFF jpeg). photoNone and no bytes when there is none.
  PhotoType Photo(std::vector<BYTE>& bytes) const;
  // Replaces every photo with the bytes, typed by the file extension (".jpg", ".bmp",
  // ".gif", ".ico", without case; any other: untyped).
  void SetPhoto(const std::vector<BYTE>& bytes, const char16_t* fileExt);
  void ClearPhoto();

  // False when the name is empty; otherwise fills an empty "FN" from the name.
  bool IsCorrecVCard();
  // Sets every property of the other card into this one, in its order: the n-th of a
  // key replaces this card's n-th of that key, or is added at the end.
  void Combine(const CVcard& other);

  const std::vector<Property>& GetProperties() const { return m_props; }

  static CString GetSubKey(NType part);
  static CString GetSubKey(AdrItemType part);
  static CString GetSubKey(AdrType kind);
  static CString GetSubKey(PhoneType kind);
  static CString GetSubKey(EMailType kind);
  static CString GetSubKey(UrlType kind);
  static CString GetSubKey(IMType kind);
  static CString GetSubKey(PhotoType type);
  static CString GetFileExt(PhotoType type);

  static CString GetKey(AdrType kind);
  static CString GetLabelKey(AdrType kind);
  static CString GetKey(PhoneType kind);
  static CString GetKey(PhoneType kind, PhoneType second);
  static CString GetKey(EMailType kind);
  static CString GetKey(UrlType kind);
  static CString GetKey(IMType kind);
  static CString GetKey(PhotoType type);

  // The line from pos up to the first CR, LF or the end, trimmed; pos moves past the
  // line breaks that follow (so empty lines vanish).
  static CString GetRow(const CString& text, int& pos);
  // The text from pos up to the first ":" or ";" outside double quotes (or the end),
  // trimmed; pos stays on that character.
  static CString GetTag(const CString& text, int& pos);

 protected:
  // The index of the occurrence-th property of the key; -1 when there is none.
  int Find(const char16_t* key, int occurrence = 0) const;
  // The index of the first of the keys whose first property has a non-empty value.
  int FindFirstValue(const std::vector<CString>& keys) const;
  // The property EMail reads; -1 when none.
  int FindEMail(EMailType kind) const;
  // Changes the value of property k where it is (an empty text removes it); with k
  // -1, sets ownKey.
  void SetFoundValue(int k, const CString& ownKey, const char16_t* text);
  // The keys Phone and EMail read, in order.
  static std::vector<CString> PhoneKeys(PhoneType kind);
  static std::vector<CString> EMailKeys(EMailType kind);
  // The value of a property, decoded.
  static CString Decode(const Property& property);
  // Removes the first property of the key, or all of them.
  void Remove(const char16_t* key);
  void RemoveAll(const char16_t* key);

  friend CString PrepareVCardForZD(const char16_t* text);

  std::vector<Property> m_props;
  CString m_source;
};

// Several cards of one file.
class CVcards : public std::vector<CVcard> {
 public:
  CVcards() = default;
  // Reads the cards of a file: a byte-order mark (UTF-8, UTF-16) decides its encoding,
  // else it is UTF-8 when it is valid UTF-8, else Windows-1252. Each card ends with its
  // "END:VCARD" line. A missing or unreadable file gives no cards.
  explicit CVcards(const char16_t* path);
  // Parses a card from the text and keeps it when IsCorrecVCard; an empty text is
  // ignored.
  void Add(const char16_t* text);
};

// The plain text of a card for the full-text index: the decoded values of its
// properties (base64 values left out), one a line, joined by CR LF. A text that is no
// card comes back unchanged.
CString PrepareVCardForZD(const char16_t* text);

}  // namespace vCard
