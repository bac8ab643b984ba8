// vCard files: cards written by other programs (tests/fixtures/interchange, made by
// make_fixtures.py there with python3-vobject and Evolution's contact library), and
// files of our own cards read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kelmirshare/interchange/VCard.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace vCard;
namespace fs = std::filesystem;

// Empty when the folder is not found, which the import test checks before it builds any path.
std::string FixtureDir() { return kel::test::FixturesFolder("interchange"); }

CString Path(const std::string& path) { return CString::FromUtf8(path); }

std::string Utf8(const CString& s) { return s.ToUtf8(); }

// Undoes the escapes in the last column of the expectation table: \r, \n and \t become control
// characters, and any other escaped character stands for itself, so a doubled backslash gives one.
// A backslash at the very end has nothing to escape and stays.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    // Moving the index here consumes the escaped character. In a doubled backslash followed by n,
    // the second backslash is used up and the n stays a letter.
    char c = s[++i];
    out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

// Writes two lower-case digits per byte, the form in which photo bytes are compared with the
// table.
std::string Hex(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// What one line of expected.tsv names, read from a card.
std::string Read(const CVcard& card, const std::string& what) {
  // The item is a kind followed by its numbers, split at colons. "Address:1:2" gives the address
  // type 1 and field 2 within it.
  std::vector<std::string> f;
  std::stringstream ss(what);
  for (std::string item; std::getline(ss, item, ':');) f.push_back(item);
  // f.at and stoi throw when a number is missing or malformed, so a bad table line fails the test
  // and does not read some other field.
  auto n = [&](size_t i) { return std::stoi(f.at(i)); };
  const std::string& kind = f[0];
  if (kind == "Title") return Utf8(card.Title());
  if (kind == "Note") return Utf8(card.Note());
  if (kind == "Company") return Utf8(card.Company());
  if (kind == "Job") return Utf8(card.Job());
  if (kind == "Name") return Utf8(card.Name().GetData(n(1)));
  if (kind == "Address") return Utf8(card.Address(static_cast<AdrType>(n(1))).GetData(n(2)));
  if (kind == "Label") return Utf8(card.AddressLabel(static_cast<AdrType>(n(1))));
  if (kind == "Phone") return Utf8(card.Phone(static_cast<PhoneType>(n(1))));
  if (kind == "EMail") return Utf8(card.EMail(static_cast<EMailType>(n(1))));
  if (kind == "IM") return Utf8(card.IM(static_cast<IMType>(n(1))));
  if (kind == "URL") return Utf8(card.URL(static_cast<UrlType>(n(1))));
  if (kind == "BirthDay") return Utf8(CDateTimeISO(card.BirthDay()).FormatISO());
  if (kind == "Photo") {
    std::vector<BYTE> bytes;
    PhotoType type = card.Photo(bytes);
    // The photo type and its bytes are joined into one string, so one table line checks both.
    return std::to_string(type) + ":" + Hex(bytes);
  }
  std::string joined;
  for (const auto& p : card.GetProperties()) {
    // Properties are joined in the card's own order, so the order is part of what is compared.
    if (kind == "Keys") joined += (joined.empty() ? "" : "|") + Utf8(p.key);
    // Seven is the length of "Values:". Everything after it is the key, so a key may itself
    // contain a colon.
    if (kind == "Values" && Utf8(p.key) == what.substr(7)) joined += (joined.empty() ? "" : "|") + Utf8(p.value);
  }
  if (kind == "Keys" || kind == "Values") return joined;
  // Marks the test as failed but lets it go on, so a misspelled kind in the table is reported and
  // not taken for an empty value.
  ADD_FAILURE() << "unknown item " << what;
  return "";
}

// One line of the table. The file member names a source, such as vobject, and not a file on disk,
// so the same lines serve every line-end variant of that source. The card number counts from zero.
struct Expectation {
  std::string file;
  int card;
  std::string what;
  std::string value;
};

std::vector<Expectation> Expectations(const std::string& dir) {
  std::vector<Expectation> out;
  std::ifstream in(dir + "/expected.tsv");
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string item; std::getline(ss, item, '\t');) f.push_back(item);
    // getline reports no field after a final tab, so a line with an empty expected value splits
    // into three parts. The fourth is added as an empty string.
    if (f.size() == 3) f.emplace_back();
    EXPECT_EQ(f.size(), 4u) << line;
    // A malformed line is reported above and then left out, and the lines after it are still used.
    if (f.size() == 4) out.push_back({f[0], std::stoi(f[1]), f[2], Unescape(f[3])});
  }
  return out;
}

