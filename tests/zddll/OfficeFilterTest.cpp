// The Office readers on compound files built here byte by byte: the summary
// information, Word's file information block and piece table, Excel's records and
// strings (8-bit, 16-bit, rich, phonetic, split across CONTINUE records), the
// PowerPoint record walk, the markup each delivers, and hostile structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Zendex/zddll/office/CompoundStream.h"
#include "Zendex/zddll/office/OfficeFilter.h"
#include "platform/storage/CompoundWriter.h"
#include "tests/support/TestSupport.h"

namespace {

using zendex::office::CreateOfficeFilter;
using zendex::office::OfficeFilter;
using zendex::office::ParseSummaryInfo;
using zendex::office::SummaryInfo;

using OfficeBytes = std::vector<uint8_t>;
using Streams = std::map<std::u16string, OfficeBytes>;

constexpr int kWord = 3, kExcel = 4, kPpt = 5;

// Little-endian byte writer.
struct W {
  OfficeBytes b;
  W& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  W& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  W& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  W& raw(const OfficeBytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  W& str(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  W& wide(std::u16string_view s) {
    for (char16_t c : s) u16(c);
    return *this;
  }
  W& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  W& pad4() {
    while (b.size() % 4) b.push_back(0);
    return *this;
  }
  size_t size() const { return b.size(); }
};

void Put32(OfficeBytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

OfficeBytes Cfb(const Streams& streams) {
  kel::cfb::Node root;
  root.storage = true;
  for (const auto& [name, data] : streams) {
    auto n = std::make_shared<kel::cfb::Node>();
    n->name = name;
    n->data = data;
    root.children.push_back(n);
  }
  OfficeBytes out;
  EXPECT_EQ(kel::cfb::Serialize(root, 3, out), S_OK);
  return out;
}

// Everything a reader delivers for a compound file ("<open failed>" when Open fails).
std::string ReadDoc(int type, const OfficeBytes& file) {
  auto f = CreateOfficeFilter(type);
  if (!f->OpenMemory(file.data(), file.size())) return "<open failed>";
  std::string out;
  for (unsigned char c; (c = f->NextChar()) != 0;) {
    out.push_back(static_cast<char>(c));
    if (out.size() > 1000000) break;
  }
  EXPECT_EQ(f->NextChar(), 0);  // and 0 again after the end
  return out;
}

// ---- summary information ----

struct Prop {
  uint32_t id;
  uint32_t type;
  OfficeBytes value;  // the bytes after the type
};

Prop Str(uint32_t id, std::string_view s) {
  W w;
  w.u32(static_cast<uint32_t>(s.size() + 1)).str(s).u8(0);
  return {id, 30, w.b};
}
Prop CodePage(uint16_t cp) { return {1, 2, W().u16(cp).u16(0).b}; }

OfficeBytes SummaryStream(const std::vector<Prop>& props) {
  W w;
  w.u16(0xFFFE).u16(0).u32(0x00020006).zeros(16).u32(1).zeros(16).u32(48);
  const size_t section = w.size();
  W body;
  std::vector<uint32_t> offsets;
  const size_t headerSize = 8 + 8 * props.size();
  for (const Prop& p : props) {
    offsets.push_back(static_cast<uint32_t>(headerSize + body.size()));
    body.u32(p.type).raw(p.value).pad4();
  }
  w.u32(static_cast<uint32_t>(headerSize + body.size())).u32(static_cast<uint32_t>(props.size()));
  for (size_t i = 0; i < props.size(); ++i) w.u32(props[i].id).u32(offsets[i]);
  w.raw(body.b);
  EXPECT_EQ(section, 48u);
  return w.b;
}

TEST(OfficeSummary, StringPropertiesInOrderWithTheirIds) {
  SummaryInfo s = ParseSummaryInfo(SummaryStream({CodePage(1252), Str(2, "Harvest"), {7, 3, W().u32(5).b},
                                                  Str(4, "Marta Quill"), Str(5, "apples"), Str(3, "Orchard"),
                                                  Str(6, "For growers")}));
  EXPECT_EQ(s.Title(), "Harvest");
  EXPECT_EQ(s.Author(), "Marta Quill");
  EXPECT_EQ(s.Keywords(), "apples");
  EXPECT_EQ(s.Subject(), "Orchard");
  EXPECT_EQ(s.Comments(), "For growers");
  EXPECT_EQ(s.Text(), " Harvest Marta Quill apples Orchard For growers ");
}

TEST(OfficeSummary, StringsFollowTheCodePageOfTheSet) {
  // UTF-8 (as LibreOffice writes) and UTF-16 sets become Windows-1252; a 1252 set is
  // taken as it stands.
  EXPECT_EQ(ParseSummaryInfo(SummaryStream({CodePage(65001), Str(2, "Caf\xC3\xA9 \xE2\x82\xAC \xC5\x81")})).Title(),
            "Caf\xE9 \x80 ?");
  Prop wide{2, 30, W().u32(10).wide(u"Caf\u00e9").u16(0).b};
  EXPECT_EQ(ParseSummaryInfo(SummaryStream({CodePage(1200), wide})).Title(), "Caf\xE9");
  EXPECT_EQ(ParseSummaryInfo(SummaryStream({CodePage(1252), Str(2, "Caf\xE9")})).Title(), "Caf\xE9");
}

TEST(OfficeSummary, DamagedSetsAreCutWhereTheyLeaveTheData) {
  const OfficeBytes good = SummaryStream({Str(2, "one"), Str(4, "two")});
  struct Case {
    const char* name;
    std::function<void(OfficeBytes&)> damage;
    std::string text;
  } cases[] = {
      {"wrong byte order", [](OfficeBytes& b) { b[0] = 0xFF; }, ""},
      {"no section", [](OfficeBytes& b) { Put32(b, 24, 0); }, ""},
      {"section beyond the data", [](OfficeBytes& b) { Put32(b, 44, 100000); }, ""},
      {"huge property count", [](OfficeBytes& b) { Put32(b, 52, 0xFFFFFFF0); }, " one two "},
      {"second property beyond the data", [](OfficeBytes& b) { Put32(b, 48 + 8 + 12, 0xFFFFFF00); }, " one "},
      {"string longer than the data", [](OfficeBytes& b) { Put32(b, b.size() - 8, 0x7FFFFFFF); }, " one two "},
      {"cut inside the second string", [](OfficeBytes& b) { b.resize(b.size() - 2); }, " one tw "},
      {"too short", [](OfficeBytes& b) { b.resize(40); }, ""},
  };
  for (const Case& c : cases) {
    OfficeBytes b = good;
    c.damage(b);
    EXPECT_EQ(ParseSummaryInfo(b).Text(), c.text) << c.name;
  }
}

TEST(OfficeSummary, EveryReaderDeliversThePropertiesFirstAsMarkup) {
  // A '<' in a title would otherwise start a tag that swallows the document.
  const OfficeBytes summary = SummaryStream({Str(2, "Fish & <chips>"), Str(4, "Ann\tLee")});
  OfficeBytes word = W().zeros(0x400).str("body").b;
  Put32(word, 24, 0x400);
  Put32(word, 28, 0x404);
  auto f = CreateOfficeFilter(kWord);
  OfficeBytes file = Cfb({{u"WordDocument", word}, {u"\x05SummaryInformation", summary}});
  ASSERT_TRUE(f->OpenMemory(file.data(), file.size()));
  EXPECT_EQ(f->Summary().Title(), "Fish & <chips>");
  char buf[200];
  std::string got(buf, f->Read(buf, sizeof(buf)));
  EXPECT_EQ(got, " Fish &amp; &lt;chips&gt; Ann Lee body");
}

// ---- Word ----

struct WordPiece {
  std::u16string text;
  bool compressed;
};

constexpr uint16_t kNFib97 = 0xC1;

// A Word document whose text is the pieces in order, stored from 0x400 on; its
// piece table in the table stream after `prc` bytes of property groups. fcMin and
// fcMac span the stored bytes.
OfficeBytes WordFile(const std::vector<WordPiece>& pieces, uint16_t flags = 0, uint16_t nFib = kNFib97,
               bool withTable = true, const OfficeBytes& prc = {}) {
  W doc;
  doc.zeros(0x400);
  std::vector<uint32_t> cps{0}, fcs;
  for (const WordPiece& p : pieces) {
    if (p.compressed) {
      fcs.push_back(static_cast<uint32_t>(doc.size() * 2) | 0x40000000);
      for (char16_t c : p.text) doc.u8(static_cast<uint8_t>(c));
    } else {
      fcs.push_back(static_cast<uint32_t>(doc.size()));
      doc.wide(p.text);
    }
    cps.push_back(cps.back() + static_cast<uint32_t>(p.text.size()));
  }
  W table;
  table.zeros(16).raw(prc).u8(2).u32(static_cast<uint32_t>(4 * cps.size() + 8 * fcs.size()));
  for (uint32_t cp : cps) table.u32(cp);
  for (uint32_t fc : fcs) table.u16(0).u32(fc).u16(0);
  OfficeBytes& d = doc.b;
  d[2] = static_cast<uint8_t>(nFib);
  d[3] = static_cast<uint8_t>(nFib >> 8);
  d[10] = static_cast<uint8_t>(flags);
  d[11] = static_cast<uint8_t>(flags >> 8);
  Put32(d, 24, 0x400);
  Put32(d, 28, static_cast<uint32_t>(d.size()));
  Put32(d, 0x1A2, 16);
  Put32(d, 0x1A6, static_cast<uint32_t>(table.size() - 16));
  Streams s{{u"WordDocument", d}};
  if (withTable) s[(flags & 0x0200) ? u"1Table" : u"0Table"] = table.b;
  return Cfb(s);
}

TEST(OfficeWord, CharactersBecomeMarkup) {
  // Each character between "a" and "b".
  struct Case {
    char16_t c;
    const char* out;
  } cases[] = {
      {0x0D, "<par/>"},   {0x0B, "<break/>"}, {0x09, "    "},  {0x13, " "},  {0x14, " "},  {0x15, " "},
      {0xA0, " "},        {0x1E, "-"},        {'-', "-"},      {'<', "&lt;"}, {'>', "&gt;"}, {'&', "&amp;"},
      {'!', ""},          {'"', ""},          {'#', ""},       {'$', ""},     {'%', ""},     {')', ""},
      {'(', "("},         {0x01, ""},         {0x1F, ""},      {0x00, ""},    {0xE9, "\xE9"},
      // Cell and row ends, page and section breaks and column breaks separate words.
      {0x07, "<break/>"}, {0x0C, "<par/>"},   {0x0E, "<break/>"},
  };
  for (const Case& c : cases) {
    std::u16string text = u"a";
    text.push_back(c.c);
    text += u"b";
    EXPECT_EQ(ReadDoc(kWord, WordFile({{text, true}})), std::string("a") + c.out + "b") << int(c.c);
    EXPECT_EQ(ReadDoc(kWord, WordFile({{text, false}})), std::string("a") + c.out + "b") << int(c.c);
  }
}

TEST(OfficeWord, PiecesOfBothWidthsInCharacterOrder) {
  // 16-bit pieces go through Windows-1252: the euro sign has a byte there, Polish
  // letters do not; U+010D must not turn into a paragraph mark (its low byte).
  EXPECT_EQ(ReadDoc(kWord, WordFile({{u"plain ", true}, {u"5\u20ac \u0141\u00f3d\u017a \u010d", false},
                                     {u" tail\r", true}})),
            "plain 5\x80 ?\xF3" "d? ? tail<par/>");
}

TEST(OfficeWord, WhereTheTextIsRead) {
  const std::u16string text = u"Caf\u00e9 \u20ac";
  struct Case {
    const char* name;
    OfficeBytes file;
    std::string out;
  } cases[] = {
      // Word 97 keeps a piece table whether fast-saved or not.
      {"Word 97", WordFile({{text, false}}), "Caf\xE9 \x80"},
      {"Word 97 fast-saved", WordFile({{text, false}}, 0x0004), "Caf\xE9 \x80"},
      {"table stream 1Table", WordFile({{text, false}}, 0x0200), "Caf\xE9 \x80"},
      {"property groups before the piece table",
       WordFile({{text, false}}, 0, kNFib97, true, W().u8(1).u16(3).str("xyz").u8(1).u16(0).b), "Caf\xE9 \x80"},
      // Without its piece table a Word 97 document falls back to the bytes from
      // fcMin to fcMac: zero bytes are dropped, Latin words survive.
      {"Word 97 without table", WordFile({{text, false}}, 0, kNFib97, false), "Caf\xE9 \xAC "},
      {"Word 6", WordFile({{u"old text", true}}, 0, 104, false), "old text"},
      {"fast-saved without table", WordFile({{text, false}}, 0x0004, kNFib97, false), ""},
      {"encrypted", WordFile({{text, false}}, 0x0100), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadDoc(kWord, c.file), c.out) << c.name;
}

TEST(OfficeWord, FilesThatAreNoWordDocuments) {
  EXPECT_EQ(ReadDoc(kWord, OfficeBytes{'n', 'o', 't', ' ', 'o', 'l', 'e'}), "<open failed>");
  EXPECT_EQ(ReadDoc(kWord, Cfb({{u"Workbook", OfficeBytes(10)}})), "<open failed>");
  // A stream too short for the file information block: the document has no text.
  EXPECT_EQ(ReadDoc(kWord, Cfb({{u"WordDocument", OfficeBytes(20, 'x')}})), "");
  auto f = CreateOfficeFilter(kWord);
  EXPECT_FALSE(f->Open(kel::test::Root() + "/missing.doc"));
  EXPECT_EQ(f->NextChar(), 0);
}

// A Word 97 document with a hand-made piece table: (cp, fc) pairs and the last cp.
OfficeBytes WordWithTable(const std::vector<std::pair<uint32_t, uint32_t>>& pieces, uint32_t lastCp,
                    const OfficeBytes& text = OfficeBytes(64, 'x'), uint32_t lcbOverride = 0) {
  W doc;
  doc.zeros(0x400).raw(text);
  OfficeBytes& d = doc.b;
  d[2] = kNFib97;
  Put32(d, 0x1A2, 0);
  W table;
  table.u8(2).u32(lcbOverride ? lcbOverride : static_cast<uint32_t>(4 * (pieces.size() + 1) + 8 * pieces.size()));
  for (const auto& p : pieces) table.u32(p.first);
  table.u32(lastCp);
  for (const auto& p : pieces) table.u16(0).u32(p.second).u16(0);
  return Cfb({{u"WordDocument", d}, {u"0Table", table.b}});
}

TEST(OfficeWord, HostilePieceTablesEndTheTextEarly) {
  const uint32_t c8 = 0x40000000 | (0x400 * 2);  // 8-bit text at 0x400
  // A piece that runs past the end of the stream: its text ends with the stream.
  EXPECT_EQ(ReadDoc(kWord, WordWithTable({{0, c8}}, 0x7FFFFFFF)), std::string(64, 'x'));
  // A piece beyond the stream: nothing.
  EXPECT_EQ(ReadDoc(kWord, WordWithTable({{0, 0x7FFFFFF0}}, 100)), "");
  // Character positions that go back: the table is cut there.
  EXPECT_EQ(ReadDoc(kWord, WordWithTable({{0, c8}, {4, c8}, {2, c8}}, 8)), "xxxx");
  // A table that does not start at 0 has no piece for the first character.
  EXPECT_EQ(ReadDoc(kWord, WordWithTable({{5, c8}}, 10)), "");
  // Many pieces sharing the same bytes: never more characters than the stream has
  // bytes.
  std::vector<std::pair<uint32_t, uint32_t>> shared;
  for (uint32_t i = 0; i < 2000; ++i) shared.push_back({i * 64, c8});
  const std::string all = ReadDoc(kWord, WordWithTable(shared, 2000 * 64));
  EXPECT_LE(all.size(), 0x400u + 64u);
  // A piece-table length beyond the table stream: no piece table, so the document
  // falls back to fcMin..fcMac (here empty).
  EXPECT_EQ(ReadDoc(kWord, WordWithTable({{0, c8}}, 64, OfficeBytes(64, 'x'), 0x7FFFFFF0)), "");
}

// ---- Excel ----

struct Rec {
  uint16_t type;
  OfficeBytes body;
};

OfficeBytes Records(const std::vector<Rec>& recs) {
  W w;
  for (const Rec& r : recs) w.u16(r.type).u16(static_cast<uint16_t>(r.body.size())).raw(r.body);
  return w.b;
}

Rec Bof(uint16_t version = 0x0600) { return {0x0809, W().u16(version).u16(5).zeros(12).b}; }

// A BIFF8 string: count, flags, run count, phonetic size, characters, runs, phonetic.
OfficeBytes XlString(std::u16string_view s, bool wide, uint16_t runs = 0, uint32_t ext = 0) {
  W w;
  w.u16(static_cast<uint16_t>(s.size()));
  w.u8(static_cast<uint8_t>((wide ? 1 : 0) | (runs ? 8 : 0) | (ext ? 4 : 0)));
  if (runs) w.u16(runs);
  if (ext) w.u32(ext);
  if (wide)
    w.wide(s);
  else
    for (char16_t c : s) w.u8(static_cast<uint8_t>(c));
  w.zeros(4 * runs);
  for (uint32_t i = 0; i < ext; ++i) w.u8(0x41);  // phonetic data must not show up as text
  return w.b;
}

OfficeBytes Workbook(const std::vector<Rec>& recs, const char16_t* name = u"Workbook") {
  return Cfb({{name, Records(recs)}});
}

OfficeBytes SstHeader(uint32_t count) { return W().u32(count).u32(count).b; }

TEST(OfficeExcel, SharedStringsOfEveryKindInOneTable) {
  W sst;
  sst.raw(SstHeader(6))
      .raw(XlString(u"plain", false))
      .raw(XlString(u"Z\u00fcrich \u20acuro", true))
      .raw(XlString(u"rich bold", false, 3))
      .raw(XlString(u"furigana", true, 0, 12))
      .raw(XlString(u"both kinds", false, 2, 7))
      .raw(XlString(u"", false));
  // The record after the table is still read right.
  EXPECT_EQ(ReadDoc(kExcel, Workbook({Bof(), {0x00FC, sst.b},
                                      {0x0204, W().zeros(6).raw(XlString(u"label", false)).b}})),
            "plain Z\xFCrich \x80uro rich bold furigana both kinds label ");
}

// Splits one record body into the record and CONTINUE records at the given offsets;
// each CONTINUE starts with the bytes in `lead` (a new flags byte, or nothing).
std::vector<Rec> OfficeSplit(uint16_t type, const OfficeBytes& body, const std::vector<std::pair<size_t, OfficeBytes>>& cuts) {
  std::vector<Rec> out;
  size_t from = 0;
  OfficeBytes lead;
  uint16_t t = type;
  for (const auto& [at, nextLead] : cuts) {
    OfficeBytes part = lead;
    part.insert(part.end(), body.begin() + from, body.begin() + at);
    out.push_back({t, part});
    t = 0x003C;
    from = at;
    lead = nextLead;
  }
  OfficeBytes part = lead;
  part.insert(part.end(), body.begin() + from, body.end());
  out.push_back({t, part});
  return out;
}

TEST(OfficeExcel, SharedStringsRunningIntoContinueRecords) {
  // sst: header(8), "apple pie" 8-bit (3 + 9 bytes), then "Smørrebrød" stored in two
  // halves, then "tail" 8-bit with two runs.
  auto build = [](bool firstWide, bool secondWide, size_t splitAfter) {
    W sst;
    sst.raw(SstHeader(3)).raw(XlString(u"apple pie", false));
    const std::u16string s = u"Sm\u00f8rrebr\u00f8d \u20ac";
    const std::u16string a = s.substr(0, splitAfter), b = s.substr(splitAfter);
    sst.u16(static_cast<uint16_t>(s.size())).u8(firstWide ? 1 : 0);
    if (firstWide)
      sst.wide(a);
    else
      for (char16_t c : a) sst.u8(static_cast<uint8_t>(c));
    const size_t cut = sst.size();
    W rest;
    if (secondWide)
      rest.wide(b);
    else
      for (char16_t c : b) rest.u8(static_cast<uint8_t>(c));
    rest.raw(XlString(u"tail", false, 2));
    sst.raw(rest.b);
    std::vector<Rec> recs{Bof()};
    for (Rec& r : OfficeSplit(0x00FC, sst.b, {{cut, OfficeBytes{static_cast<uint8_t>(secondWide ? 1 : 0)}}}))
      recs.push_back(r);
    recs.push_back({0x0204, W().zeros(6).raw(XlString(u"after", false)).b});
    return Workbook(recs);
  };
  // The euro sign cannot be stored 8-bit, so the second half is 16-bit whenever it
  // holds it.
  const std::string want = "apple pie Sm\xF8rrebr\xF8" "d \x80 tail after ";
  EXPECT_EQ(ReadDoc(kExcel, build(false, true, 4)), want) << "8-bit, then 16-bit";
  EXPECT_EQ(ReadDoc(kExcel, build(true, true, 4)), want) << "16-bit on both sides";
  EXPECT_EQ(ReadDoc(kExcel, build(true, true, 0)), want) << "characters start in the CONTINUE record";
  // A second half without the euro sign stored 8-bit after a 16-bit first half.
  W sst;
  sst.raw(SstHeader(2)).u16(6).u8(1).wide(u"\u20acab");
  const size_t cut = sst.size();
  sst.str("cde").raw(XlString(u"next", false));
  std::vector<Rec> recs{Bof()};
  for (Rec& r : OfficeSplit(0x00FC, sst.b, {{cut, OfficeBytes{0}}})) recs.push_back(r);
  EXPECT_EQ(ReadDoc(kExcel, Workbook(recs)), "\x80" "abcde next ") << "16-bit, then 8-bit";
}

TEST(OfficeExcel, ContinueRecordsInsideRunsAndPhoneticDataCarryNoFlags) {
  W sst;
  sst.raw(SstHeader(3)).raw(XlString(u"first", false, 4, 10));
  const size_t inRuns = 8 + 3 + 2 + 4 + 5 + 6;
  const size_t inExt = 8 + 3 + 2 + 4 + 5 + 16 + 3;
  sst.raw(XlString(u"second", true)).raw(XlString(u"third", false));
  const size_t atHeader = sst.size() - XlString(u"third", false).size();
  std::vector<Rec> recs{Bof()};
  for (Rec& r : OfficeSplit(0x00FC, sst.b, {{inRuns, {}}, {inExt, {}}, {atHeader, {}}})) recs.push_back(r);
  EXPECT_EQ(ReadDoc(kExcel, Workbook(recs)), "first second third ");
}

TEST(OfficeExcel, CellTextsFormulaResultsAndComments) {
  const Rec drawingGroup{0x00EB, OfficeBytes(40, 'Q')};
  const Rec drawingMore{0x003C, W().u8(0).str("binary junk not text").b};
  const Rec txo{0x01B6, W().u16(0x0212).zeros(8).u16(17).u16(16).zeros(4).b};
  const Rec txoText{0x003C, W().u8(0).str("remember watering").b};
  const Rec txoRuns{0x003C, W().zeros(16).b};
  EXPECT_EQ(ReadDoc(kExcel, Workbook({Bof(), drawingGroup, drawingMore,
                                      {0x0204, W().zeros(6).raw(XlString(u"Caf\u00e9\tbar", true)).b},
                                      {0x0006, OfficeBytes(20, 0)},
                                      {0x0207, XlString(u"sun<flower>", false)},
                                      txo, txoText, txoRuns,
                                      {0x0204, W().zeros(6).raw(XlString(u"up\r\ndown & out", false)).b}})),
            "Caf\xE9    bar sun&lt;flower&gt; remember watering up<break/>down &amp; out ");
}

TEST(OfficeExcel, OlderWorkbooksAndRecords) {
  // BIFF5 ("Book"): 8-bit strings without a flags byte.
  EXPECT_EQ(ReadDoc(kExcel, Workbook({Bof(0x0500), {0x0204, W().zeros(6).u16(4).str("Stra").b},
                                      {0x0207, W().u16(3).str("x\xE9y").b}},
                                     u"Book")),
            "Stra x\xE9y ");
  // The oldest cell and formula records.
  EXPECT_EQ(ReadDoc(kExcel, Workbook({{0x0004, W().zeros(7).u8(3).str("old").b}, {0x0007, W().u8(2).str("ab").b}})),
            "old ab ");
  // A record of type 0xFFFF ends the workbook.
  EXPECT_EQ(ReadDoc(kExcel, Workbook({Bof(), {0x0207, XlString(u"one", false)}, {0xFFFF, {}},
                                      {0x0207, XlString(u"two", false)}})),
            "one ");
  EXPECT_EQ(ReadDoc(kExcel, Cfb({{u"WordDocument", OfficeBytes(10)}})), "<open failed>");
}

TEST(OfficeExcel, HostileRecordsEndWithWhatWasFound) {
  struct Case {
    const char* name;
    OfficeBytes stream;
    std::string out;
  } cases[] = {
      {"huge string count", Records({Bof(), {0x00FC, W().u32(0xFFFFFFFF).u32(0xFFFFFFFF).raw(XlString(u"a", false)).b}}),
       "a "},
      {"string longer than the data", Records({Bof(), {0x00FC, W().raw(SstHeader(1)).u16(60000).u8(1).wide(u"ab").b}}),
       "ab "},
      {"huge run count", Records({Bof(), {0x00FC, W().raw(SstHeader(2)).u16(1).u8(8).u16(0xFFFF).str("x").b}}), "x "},
      {"huge phonetic size",
       Records({Bof(), {0x00FC, W().raw(SstHeader(2)).u16(1).u8(4).u32(0xFFFFFFFF).str("y").b}}), "y "},
      {"record longer than the stream", Records({Bof(), {0x0207, XlString(u"cut", false)}}), "cu "},
      {"empty CONTINUE records", Records({Bof(), {0x00FC, W().raw(SstHeader(1)).u16(4).u8(0).str("ab").b},
                                          {0x003C, {}}, {0x003C, {}}, {0x003C, W().u8(0).str("cd").b}}),
       "abcd "},
      {"odd byte before a CONTINUE", Records({Bof(), {0x00FC, W().raw(SstHeader(1)).u16(2).u8(1).wide(u"a").u8(0x42).b},
                                              {0x003C, W().u8(0).str("b").b}}),
       "ab "},
  };
  cases[4].stream.resize(cases[4].stream.size() - 1);
  for (const Case& c : cases) EXPECT_EQ(ReadDoc(kExcel, Cfb({{u"Workbook", c.stream}})), c.out) << c.name;
}

// ---- PowerPoint ----

OfficeBytes Atom(uint16_t type, const OfficeBytes& body, uint16_t verInstance = 0) {
  return W().u16(verInstance).u16(type).u32(static_cast<uint32_t>(body.size())).raw(body).b;
}
OfficeBytes Container(uint16_t type, const std::vector<OfficeBytes>& children) {
  W body;
  for (const OfficeBytes& c : children) body.raw(c);
  return Atom(type, body.b, 0x000F);
}
OfficeBytes Chars(std::u16string_view s) { return Atom(4000, W().wide(s).b); }
OfficeBytes ByteText(std::string_view s) { return Atom(4008, W().str(s).b); }

struct PptParts {
  OfficeBytes before;          // records before the document container
  OfficeBytes document;        // the document container
  OfficeBytes after;           // records after it
  uint32_t token = 0xE391C05F;
  uint16_t userName = 4;
  bool withCurrentUser = true;
  int persistId = 1;     // the document's persist id in the user edit
  int dirId = 1;         // the id the persist directory maps
};

OfficeBytes PptFile(const PptParts& p) {
  W s;
  s.raw(p.before);
  const uint32_t docOffset = static_cast<uint32_t>(s.size());
  s.raw(p.document).raw(p.after);
  const uint32_t dirOffset = static_cast<uint32_t>(s.size());
  s.raw(Atom(6002, W().u32((1u << 20) | static_cast<uint32_t>(p.dirId)).u32(docOffset).b));
  const uint32_t editOffset = static_cast<uint32_t>(s.size());
  s.raw(Atom(4085, W().u32(0).u16(0).u8(0).u8(3).u32(0).u32(dirOffset).u32(static_cast<uint32_t>(p.persistId))
                        .u32(1).u32(0).b));
  W user;
  user.u16(0).u16(4086).u32(20 + p.userName)
      .u32(20).u32(p.token).u32(editOffset).u16(p.userName).u16(1012).u8(3).u8(0).u16(0).zeros(p.userName);
  Streams st{{u"PowerPoint Document", s.b}};
  if (p.withCurrentUser) st[u"Current User"] = user.b;
  return Cfb(st);
}

PptParts Basic() {
  PptParts p;
  p.before = ByteText("before the document");
  p.document = Container(1000, {Atom(1001, OfficeBytes(40, 0)),
                                Container(4080, {Atom(4011, OfficeBytes(20, 0)), Chars(u"Spring planting"),
                                                 ByteText("first\rsecond\vline\ttab")})});
  p.after = Container(1006, {Container(1036, {Container(0xF002, {Chars(u"Caf\u00e9 <roses> & \u20ac\n!")})})});
  return p;
}

TEST(OfficePpt, TextAtomsInStreamOrderFromTheDocumentOn) {
  EXPECT_EQ(ReadDoc(kPpt, PptFile(Basic())),
            "Spring planting first<par/>second<break/>line    tab Caf\xE9 &lt;roses&gt; &amp; \x80<break/>! ");
}

TEST(OfficePpt, ControlCharactersAndZerosInsideText) {
  PptParts p = Basic();
  p.document = Container(1000, {ByteText(std::string("a\0b\x01" "c", 5)), Chars(u"d")});
  p.after.clear();
  EXPECT_EQ(ReadDoc(kPpt, PptFile(p)), "abc d ");
}

TEST(OfficePpt, MissingOrForeignStructuresFailTheOpen) {
  struct Case {
    const char* name;
    std::function<void(PptParts&)> change;
  } cases[] = {
      {"encrypted", [](PptParts& p) { p.token = 0xF3D1C4DF; }},
      {"user name too long", [](PptParts& p) { p.userName = 256; }},
      {"no current user", [](PptParts& p) { p.withCurrentUser = false; }},
      {"persist id not in the directory", [](PptParts& p) { p.persistId = 7; }},
  };
  for (const Case& c : cases) {
    PptParts p = Basic();
    c.change(p);
    EXPECT_EQ(ReadDoc(kPpt, PptFile(p)), "<open failed>") << c.name;
  }
  PptParts fine = Basic();
  fine.userName = 255;
  EXPECT_NE(ReadDoc(kPpt, PptFile(fine)), "<open failed>");
  EXPECT_EQ(ReadDoc(kPpt, Cfb({{u"Current User", OfficeBytes(40)}})), "<open failed>");
}

TEST(OfficePpt, HostileRecordsEndTheText) {
  PptParts p = Basic();
  // An atom whose length runs past the stream ends the text before it.
  p.after = W().raw(Chars(u"kept")).u16(0).u16(4000).u32(0x7FFFFFF0).str("lost").b;
  EXPECT_EQ(ReadDoc(kPpt, PptFile(p)).substr(0, 5), "Sprin");
  const std::string out = ReadDoc(kPpt, PptFile(p));
  EXPECT_NE(out.find("kept "), std::string::npos);
  EXPECT_EQ(out.find("lost"), std::string::npos);
  // Many empty records and containers: the walk ends at the end of the stream.
  PptParts many = Basic();
  many.after.clear();
  for (int i = 0; i < 5000; ++i) many.after.insert(many.after.end(), {0x0F, 0, 0x10, 0, 0xFF, 0xFF, 0xFF, 0x7F});
  EXPECT_NE(ReadDoc(kPpt, PptFile(many)).find("Spring"), std::string::npos);
}

// ---- the stream of a compound file ----

TEST(OfficeStream, ReadsSeeksAndPushBack) {
  OfficeBytes data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const OfficeBytes file = Cfb({{u"Book", data}});
  zendex::office::CompoundFile cf;
  ASSERT_TRUE(cf.OpenMemory(file.data(), file.size()));
  zendex::office::StorageInputStream s;
  EXPECT_FALSE(s.Open(cf, u"Workbook", u"Missing"));
  ASSERT_TRUE(s.Open(cf, u"Workbook", u"Book"));
  EXPECT_EQ(s.Size(), 10000u);
  uint8_t b = 0;
  ASSERT_TRUE(s.SeekSet(5000) && s.GetByte(b));
  EXPECT_EQ(b, data[5000]);
  s.UngetByte(0xAA);
  s.UngetByte(0xBB);  // one at most
  ASSERT_TRUE(s.GetByte(b));
  EXPECT_EQ(b, 0xAA);
  ASSERT_TRUE(s.SeekCur(-1001) && s.GetByte(b));
  EXPECT_EQ(b, data[4000]);
  EXPECT_FALSE(s.SeekCur(-5000));
  ASSERT_TRUE(s.SeekFromEnd(2));
  uint16_t v = 0;
  ASSERT_TRUE(s.Read16(v));
  EXPECT_EQ(v, data[9998] | (data[9999] << 8));
  EXPECT_FALSE(s.GetByte(b));
  OfficeBytes big(6000);
  ASSERT_TRUE(s.SeekSet(3000) && s.Read(big.data(), big.size()));
  EXPECT_TRUE(std::equal(big.begin(), big.end(), data.begin() + 3000));
  EXPECT_FALSE(s.Read(big.data(), 2000));  // only 1000 bytes are left
  EXPECT_TRUE(s.SeekSet(1u << 30));
  EXPECT_FALSE(s.GetByte(b));
}

TEST(OfficeStream, AStreamWhoseChainIsBrokenIsEmpty) {
  OfficeBytes file = Cfb({{u"Book", OfficeBytes(5000, 'b')}, {u"Other", OfficeBytes(100, 'o')}});
  // Let the directory entry of "Book" claim far more bytes than its chain holds.
  const std::u16string name = u"Book";
  const OfficeBytes pattern = W().wide(name).b;
  auto at = std::search(file.begin(), file.end(), pattern.begin(), pattern.end());
  ASSERT_NE(at, file.end());
  Put32(file, static_cast<size_t>(at - file.begin()) + 120, 0xFFFFFF00);
  zendex::office::CompoundFile cf;
  ASSERT_TRUE(cf.OpenMemory(file.data(), file.size()));
  zendex::office::StorageInputStream s;
  ASSERT_TRUE(s.Open(cf, u"Book"));
  EXPECT_EQ(s.Size(), 0u);
  uint8_t b = 0;
  EXPECT_FALSE(s.GetByte(b));
  EXPECT_EQ(ReadDoc(kExcel, file), "");
}

}  // namespace
