// The vCard model: reading, writing, encodings and the typed accessors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelmirshare/interchange/VCard.h"

namespace {

using namespace vCard;

// Wraps a body in the BEGIN and VERSION lines. It adds no END:VCARD, so a test that wants a closed
// card puts that line in its body, and one that leaves it out gets a card that simply stops.
CString Card(const char16_t* body, const char16_t* eol = u"\r\n") {
  CString text(u"BEGIN:VCARD");
  text += eol;
  text += u"VERSION:2.1";
  text += eol;
  CString b(body);
  // Bodies are written with a bare \n, which becomes the line end under test. A \r\n in a body
  // would turn into \r\r\n with the default.
  b.Replace(u"\n", eol);
  text += b;
  return text;
}

// Lists the keys in stored order with duplicates kept, so one comparison checks count, order and
// key spelling together. Group prefixes are not part of it.
std::vector<CString> Keys(const CVcard& card) {
  std::vector<CString> keys;
  for (const auto& p : card.GetProperties()) keys.push_back(p.key);
  return keys;
}

// Expected dates take the same ISO text route through CDateTimeISO as stored birthdays. The result
// counts in days, so noon adds 0.5.
double Date(int y, int m, int d) {
  CString iso;
  iso.Format(u"%04d-%02d-%02d 00:00:00", y, m, d);
  return CDateTimeISO(iso.GetString());
}

// Different spellings of the same parameters must end in one key, because lookups compare keys.
// Bare words and TYPE= lists merge in lower case behind a single TYPE=, while PREF, charset,
// encoding and the group prefix drop out. TYPE= stands before the first type word only:
// TEL;WORK;X-A=B,C;VOICE gives TEL;TYPE=work;x-a=b,c;voice.
TEST(VCard, PhoneParametersNormaliseToOneKey) {
  struct {
    const char16_t* line;
    const char16_t* key;
  } cases[] = {
      {u"TEL;WORK;VOICE:1", u"TEL;TYPE=work;voice"},
      {u"TEL;TYPE=WORK;TYPE=VOICE:1", u"TEL;TYPE=work;voice"},
      {u"TEL;TYPE=WORK,VOICE:1", u"TEL;TYPE=work;voice"},
      {u"TEL;WORK;PREF;VOICE:1", u"TEL;TYPE=work;voice"},
      {u"tel;type=work;type=pref;type=voice:1", u"TEL;TYPE=work;voice"},
      {u"TEL;TYPE=\"WORK,VOICE\":1", u"TEL;TYPE=work;voice"},
      {u"item1.TEL;CELL:1", u"TEL;TYPE=cell"},
      {u". TEL;CELL:1", u"TEL;TYPE=cell"},
      {u"TEL:1", u"TEL"},
      {u"EMAIL;INTERNET:1", u"EMAIL;TYPE=internet"},
      {u"EMAIL;TYPE=INTERNET;TYPE=HOME:1", u"EMAIL;TYPE=internet;home"},
      {u"NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:1", u"NOTE"},
      {u"NOTE;QUOTED-PRINTABLE;CHARSET=ISO-8859-1:1", u"NOTE"},
      {u"NOTE;ENCODING=8BIT;CHARSET=WINDOWS-1252:1", u"NOTE"},
      {u"X-SKYPE;TYPE=HOME;WORK:1", u"X-SKYPE"},
      {u"x-icq;PREF:1", u"X-ICQ"},
      {u"PHOTO;JPEG;ENCODING=BASE64:AA==", u"PHOTO;TYPE=jpeg"},
      {u"PHOTO;ENCODING=b;TYPE=GIF:AA==", u"PHOTO;TYPE=gif"},
      {u"N;LANGUAGE=de:x", u"N;language=de"},
      {u"TEL;X-A=B,C;WORK:1", u"TEL;x-a=b,c;TYPE=work"},
      {u"TEL;WORK;X-A=B,C;VOICE:1", u"TEL;TYPE=work;x-a=b,c;voice"},
      {u"TEL;TYPE20X=Y=WORK,VOICE:1", u"TEL;type20x=y=work,voice"},
      {u"TEL;TYPE==WORK;TYPE=VOICE:1", u"TEL;TYPE=voice"},
      {u"TEL;TYPE=\"WORK:X\",\"A;B\";CELL:1", u"TEL;TYPE=cell"},
      {u"TEL;CELL;TYPE=BASE64:1", u"TEL;TYPE=cell"},
  };
  for (const auto& c : cases) {
    CVcard card(Card(CString(c.line) + u"\nEND:VCARD"));
    // This has to be an ASSERT, since the next check indexes element 0 and would read past an
    // empty list.
    ASSERT_EQ(card.GetProperties().size(), 1u) << CString(c.line);
    EXPECT_EQ(card.GetProperties()[0].key, CString(c.key)) << CString(c.line);
    // The card as written reads back with the same key.
    CVcard again(card.GetVal().GetString());
    // Normalising must be stable: a written key such as TEL;TYPE=work;x-a=b,c;voice is parsed
    // again and may not change a second time.
    ASSERT_EQ(again.GetProperties().size(), 1u) << CString(c.line);
    EXPECT_EQ(again.GetProperties()[0].key, CString(c.key)) << CString(c.line);
  }

  CVcard card(Card(u"N:Schmidt;Anna\nTEL;WORK;VOICE:+49 1\nEND:VCARD"));
  EXPECT_EQ(Keys(card), (std::vector<CString>{u"N", u"TEL;TYPE=work;voice"}));
  // The lookup asks for work alone and still finds work;voice. A kind with no match gives an empty
  // string, as the home number shows.
  EXPECT_EQ(card.Phone(phoneWork), CString(u"+49 1"));
  EXPECT_EQ(card.Phone(phoneHome), CString());
}

// The accessors try a kind's own key first and then looser matches. The setters have to resolve to
// the same property as the getters, or an edit would add a second entry beside the one the user
// saw.
TEST(VCard, PhoneAndEMailFallbacks) {
  CVcard card(Card(u"N:a\nTEL;HOME;VOICE:11\nTEL;WORK;FAX:22\nTEL;CELL:33\nEMAIL;TYPE=OTHER:x@y\nEND:VCARD"));
  EXPECT_EQ(card.Phone(phoneHome), CString(u"11"));  // kind followed by voice
  EXPECT_EQ(card.Phone(phoneFax), CString(u"22"));   // work and the kind
  EXPECT_EQ(card.Phone(phoneCell), CString(u"33"));
  EXPECT_EQ(card.EMail(emailDefault), CString(u"x@y"));  // any type when no internet one
  // The fallback to an address of another type belongs to the default kind. Asking for home must
  // not return x@y, which is marked OTHER.
  EXPECT_EQ(card.EMail(emailHome), CString());

  // Unchanged: nothing moves. Changed: the value changes where it stands.
  card.SetPhone(phoneHome, u"11");
  // The fax number was found under work;fax, so the new value goes there. The key list below would
  // show an extra TEL;TYPE=fax if the setter used the plain key.
  card.SetPhone(phoneFax, u"44");
  card.SetEMail(emailDefault, u"new@y");
  EXPECT_EQ(Keys(card), (std::vector<CString>{u"N", u"TEL;TYPE=home;voice", u"TEL;TYPE=work;fax", u"TEL;TYPE=cell",
                                              u"EMAIL;TYPE=other"}));
  EXPECT_EQ(card.Phone(phoneFax), CString(u"44"));
  EXPECT_EQ(card.EMail(emailDefault), CString(u"new@y"));
  // Cleared: the property it was read from goes.
  card.SetPhone(phoneHome, u"");
  EXPECT_EQ(card.Phone(phoneHome), CString());
  // None yet: under the kind's own key.
  card.SetPhone(phonePager, u"55");
  card.SetEMail(emailWork, u"w@y");
  EXPECT_EQ(card.GetVal(u"TEL;TYPE=pager"), CString(u"55"));
  EXPECT_EQ(card.GetVal(u"EMAIL;TYPE=internet;work"), CString(u"w@y"));

  // A doubled type word stays doubled in the key, so this entry does not equal the default key
  // EMAIL;TYPE=internet and must be found by the looser match.
  CVcard internet(Card(u"EMAIL;TYPE=internet;internet:i@y\nEND:VCARD"));
  EXPECT_EQ(internet.EMail(emailDefault), CString(u"i@y"));
}

TEST(VCard, WritesTheVersion21Form) {
  CVcard empty;
  // With no properties a blank line stands between VERSION and END.
  EXPECT_EQ(empty.GetVal(), CString(u"BEGIN:VCARD\r\nVERSION:2.1\r\n\r\nEND:VCARD"));

  CVcard card;
  card.SetTitle(u"Anna Schmidt");
  card.SetNote(u"Zeile 1\r\nM\u00fcller = gut");
  card.SetCompany(u"ACME");
  // Passing an EncType stores the value as given and takes the flags from the caller, so here just
  // the charset parameter is written and the text is not encoded.
  card.SetVal(u"X-RAW", u"raw value", EncType(EncType::encLatin1));
  // Properties come out in the order they were set. In the note, CR LF becomes =0D=0A, the
  // u-umlaut its two UTF-8 bytes =C3=BC, and the literal equals sign =3D, as it would otherwise
  // start an escape.
  EXPECT_EQ(card.GetVal(),
            CString(u"BEGIN:VCARD\r\nVERSION:2.1\r\n"
                    u"FN:Anna Schmidt\r\n"
                    u"NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Zeile 1=0D=0AM=C3=BCller =3D gut\r\n"
                    u"ORG:ACME\r\n"
                    u"X-RAW;CHARSET=ISO-8859-1:raw value\r\n"
                    u"END:VCARD"));
  CVcard back(card.GetVal());
  EXPECT_EQ(back.Note(), CString(u"Zeile 1\r\nM\u00fcller = gut"));
  // Comparing the written text as well as the note catches changes in order, parameters or escapes
  // that a decoded value would hide.
  EXPECT_EQ(back.GetVal(), card.GetVal());
}

// Without an explicit EncType the text decides. Plain ASCII stays as it is, even with colons and
// semicolons; a line break or an equals sign calls for quoted-printable; non-ASCII adds UTF-8. The
// emoji is a surrogate pair in UTF-16 and must become one four-byte sequence, =F0=9F=98=80, not
// two separate ones.
TEST(VCard, SetValChoosesTheEncoding) {
  struct {
    const char16_t* text;
    DWORD flags;
    const char16_t* stored;
  } cases[] = {
      {u"plain text; with: colons", 0, u"plain text; with: colons"},
      {u"two\r\nlines", EncType::encQuotedPrintable, u"two=0D=0Alines"},
      {u"a=b", EncType::encQuotedPrintable, u"a=3Db"},
      {u"gr\u00fc\u00df", EncType::encQuotedPrintable | EncType::encUTF8, u"gr=C3=BC=C3=9F"},
      {u"\u20ac \U0001F600", EncType::encQuotedPrintable | EncType::encUTF8, u"=E2=82=AC =F0=9F=98=80"},
  };
  for (const auto& c : cases) {
    CVcard card;
    card.SetVal(u"NOTE", c.text);
    ASSERT_EQ(card.GetProperties().size(), 1u);
    EXPECT_EQ(card.GetProperties()[0].enc.m_flags, c.flags) << CString(c.text);
    // The property holds the encoded form, whereas GetVal with a key decodes it. Code that reads
    // value directly has to take enc into account.
    EXPECT_EQ(card.GetProperties()[0].value, CString(c.stored));
    EXPECT_EQ(CVcard(card.GetVal()).GetVal(u"NOTE"), CString(c.text));
  }
  CVcard card;
  card.SetVal(u"NOTE", u"x");
  // Null and empty text both remove the property. It is set again in between so that the second
  // removal has something to remove.
  card.SetVal(u"NOTE", nullptr);
  EXPECT_TRUE(card.GetProperties().empty());
  card.SetVal(u"NOTE", u"x");
  card.SetVal(u"NOTE", u"");
  EXPECT_TRUE(card.GetProperties().empty());
}

TEST(VCard, BirthdaysFrom1900AreKept) {
  struct {
    // Days as a double; 0.0 stands for no date.
    double date;
    const char16_t* stored;  // null: removed
  } cases[] = {
      {Date(1980, 6, 1), u"1980-06-01 00:00:00"},
      {Date(1970, 1, 1), u"1970-01-01 00:00:00"},
      {Date(1965, 3, 12), u"1965-03-12 00:00:00"},
      {Date(1900, 1, 1), u"1900-01-01 00:00:00"},
      {Date(2040, 2, 29), u"2040-02-29 00:00:00"},
      {Date(1899, 12, 31), nullptr},
      {0.0, nullptr},
  };
  for (const auto& c : cases) {
    CVcard card;
    // An old value is put in first, so the rejected dates must actively remove the property and
    // not merely skip the write.
    card.SetVal(kKeyBirthDay, u"old");
    card.SetBirthDay(c.date);
    EXPECT_EQ(card.GetVal(kKeyBirthDay), CString(c.stored ? c.stored : u"")) << c.date;
    CVcard back(card.GetVal());
    // Whole days survive the trip through text exactly, so plain equality is enough here. A
    // removed birthday reads as 0.0.
    EXPECT_EQ(back.BirthDay(), c.stored ? c.date : 0.0) << c.date;
  }
  // The limit is inclusive: the first day of 1900 is kept and the day before is not.
  EXPECT_TRUE(CVcard::IsKeptDate(Date(1900, 1, 1)));
  EXPECT_FALSE(CVcard::IsKeptDate(Date(1899, 12, 31)));

  // Dates as other programs write them.
  struct {
    const char16_t* text;
    double date;
  } read[] = {
      {u"1955-11-05", Date(1955, 11, 5)},
      {u"19551105", Date(1955, 11, 5)},
      {u"1955-11-05T00:00:00Z", Date(1955, 11, 5)},
      {u"1955-11-05 12:30:00", Date(1955, 11, 5) + 0.5 + 30.0 / 1440},
      {u"no date", 0.0},
  };
  for (const auto& c : read) {
    CVcard card(Card(CString(u"BDAY:") + c.text + u"\nEND:VCARD"));
    // A time of 12:30 is 0.5 + 30/1440 of a day, which a double cannot hold exactly. The tolerance
    // of 1e-6 day is about a tenth of a second.
    EXPECT_NEAR(card.GetValD(kKeyBirthDay), c.date, 1e-6) << CString(c.text);
  }
  CVcard early(Card(u"BDAY:1850-01-01\nEND:VCARD"));
  // The lower limit applies on reading too, so a well-formed date of 1850 in a foreign card counts
  // as no birthday.
  EXPECT_EQ(early.BirthDay(), 0.0);
}

TEST(VCard, StructuredValues) {
  CVcard card;
  CSemiColonN name;
  // A name without any content creates neither N nor FN, even when the title is asked for.
  card.SetName(name, true);
  EXPECT_TRUE(card.GetProperties().empty());

  name.SetData(FamilyName, u"Schmidt");
  // With false the formatted name is left alone, which is why the title stays empty although a
  // family name is now stored.
  card.SetName(name, false);
  // Each of the five parts is followed by its separator, the last one included, hence five
  // semicolons after Schmidt.
  EXPECT_EQ(card.GetVal(kKeyName), CString(u"Schmidt;;;;;"));
  EXPECT_EQ(card.Title(), CString());

  name.SetData(GivenName, u"Anna");
  name.SetData(HonorificPref, u"Dr.");
  name.SetData(FamilyName, u"Meier; Schmidt");
  name.SetData(AddName, u"a\\b");
  card.SetName(name, true);
  // A semicolon inside a part is written as \; and a backslash is doubled. Without this, "Meier;
  // Schmidt" would split in two on reading and shift the parts behind it.
  EXPECT_EQ(card.GetProperties()[0].value, CString(u"Meier\\; Schmidt;Anna;a\\\\b;Dr.;;"));
  // The title uses display order, prefix first and family name last, and holds the unescaped text.
  EXPECT_EQ(card.Title(), CString(u"Dr. Anna a\\b Meier; Schmidt"));
  CSemiColonN back = CVcard(card.GetVal()).Name();
  for (int part = FamilyName; part <= HonorificSuff; ++part)
    EXPECT_EQ(back.GetData(part), name.GetData(part)) << part;

  // Non-ASCII in one part encodes every part alike.
  name.SetData(GivenName, u"J\u00fcrgen");
  // Filled by GetEncString: the flags apply to the joined value as a whole, because a property
  // carries one encoding for all its parts.
  EncType enc;
  EXPECT_EQ(name.GetEncString(enc), CString(u"Meier\\; Schmidt;J=C3=BCrgen;a\\\\b;Dr.;;"));
  EXPECT_EQ(enc.m_flags, DWORD(EncType::encQuotedPrintable | EncType::encUTF8));
  card.SetName(name, true);
  EXPECT_EQ(CVcard(card.GetVal()).Name().GetData(GivenName), CString(u"J\u00fcrgen"));
  // Reading undoes the layers in reverse: quoted-printable is decoded first, then the value is
  // split at unescaped semicolons and the escapes are removed.
  EXPECT_EQ(CVcard(card.GetVal()).Name().GetData(FamilyName), CString(u"Meier; Schmidt"));

  // Splitting: empty parts between separators kept, an empty rest not; escapes.
  CSemiColonValBase parts(u";a;;b\\;c\\,d\\:e\\x;");
  // The parts are empty, "a", empty and the escaped text. The final semicolon opens a fifth part
  // with nothing in it, which is not counted. An unknown escape such as \x keeps its backslash.
  EXPECT_EQ(parts.GetCount(), 4);
  EXPECT_EQ(parts.GetData(0), CString());
  EXPECT_EQ(parts.GetData(3), CString(u"b;c,d:e\\x"));
  // Reading beyond the last part gives an empty string, so callers need no count check for short
  // values.
  EXPECT_EQ(parts.GetData(9), CString());
  // Writing beyond the end grows the list: setting index 6 on four parts gives seven, with 4 and 5
  // left blank.
  parts.SetData(6, u"z");
  EXPECT_EQ(parts.GetCount(), 7);
  EXPECT_FALSE(parts.IsEmpty());
  // Emptiness is judged by content, not by the number of parts.
  EXPECT_TRUE(CSemiColonValBase(u";;;").IsEmpty());
}

// Free text typed by a user is split into parts and shown again. For a name, a known prefix and
// suffix are taken off the ends, then the first word is the given name, the last the family name
// and the rest additional. A single word counts as a given name. Commas and semicolons separate
// words like blanks do.
TEST(VCard, NamesAndAddressesAsTyped) {
  struct {
    const char16_t* typed;
    std::vector<const char16_t*> parts;  // family, given, additional, prefix, suffix
  } names[] = {
      {u"Anna Schmidt", {u"Schmidt", u"Anna", u"", u"", u""}},
      {u"Dr. Anna Maria Luise Schmidt Jr.", {u"Schmidt", u"Anna", u"Maria Luise", u"Dr.", u"Jr."}},
      {u"  prof, Hans;Meier  ", {u"Meier", u"Hans", u"", u"prof", u""}},
      {u"Cher", {u"", u"Cher", u"", u"", u""}},
      {u"", {u"", u"", u"", u"", u""}},
  };
  for (const auto& c : names) {
    // Filling the parts with "Old" proves that parsing clears those the typed text does not
    // mention.
    CSemiColonN name(u"Old;Old;Old;Old;Old");
    name.ParseEnteredText(c.typed);
    for (int part = 0; part < 5; ++part) EXPECT_EQ(name.GetData(part), CString(c.parts[part])) << CString(c.typed);
  }
  CSemiColonN shown(u"Schmidt;Anna;Maria;Dr.;PhD");
  EXPECT_EQ(shown.GetShowedText(), CString(u"Dr. Anna Maria Schmidt PhD"));
  // Missing parts leave no stray blanks behind.
  EXPECT_EQ(CSemiColonN(u"Schmidt;;;;").GetShowedText(), CString(u"Schmidt"));

  CSemiColonAdrItem adr(u"PO 1;Ext;Old Street;Old City;Old Region;00000;Old Country");
  // Lines are assigned from the end: the last is the country, the one before it holds code, city
  // and region, and those above form the street. In "10115 Berlin Mitte Nord" the city takes one
  // word and the region the remainder. The blank line is dropped.
  adr.ParseEnteredText(u"Hauptstra\u00dfe 5\r\nHinterhaus\r\n\r\n10115 Berlin Mitte Nord\r\nDeutschland");
  // The post office box and extension do not appear in the shown text, so typing cannot express
  // them and they keep their old values.
  EXPECT_EQ(adr.GetData(PostOffice), CString(u"PO 1"));
  EXPECT_EQ(adr.GetData(Ext), CString(u"Ext"));
  EXPECT_EQ(adr.GetData(Street), CString(u"Hauptstra\u00dfe 5\r\nHinterhaus"));
  EXPECT_EQ(adr.GetData(PostalCode), CString(u"10115"));
  EXPECT_EQ(adr.GetData(City), CString(u"Berlin"));
  EXPECT_EQ(adr.GetData(Region), CString(u"Mitte Nord"));
  EXPECT_EQ(adr.GetData(Country), CString(u"Deutschland"));
  CString shownAdr = adr.GetShowedText();
  EXPECT_EQ(shownAdr, CString(u"Hauptstra\u00dfe 5\r\nHinterhaus\r\n10115 Berlin Mitte Nord\r\nDeutschland"));
  // Typing the shown text again changes nothing.
  CSemiColonAdrItem again(adr);
  // Showing and parsing must be inverse to each other, or opening an address for editing and
  // confirming it would alter it.
  again.ParseEnteredText(shownAdr);
  for (int part = 0; part < 7; ++part) EXPECT_EQ(again.GetData(part), adr.GetData(part)) << part;

  CSemiColonAdrItem two(u";;s;c;r;p;Land");
  // With two lines the second is the city line, not the country. Its single word becomes the city,
  // while the old code and region are cleared because their line was typed.
  two.ParseEnteredText(u"Main St 1\nSpringfield");
  EXPECT_EQ(two.GetData(Street), CString(u"Main St 1"));
  EXPECT_EQ(two.GetData(City), CString(u"Springfield"));
  EXPECT_EQ(two.GetData(PostalCode), CString());
  EXPECT_EQ(two.GetData(Region), CString());
  EXPECT_EQ(two.GetData(Country), CString(u"Land"));  // no line for it: kept

  CVcard card;
  // By default the shown text is stored as the label next to the address. Passing false skips
  // that, and AddressLabel then builds the text from the address on demand until a label is set
  // explicitly.
  card.SetAddress(adrWork, adr);
  EXPECT_EQ(card.GetVal(CVcard::GetLabelKey(adrWork)), shownAdr);
  EXPECT_EQ(card.Address(adrWork).GetData(Street), adr.GetData(Street));
  card.SetAddress(adrHome, adr, false);
  EXPECT_EQ(card.GetVal(CVcard::GetLabelKey(adrHome)), CString());
  EXPECT_EQ(card.AddressLabel(adrHome), shownAdr);  // from the address
  card.SetAddressLabel(adrHome, u"Elsewhere");
  EXPECT_EQ(card.AddressLabel(adrHome), CString(u"Elsewhere"));
}

// Keys are stored in cards, so these spellings are a file format and not just internal names. The
// enum type selects the property name, and a second kind is appended after the first. E-mail keys
// begin with internet even for home and work.
TEST(VCard, KeysAndWords) {
  EXPECT_EQ(CVcard::GetKey(adrNone), CString(u"ADR;TYPE="));
  EXPECT_EQ(CVcard::GetKey(adrPostal), CString(u"ADR;TYPE=postal"));
  EXPECT_EQ(CVcard::GetLabelKey(adrDom), CString(u"LABEL;TYPE=dom"));
  EXPECT_EQ(CVcard::GetKey(phoneIsdn), CString(u"TEL;TYPE=isdn"));
  EXPECT_EQ(CVcard::GetKey(phoneWork, phoneFax), CString(u"TEL;TYPE=work;fax"));
  EXPECT_EQ(CVcard::GetKey(emailDefault), CString(u"EMAIL;TYPE=internet"));
  EXPECT_EQ(CVcard::GetKey(emailHome), CString(u"EMAIL;TYPE=internet;home"));
  EXPECT_EQ(CVcard::GetKey(urlDefault), CString(u"URL"));
  EXPECT_EQ(CVcard::GetKey(urlWork), CString(u"URL;TYPE=work"));
  EXPECT_EQ(CVcard::GetKey(imAIM), CString(u"X-AIM"));
  EXPECT_EQ(CVcard::GetKey(photoNone), CString(u"PHOTO"));
  EXPECT_EQ(CVcard::GetKey(photoIcon), CString(u"PHOTO;TYPE=vnd.microsoft.icon"));
  EXPECT_EQ(CVcard::GetSubKey(HonorificSuff), CString(u"HonorificSuff"));
  EXPECT_EQ(CVcard::GetSubKey(PostalCode), CString(u"PostalCode"));
  EXPECT_EQ(CVcard::GetSubKey(emailInternet), CString(u"internet"));
  EXPECT_EQ(CVcard::GetFileExt(photoGif), CString(u".gif"));
  EXPECT_EQ(CVcard::GetFileExt(photoNone), CString());

  CString text(u"\r\n  first line \r\n\r\n\nsecond");
  int pos = 2;
  EXPECT_EQ(CVcard::GetRow(text, pos), CString(u"first line"));
  // The row's text ends at 13. After it GetRow passes the blank at 14 and the line breaks at 15 to
  // 19, so the position lands on the "s" of "second" and blank rows are never returned.
  EXPECT_EQ(pos, 20);
  EXPECT_EQ(CVcard::GetRow(text, pos), CString(u"second"));
  EXPECT_EQ(pos, text.GetLength());
  CString line(u" TEL ;TYPE=\"a;b:c\":1");
  pos = 0;
  EXPECT_EQ(CVcard::GetTag(line, pos), CString(u"TEL"));
  // GetTag stops on the separator without consuming it. The caller looks at it to tell a parameter
  // from the start of the value, and must step over it before the next call. Separators inside
  // quotes do not end a tag.
  EXPECT_EQ(line[pos], u';');
  ++pos;
  EXPECT_EQ(CVcard::GetTag(line, pos), CString(u"TYPE=\"a;b:c\""));
  EXPECT_EQ(line[pos], u':');
}

// The body has neither END:VCARD nor a final line end, so the last property must be taken when the
// text just runs out.
TEST(VCard, ReadsEveryLineEndAndTheLastLine) {
  const char16_t* body = u"N:Schmidt;Anna\nNOTE:last";
  for (const char16_t* eol : {u"\r\n", u"\n", u"\r"}) {
    CVcard card(Card(body, eol));
    EXPECT_EQ(Keys(card), (std::vector<CString>{u"N", u"NOTE"})) << CString(eol);
    EXPECT_EQ(card.Note(), CString(u"last"));
  }
  // Not a card.
  EXPECT_TRUE(CVcard(u"VERSION:2.1\r\nN:x\r\n").GetProperties().empty());
  EXPECT_TRUE(CVcard(nullptr).GetProperties().empty());
  // Leading white space, case of BEGIN and END, VERSION anywhere, lines after END.
  CVcard card(u" \r\n\tbegin:vcard\r\nN:a\r\nVERSION:2.1\r\nEMPTY:\r\nNOHEAD\r\n:novalue\r\nend:vcard\r\nNOTE:after");
  // VERSION is not kept as a property. A name with an empty value is; a line without a colon or
  // without a name is dropped, and so is whatever follows END.
  EXPECT_EQ(Keys(card), (std::vector<CString>{u"N", u"EMPTY"}));
  // The original text is kept from BEGIN onwards, with the leading white space gone but the lines
  // after END still there.
  EXPECT_EQ(card.GetOriginalParsed(),
            CString(u"begin:vcard\r\nN:a\r\nVERSION:2.1\r\nEMPTY:\r\nNOHEAD\r\n:novalue\r\nend:vcard\r\nNOTE:after"));
}

TEST(VCard, JoinsFoldedLinesAndSoftLineBreaks) {
  struct {
    const char16_t* body;
    const char16_t* note;
  } cases[] = {
      // folding: the blank or tab that starts the next line is dropped
      {u"NOTE:one\n  two\n\tthree\n", u"one twothree"},
      {u"NOTE\n ;CHARSET=UTF-8:folded head\n", u"folded head"},
      // soft line breaks: a blank that starts the next line is text, as mail writers do
      {u"NOTE;ENCODING=QUOTED-PRINTABLE:a line =\n with a break =3D=\nend\n", u"a line  with a break =end"},
      // a writer that never writes blanks as they are folds after its soft breaks
      {u"NOTE;ENCODING=QUOTED-PRINTABLE:lan=\n g=20lang=\n =20x\n", u"lang lang x"},
      // trailing blanks of a value are kept
      {u"NOTE:trailing  \n", u"trailing  "},
  };
  for (const auto& c : cases) {
    for (const char16_t* eol : {u"\r\n", u"\n"}) {
      CVcard card(Card(CString(c.body) + u"N:x\nEND:VCARD", eol));
      // The N line behind each note must not be joined to it. With "lan=" followed by " g=20lang",
      // the blank is dropped as folding, since this writer encodes its real blanks as =20.
      EXPECT_EQ(card.Note(), CString(c.note)) << CString(c.body);
    }
  }
  // A soft line break at the very end of the text: the "=" stays.
  EXPECT_EQ(CVcard(Card(u"N:x\nNOTE;ENCODING=QUOTED-PRINTABLE:end=")).Note(), CString(u"end="));
}

// The same byte means different things by charset: =80 is U+0080 in ISO-8859-1 but the euro sign
// in windows-1252. Without a charset, E9 followed by a blank is not valid UTF-8 and falls back to
// ANSI. Undeclared 8-bit text is recognised too: C3 BC read as two characters becomes one umlaut,
// while U+0160 cannot be a byte and proves the text is already decoded.
TEST(VCard, DecodesByCharset) {
  struct {
    const char16_t* line;
    const char16_t* value;
  } cases[] = {
      {u"NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=C3=A4=E2=82=AC", u"\u00e4\u20ac"},
      {u"NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:caf=E9 =80", u"caf\u00e9 \u0080"},
      {u"NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=windows-1252:caf=E9 =80", u"caf\u00e9 \u20ac"},
      // without a charset: UTF-8 when the bytes are UTF-8, else ANSI
      {u"NOTE;ENCODING=QUOTED-PRINTABLE:=C3=A4", u"\u00e4"},
      {u"NOTE;ENCODING=QUOTED-PRINTABLE:caf=E9 =80", u"caf\u00e9 \u20ac"},
      // a malformed escape stays as written
      {u"NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=G1b", u"a=G1b"},
      // 8-bit UTF-8 read one byte a character, and text already decoded
      {u"NOTE;CHARSET=UTF-8:M\u00c3\u00bcller", u"M\u00fcller"},
      {u"NOTE;CHARSET=UTF-8:M\u00fcller \u0160", u"M\u00fcller \u0160"},
      {u"NOTE:M\u00fcller", u"M\u00fcller"},
      // base64 values come back as stored
      {u"X-DATA;ENCODING=BASE64;CHARSET=UTF-8:QUJD", u"QUJD"},
  };
  for (const auto& c : cases) {
    CVcard card(Card(CString(c.line) + u"\nEND:VCARD"));
    ASSERT_EQ(card.GetProperties().size(), 1u) << CString(c.line);
    EXPECT_EQ(card.GetVal(card.GetProperties()[0].key), CString(c.value)) << CString(c.line);
  }
  CVcard card(Card(u"X-DATA;ENCODING=BASE64;CHARSET=UTF-8:QUJD\nEND:VCARD"));
  // A charset has no meaning for base64 data, so its flag is not kept.
  EXPECT_EQ(card.GetProperties()[0].enc.m_flags, DWORD(EncType::encBase64));
  // The charset is written back as it was read.
  CVcard latin(Card(u"NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:caf=E9\nEND:VCARD"));
  // The single byte =E9 shows that the value is still Latin-1; a switch to UTF-8 would give
  // =C3=A9.
  EXPECT_NE(latin.GetVal().Find(u"NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:caf=E9"), -1);
  EXPECT_EQ(CVcard(latin.GetVal()).Note(), CString(u"caf\u00e9"));
}

TEST(VCard, RepeatedKeysKeepTheirPlaceAndOrder) {
  CVcard card(Card(u"N:a\nTEL;HOME:1\nEMAIL;INTERNET:x@y\nTEL;HOME:2\nTEL;HOME:3\nEND:VCARD"));
  // Equal keys are not gathered together: the e-mail stays between the first and second home
  // number.
  EXPECT_EQ(Keys(card), (std::vector<CString>{u"N", u"TEL;TYPE=home", u"EMAIL;TYPE=internet", u"TEL;TYPE=home",
                                              u"TEL;TYPE=home"}));
  EXPECT_EQ(card.Phone(phoneHome), CString(u"1"));
  card.SetPhone(phoneHome, u"9");  // the first one
  EXPECT_EQ(card.GetProperties()[1].value, CString(u"9"));
  EXPECT_EQ(card.GetProperties()[3].value, CString(u"2"));
  CString written = card.GetVal();
  EXPECT_NE(written.Find(u"TEL;TYPE=home:9\r\nEMAIL;TYPE=internet:x@y\r\nTEL;TYPE=home:2\r\nTEL;TYPE=home:3\r\n"), -1);
  card.SetVal(u"TEL;TYPE=home", u"");  // removes the first one only
  EXPECT_EQ(card.Phone(phoneHome), CString(u"2"));

  // Combine: the n-th of a key replaces the n-th, the rest is added.
  CVcard other(Card(u"TEL;HOME:h1\nTEL;HOME:h2\nTEL;HOME:h3\nNOTE:n\nEND:VCARD"));
  CVcard base(Card(u"N:a\nTEL;HOME:1\nTEL;HOME:2\nEND:VCARD"));
  // h1 and h2 take the places of 1 and 2, h3 has no third partner and goes to the end, and the
  // note follows it. The base card's N is untouched.
  base.Combine(other);
  std::vector<CString> values;
  for (const auto& p : base.GetProperties()) values.push_back(p.value);
  EXPECT_EQ(values, (std::vector<CString>{u"a", u"h1", u"h2", u"h3", u"n"}));
}

TEST(VCard, Photos) {
  std::vector<BYTE> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  std::vector<BYTE> big(1000);
  // The factor 31 is odd, so the pattern runs through all 256 byte values and tests the whole
  // base64 alphabet. The first three bytes are then replaced by a GIF signature.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 31 + 7);
  big[0] = 'G', big[1] = 'I', big[2] = 'F';

  CVcard card;
  // The extension is matched without regard to case and becomes the type word in the key.
  card.SetPhoto(jpeg, u".JPG");
  std::vector<BYTE> out;
  EXPECT_EQ(card.Photo(out), photoJpeg);
  EXPECT_EQ(out, jpeg);
  EXPECT_EQ(Keys(card), (std::vector<CString>{u"PHOTO;TYPE=jpeg"}));
  EXPECT_NE(card.GetVal().Find(u"PHOTO;TYPE=jpeg;ENCODING=b:/9j/4AECAw==\r\nEND:VCARD"), -1);

  card.SetPhoto(big, u".png");  // unknown extension: untyped, replaces the jpeg
  EXPECT_EQ(Keys(card), (std::vector<CString>{u"PHOTO"}));
  CVcard back(card.GetVal());
  EXPECT_EQ(back.Photo(out), photoGif);  // guessed from the bytes
  EXPECT_EQ(out, big);

  // An untyped photo whose first byte is 0xFF is a jpeg; other bytes give no type.
  struct {
    const char16_t* value;
    PhotoType type;
  } guesses[] = {{u"/9j/", photoJpeg}, {u"AAAA", photoNone}, {u"R0lGOA==", photoGif}, {u"R0lG", photoNone}};
  // R0lG decodes to just "GIF" and gives no type, while R0lGOA== holds "GIF8" and does: the three
  // letters alone are not enough.
  for (const auto& g : guesses) {
    CVcard c(Card(CString(u"PHOTO;ENCODING=BASE64:") + g.value + u"\nEND:VCARD"));
    EXPECT_EQ(c.Photo(out), g.type) << CString(g.value);
  }

  // Base64 data over several lines, as written and as other programs write it, and
  // as the last thing in the text.
  const char16_t* forms[] = {
      u"PHOTO;ENCODING=b;TYPE=gif:R0lG\nODlh\nN:a\nEND:VCARD",
      u"PHOTO;TYPE=GIF;ENCODING=BASE64:\n    R0lG\n    ODlh\n\nN:a\nEND:VCARD",
      u"N:a\nPHOTO;ENCODING=BASE64;GIF:R0lG\nODlh",
  };
  for (const char16_t* form : forms) {
    CVcard c(Card(form));
    EXPECT_EQ(c.Photo(out), photoGif) << CString(form);
    EXPECT_EQ(out, (std::vector<BYTE>{'G', 'I', 'F', '8', '9', 'a'})) << CString(form);
    // The data lines carry no leading blank in some forms, so the reader must notice where base64
    // ends. Reading N afterwards shows that it was not swallowed as photo data.
    EXPECT_EQ(c.Name().GetData(FamilyName), CString(u"a"));
  }
  card.ClearPhoto();
  EXPECT_EQ(card.Photo(out), photoNone);
  // The output vector still held the previous photo, so it must be emptied even when there is
  // nothing to return.
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(card.GetProperties().empty());
}

// A group such as item1 ties lines together but is stored apart from the key. Lookups by key can
// therefore ignore it, while writing puts it back in front.
TEST(VCard, GroupsSurviveReadingEditingAndWriting) {
  // as an address book writes them: a label tied to its address by the group
  const CString text = Card(
      u"N:Doe;Jane;;;\nFN:Jane Doe\nitem1.EMAIL;TYPE=INTERNET:jane@work.example\nitem1.X-ABLabel:Office\n"
      u"item2.EMAIL;TYPE=INTERNET:jane@home.example\nitem2.X-ABLabel:_$!<Home>!$_\n"
      u"item3.TEL:+49 30 1234\nitem3.X-ABLabel:Studio\nEND:VCARD");
  CVcard card(text);
  std::vector<CString> groups;
  for (const auto& p : card.GetProperties()) groups.push_back(p.group);
  EXPECT_EQ(groups, (std::vector<CString>{u"", u"", u"item1", u"item1", u"item2", u"item2", u"item3", u"item3"}));
  // the typed accessors find grouped properties
  EXPECT_EQ(card.EMail(emailDefault), CString(u"jane@work.example"));
  EXPECT_EQ(card.GetVal(u"TEL"), CString(u"+49 30 1234"));

  const CString written = card.GetVal();
  // The property name is written in upper case, as in the key, but the group keeps its spelling.
  EXPECT_NE(written.Find(u"item1.EMAIL;TYPE=internet:jane@work.example\r\nitem1.X-ABLABEL:Office\r\n"), -1) << written.ToUtf8();
  EXPECT_NE(written.Find(u"item3.TEL:+49 30 1234\r\nitem3.X-ABLABEL:Studio\r\n"), -1) << written.ToUtf8();
  // an edited value stays in its group; the card reads back as written
  card.SetEMail(emailDefault, u"jane@new.example");
  const CString edited = card.GetVal();
  EXPECT_NE(edited.Find(u"item1.EMAIL;TYPE=internet:jane@new.example\r\nitem1.X-ABLABEL:Office\r\n"), -1) << edited.ToUtf8();
  // Writing is a fixed point after an edit: reading the result and writing it again gives
  // identical text.
  EXPECT_EQ(CVcard(edited).GetVal(), edited);

  // combining matches group and key: a label of the other card replaces its own group's
  CVcard other(Card(u"item2.X-ABLabel:Cottage\nEND:VCARD"));
  // Matching by key alone would overwrite the first label, Office. With the group included,
  // Cottage replaces the item2 label in place.
  card.Combine(other);
  std::vector<CString> labels;
  for (const auto& p : card.GetProperties())
    if (p.key == u"X-ABLABEL") labels.push_back(p.group + u"=" + p.value);
  EXPECT_EQ(labels, (std::vector<CString>{u"item1=Office", u"item2=Cottage", u"item3=Studio"}));
}

TEST(VCard, PhotosOfAnyTypeComeBackByteExact) {
  // The bytes include CR, LF, zero and 0xFF, which would be damaged if the data passed through
  // text handling. Eighteen bytes make 24 base64 characters without padding.
  const std::vector<BYTE> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0xFF, 0};
  const std::string base64 = "iVBORw0KGgoAAAANSUhEUv8A";
  struct {
    const char16_t* head;
    PhotoType type;
  } cases[] = {
      {u"PHOTO;TYPE=PNG;ENCODING=BASE64:", photoNone},
      {u"PHOTO;ENCODING=b;TYPE=image/png:", photoNone},
      {u"item4.PHOTO;PNG;BASE64:", photoNone},
  };
  for (const auto& c : cases) {
    CVcard card(Card(CString(c.head) + CString(base64.c_str()) + u"\nN:a\nEND:VCARD"));
    std::vector<BYTE> out;
    // photoNone here means a type without an enum value, not a missing photo. Whether there is one
    // shows in the bytes.
    EXPECT_EQ(card.Photo(out), c.type) << CString(c.head).ToUtf8();
    EXPECT_EQ(out, png) << CString(c.head).ToUtf8();
    // a new photo replaces it: one photo a card
    card.SetPhoto({0xFF, 0xD8, 1}, u".jpg");
    EXPECT_EQ(card.Photo(out), photoJpeg);
    EXPECT_EQ(out, (std::vector<BYTE>{0xFF, 0xD8, 1}));
    card.ClearPhoto();
    EXPECT_EQ(card.Photo(out), photoNone);
    EXPECT_EQ(card.GetProperties().size(), 1u);
  }
}

