// ZIP filter: entries by extension, folders and inner archives, extraction caps.
#include <gtest/gtest.h>

#include "Zendex/zddll/filters/ZipFilter.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/FilterTestUtil.h"

namespace {

// Stored archives built in memory are written to temporary files and read through ZipFilter, to
// see which entries give text and how much was extracted. ReadZip sets the type map and limits
// before Open, drains the filter, then takes the byte count, so that count covers the whole pass.
// An archive that does not open gives "<not opened>" and leaves the count untouched.
std::string ReadZip(const std::string& bytes, const ZipLimits* limits = nullptr, const DocTypeMap* map = nullptr,
                    uint64_t* extracted = nullptr) {
  ZipFilter f;
  // A null map means the shipped one here, so the test without a map has to build its own filter.
  f.SetTypeMap(map ? map : &zdtest::ShippedTypeMap());
  if (limits) f.SetLimits(*limits);
  if (!f.Open(zdtest::WriteTemp("a.zip", bytes))) return "<not opened>";
  std::string out = ReadAllChars(f);
  if (extracted) *extracted = f.ExtractedBytes();
  return out;
}

TEST(ZipFilter, EntriesByExtensionFoldersAndInnerArchives) {
  std::string inner = zdtest::MakeStoredZip({{"deep.txt", "innerword"}});
  std::string zip = zdtest::MakeStoredZip({{"folder/", ""},
                                           {"folder/a.txt", "alpha <words>"},
                                           {"b.htm", "<p>beta &amp; gamma</p>"},
                                           {"c.bin", "notread"},
                                           {"inner.zip", inner},
                                           {"D.TXT", "delta"}});
  std::string out = ReadZip(zip);
  // MarkupWords decodes entities, so "&lt;words&gt;" counts as "words"; the escaping itself is
  // checked on the raw output below. "delta" comes from D.TXT, which shows that an upper-case
  // extension is matched too.
  auto words = zdtest::MarkupWords(out);
  EXPECT_TRUE(words.count(u"alpha") && words.count(u"words") && words.count(u"beta") && words.count(u"gamma") &&
              words.count(u"delta"))
      << out;
  EXPECT_FALSE(words.count(u"notread")) << "an extension the map does not know";
  EXPECT_FALSE(words.count(u"innerword")) << "an archive inside an archive";
  EXPECT_NE(out.find("alpha &lt;words&gt;"), std::string::npos);
}

TEST(ZipFilter, NoTypeMapNoText) {
  ZipFilter f;
  ASSERT_TRUE(f.Open(zdtest::WriteTemp("a.zip", zdtest::MakeStoredZip({{"a.txt", "x"}}))));
  EXPECT_EQ(f.GetChar(), 0);
}

TEST(ZipFilter, NotAnArchive) {
  // Beginning with the letters PK is not enough to open as an archive.
  EXPECT_EQ(ReadZip("PK not really"), "<not opened>");
  // OpenFilter falls back on the contents, which say nothing: the empty filter.
  auto f = OpenFilter(DOCTYPE_ZIP, zdtest::WriteTemp("x.zip", "plain"), &zdtest::ShippedTypeMap());
  ASSERT_TRUE(f);
  EXPECT_STREQ(f->GetName(), "DUMMY");
  EXPECT_EQ(f->GetChar(), 0);
}

TEST(ZipFilter, EntryLargerThanTheCapIsSkipped) {
  ZipLimits limits;
  limits.maxEntryBytes = 1000;
  std::string zip = zdtest::MakeStoredZip({{"big.txt", std::string(5000, 'b')}, {"small.txt", "smallword"}});
  uint64_t extracted = 0;
  std::string out = ReadZip(zip, &limits, nullptr, &extracted);
  EXPECT_EQ(out.find("bbb"), std::string::npos);
  EXPECT_NE(out.find("smallword"), std::string::npos);
  // At most the 1000 bytes allowed for big.txt, plus the 9 of "smallword".
  EXPECT_LE(extracted, 1000u + 9u);
}

TEST(ZipFilter, EntryLargerThanItSaysIsSkipped) {
  // Its header says 10 bytes; reading stops there and the checksum fails.
  std::string zip = zdtest::MakeStoredZip({{"liar.txt", std::string(5000, 'l'), 10}, {"ok.txt", "okword"}});
  std::string out = ReadZip(zip);
  EXPECT_EQ(out.find("llll"), std::string::npos);
  // A failed entry does not end the archive: the next one is still read.
  EXPECT_NE(out.find("okword"), std::string::npos);
}

TEST(ZipFilter, TotalCapEndsTheArchive) {
  ZipLimits limits;
  limits.maxTotalBytes = 2500;
  std::vector<zdtest::ZipEntry> entries;
  // Each entry holds 1007 bytes: "entry0", a space and 1000 x's. Two make 2014 and fit in 2500;
  // the third would reach 3021, so entry3 must not appear.
  for (int i = 0; i < 10; ++i) entries.push_back({"e" + std::to_string(i) + ".txt", "entry" + std::to_string(i) + " " + std::string(1000, 'x')});
  uint64_t extracted = 0;
  std::string out = ReadZip(zdtest::MakeStoredZip(entries), &limits, nullptr, &extracted);
  EXPECT_NE(out.find("entry0"), std::string::npos);
  EXPECT_NE(out.find("entry1"), std::string::npos);
  EXPECT_EQ(out.find("entry3"), std::string::npos);
  EXPECT_LE(extracted, 2500u + 0x5000u);
}

TEST(ZipFilter, EntryCountCap) {
  ZipLimits limits;
  // Entries count from 0, so item2 is the last one allowed and item3 the first one refused.
  limits.maxEntries = 3;
  std::vector<zdtest::ZipEntry> entries;
  for (int i = 0; i < 10; ++i) entries.push_back({"n" + std::to_string(i) + ".txt", "item" + std::to_string(i)});
  std::string out = ReadZip(zdtest::MakeStoredZip(entries), &limits);
  EXPECT_NE(out.find("item2"), std::string::npos);
  EXPECT_EQ(out.find("item3"), std::string::npos);
}

TEST(ZipFilter, TemporaryFilesAreRemoved) {
  std::string zip = zdtest::MakeStoredZip({{"a.txt", "one"}, {"b.txt", "two"}});
  // The filter is local to ReadZip and is destroyed on return, before the folder is listed.
  ReadZip(zip);
  std::string out;
  // grep -c prints 0 but exits with 1 when nothing matches; "|| true" keeps that from counting as
  // a failed command.
  kel::test::RunCommand("ls \"$KELMIR_ROOT/tmp\" | grep -c zdf || true", &out);
  EXPECT_EQ(out, "0\n");
}

}  // namespace