TEST(VCardFile, CardsOfOtherProgramsImport) {
  std::string dir = FixtureDir();
  ASSERT_FALSE(dir.empty()) << "tests/fixtures/interchange not found";
  std::vector<Expectation> expected = Expectations(dir);
  // Guards against a table that is missing or cut short, with which the loops below would pass
  // while checking next to nothing.
  ASSERT_GT(expected.size(), 40u);

  // The vobject cards in every line-end form; the third card has no name and is dropped.
  std::map<std::string, std::vector<std::string>> files = {
      {"vobject", {"vobject_crlf.vcf", "vobject_lf.vcf", "vobject_cr.vcf", "vobject_nofinal.vcf"}},
      {"evolution", {"evolution.vcf"}},
  };
  for (const auto& [source, names] : files) {
    for (const std::string& name : names) {
      CVcards cards(Path(dir + "/" + name));
      // Has to be an ASSERT: cards.at below would throw if a card were missing.
      ASSERT_EQ(cards.size(), 2u) << name;
      int checked = 0;
      for (const Expectation& e : expected) {
        if (e.file != source) continue;
        EXPECT_EQ(Read(cards.at(e.card), e.what), e.value) << name << " card " << e.card << " " << e.what;
        ++checked;
      }
      // Shows that the source name really matched lines of the table; a misspelled name would
      // otherwise pass unnoticed.
      EXPECT_GT(checked, 10) << name;
      // Written again and read back, every card says the same.
      for (const Expectation& e : expected) {
        // Writing a card anew may change its raw properties, so the Keys and Values lines are left
        // out and the meaning alone is compared. rfind with position 0 tests for a prefix.
        if (e.file != source || e.what == "Keys" || e.what.rfind("Values", 0) == 0) continue;
        CVcard again(cards.at(e.card).GetVal());
        EXPECT_EQ(Read(again, e.what), e.value) << name << " rewritten, card " << e.card << " " << e.what;
      }
    }
  }
}