TEST(VCard, CorrectCardsCopiesAndIndexText) {
  CVcard noName(Card(u"FN:Only\nEND:VCARD"));
  // A card without N is not correct, even if it has a formatted name.
  EXPECT_FALSE(noName.IsCorrecVCard());
  CVcard named(Card(u"N:Schmidt;Anna;;;\nEND:VCARD"));
  EXPECT_TRUE(named.IsCorrecVCard());
  // No FN was read, so the title is composed from the parts of N.
  EXPECT_EQ(named.Title(), CString(u"Anna Schmidt"));

  CVcard copy(named);
  copy.SetTitle(u"Changed");
  // A copy owns its properties; changing its title must not reach the source. Assignment then
  // drops that change again.
  EXPECT_EQ(named.Title(), CString(u"Anna Schmidt"));
  copy = named;
  EXPECT_EQ(copy.Title(), CString(u"Anna Schmidt"));
  EXPECT_EQ(copy.GetOriginalParsed(), named.GetOriginalParsed());

  CVcard card;
  card.SetTitle(u"J\u00fcrgen M\u00fcller");
  card.SetNote(u"line one\r\nline two");
  card.SetPhoto({0xFF, 1, 2, 3}, u".jpg");
  card.SetPhone(phoneWork, u"+49 1");
  // Just the readable values are returned, one after another without property names, and the photo
  // data is left out. Text that is not a card passes through unchanged, and null gives an empty
  // string.
  EXPECT_EQ(PrepareVCardForZD(card.GetVal()), CString(u"J\u00fcrgen M\u00fcller\r\nline one\r\nline two\r\n+49 1"));
  EXPECT_EQ(PrepareVCardForZD(u"BEGIN:VCARD\r\nVERSION:2.1\r\nEND:VCARD"), CString());
  EXPECT_EQ(PrepareVCardForZD(u"just some text\r\nmore"), CString(u"just some text\r\nmore"));
  EXPECT_EQ(PrepareVCardForZD(nullptr), CString());
}