TEST(VCardFile, ReadsLongLinesLineEndsAndTheLastLine) {
  // Our own cards with long values, one file of several cards.
  CString note, org;
  for (int i = 0; i < 80; ++i) {
    // Each pass adds 15 characters, 1200 in all, so the value is far longer than one line. It
    // mixes in letters outside ASCII, an equals sign and a semicolon, which have a meaning of
    // their own in encoded values or in vCard fields.
    note += u"Gr\u00fc\u00dfe = viele; ";
    org += u"Org ";
  }
  std::vector<CVcard> written(3);
  for (size_t k = 0; k < written.size(); ++k) {
    CSemiColonN name;
    // The cards are NameA, NameB and NameC, so cards that were swapped or merged when read would
    // show.
    name.SetData(FamilyName, CString(u"Name") + CString(std::u16string(1, static_cast<char16_t>(u'A' + k))));
    written[k].SetName(name, true);
    written[k].SetNote(note);
    written[k].SetCompany(org);
    // Sizes of 500, 501 and 502 leave the remainders 2, 0 and 1 when divided by three, so an
    // encoding in groups of three bytes meets each way of ending.
    std::vector<BYTE> photo(500 + k);
    for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<BYTE>(i * 13 + k);
    written[k].SetPhoto(photo, u".bmp");
  }
  CString all;
  // Puts a line end after every card, so the next BEGIN starts on its own line.
  for (const CVcard& card : written) all += card.GetVal() + u"\r\n";
  std::string dir = kel::test::NewTempDir("vcf");

  // The order matters: the last three entries start empty and are filled by index in the block
  // below, so a new entry must go at the end or the indices must change.
  struct {
    const char* name;
    std::string bytes;
  } forms[] = {
      {"crlf.vcf", kel::Utf16ToAnsi(all.View())},
      {"utf8.vcf", all.ToUtf8()},
      {"bom.vcf", "\xEF\xBB\xBF" + all.ToUtf8()},
      {"lf.vcf", ""},
      {"cr.vcf", ""},
      {"nofinal.vcf", ""},
  };
  {
    CString lf(all), cr(all), nofinal(all);
    lf.Replace(u"\r\n", u"\n");
    cr.Replace(u"\r\n", u"\r");
    // Takes the line end off the last line, so the end of the file is all that closes it.
    nofinal.TrimRight();
    forms[3].bytes = kel::Utf16ToAnsi(lf.View());
    forms[4].bytes = kel::Utf16ToAnsi(cr.View());
    forms[5].bytes = kel::Utf16ToAnsi(nofinal.View());
  }
  for (const auto& form : forms) {
    std::string path = dir + "/" + form.name;
    kel::test::WriteFile(path, form.bytes);
    CVcards cards(Path(path));
    // An ASSERT, since the loop below indexes the cards without a check.
    ASSERT_EQ(cards.size(), written.size()) << form.name;
    for (size_t k = 0; k < written.size(); ++k) {
      // The full text must match even for the LF and CR files, so the line ends of the file must
      // not remain in the card.
      EXPECT_EQ(cards[k].GetVal(), written[k].GetVal()) << form.name << " card " << k;
      // The note ends in a blank, which the comparison includes, so trimming the value on the way
      // would fail here.
      EXPECT_EQ(cards[k].Note(), note) << form.name;
      std::vector<BYTE> a, b;
      // The type follows from the .bmp given to SetPhoto above and has to survive being written
      // and read.
      EXPECT_EQ(cards[k].Photo(a), photoBitmap);
      written[k].Photo(b);
      EXPECT_EQ(a, b);
    }
  }
}

TEST(VCardFile, DropsWhatIsNoCardAndMissingFiles) {
  std::string dir = kel::test::NewTempDir("vcf");
  std::string path = dir + "/mixed.vcf";
  // Text before the first BEGIN is skipped, the card with FN but no N is dropped, and the last
  // card ends with the file instead of an END line and is still kept.
  kel::test::WriteFile(path,
                       "garbage before\r\n"
                       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:No name\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Kept;One\r\nEND:VCARD\r\n"
                       "\r\n"
                       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Kept;Two\r\nNOTE:no end");
  CVcards cards(Path(path));
  ASSERT_EQ(cards.size(), 2u);
  // N lists the family name first, while the title puts the given name in front: Kept;One becomes
  // "One Kept".
  EXPECT_EQ(cards[0].Title(), CString(u"One Kept"));
  EXPECT_EQ(cards[1].Title(), CString(u"Two Kept"));
  EXPECT_EQ(cards[1].Note(), CString(u"no end"));

  EXPECT_TRUE(CVcards(Path(dir + "/missing.vcf")).empty());
  // A folder given in place of a file behaves like a missing file: no cards and no exception.
  EXPECT_TRUE(CVcards(Path(dir)).empty());
  EXPECT_TRUE(CVcards(nullptr).empty());
  kel::test::WriteFile(dir + "/empty.vcf", "");
  EXPECT_TRUE(CVcards(Path(dir + "/empty.vcf")).empty());

  CVcards added;
  // Of the four calls only the last adds a card. A null, an empty text and a card without N are
  // ignored without an error, so callers can tell from size() alone. The last text uses bare line
  // feeds, which are accepted here as in files.
  added.Add(nullptr);
  added.Add(u"");
  added.Add(u"BEGIN:VCARD\r\nFN:x\r\nEND:VCARD");
  added.Add(u"BEGIN:VCARD\nN:a\nEND:VCARD");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].Title(), CString(u"a"));
}

}  // namespace