TEST(VCard, LongValuesReadBackUnchanged) {
  CString longAscii, longText, longName;
  for (int i = 0; i < 60; ++i) {
    longAscii += u"word ";
    longText += u"Stra\u00dfe = ;: \u20ac\t\U0001F600 ";
    // The part contains a backslash and a semicolon that already look like an escape. Both must be
    // escaped again, or reading would turn them into a plain semicolon.
    longName += u"Name\\;";
  }
  // A CR LF and a lone LF in one value must each come back as they were, and the blank at the end
  // may not be trimmed.
  longText += u"\r\nnext line\nand one more ";
  CVcard card;
  card.SetNote(longText);
  card.SetCompany(longAscii);
  card.SetJobW(u" leading and trailing blanks  ");
  CSemiColonN name;
  name.SetData(FamilyName, longName);
  name.SetData(GivenName, longText);
  card.SetName(name, true);
  CString written = card.GetVal();
  // One line per property, longer than 255 characters.
  EXPECT_GT(written.GetLength(), 3 * 255);
  CVcard back(written);
  EXPECT_EQ(back.Note(), longText);
  EXPECT_EQ(back.Company(), longAscii);
  EXPECT_EQ(back.Job(), CString(u" leading and trailing blanks  "));
  EXPECT_EQ(back.Name().GetData(FamilyName), longName);
  EXPECT_EQ(back.Name().GetData(GivenName), longText);
  EXPECT_EQ(back.Title(), card.Title());
  // Equal text after a second pass shows that encodings and escapes neither pile up nor wear off
  // on repeated saving.
  EXPECT_EQ(back.GetVal(), written);
}

}  // namespace
