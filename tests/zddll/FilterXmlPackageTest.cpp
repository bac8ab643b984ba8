// The filters of documents packed as ZIP archives of XML parts (Office Open XML,
// OpenDocument) share their reading of the archive: what is not an archive, what holds
// no text parts, and parts that are too large, lie about their size or inflate far
// beyond their packed size are refused for each format alike, without reading them
// whole. The archives that inflate are made by tests/fixtures/zddll/package/make_fixtures.py.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Zendex/zddll/filters/OfficeXmlFilter.h"
#include "Zendex/zddll/filters/OpenDocFilter.h"
#include "Zendex/zddll/filters/XmlPackage.h"
#include "tests/zddll/FilterTestUtil.h"

namespace {

struct Format {
  const char* name;
  int type;
  std::unique_ptr<xmlpackage::PackageFilter> (*make)();
  const char* mainPart;  // the part that holds the body
  const char* otherPart;  // another part whose text is read
  std::string (*wrapMain)(const std::string& text);
  std::string (*wrapOther)(const std::string& text);
  std::vector<std::string> partsWithoutText;
};

const Format kFormats[] = {
    {"docx", DOCTYPE_OFFICEXML, [] { return std::unique_ptr<xmlpackage::PackageFilter>(new OfficeXmlFilter); },
     "word/document.xml", "word/footnotes.xml", [](const std::string& t) { return "<w:t>" + t + "</w:t>"; },
     [](const std::string& t) { return "<w:t>" + t + "</w:t>"; }, {"word/styles.xml"}},
    {"odt", DOCTYPE_OPENDOC, [] { return std::unique_ptr<xmlpackage::PackageFilter>(new OpenDocFilter); },
     "content.xml", "meta.xml", [](const std::string& t) { return "<text:p>" + t + "</text:p>"; },
     [](const std::string& t) { return "<dc:title>" + t + "</dc:title>"; },
     {"settings.xml", "Object 1/content.xml", "META-INF/manifest.xml"}},
};

std::string ReadWith(const Format& format, const std::string& path, const ZipLimits& limits = {}) {
  auto filter = format.make();
  filter->SetLimits(limits);
  EXPECT_TRUE(filter->Open(path));
  return ReadAllChars(*filter);
}

TEST(XmlPackage, ArchivesThatAreNotDocumentsOrTooLarge) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::string extension = std::string(".") + format.name;
    {
      // Not an archive: the filter does not open, the contents say nothing either.
      auto f = OpenFilter(format.type, zdtest::WriteTemp("x" + extension, "plain"), &zdtest::ShippedTypeMap());
      ASSERT_TRUE(f);
      EXPECT_STREQ(f->GetName(), "DUMMY");
    }
    {
      // An archive without text parts gives nothing.
      std::vector<zdtest::ZipEntry> entries;
      for (const std::string& part : format.partsWithoutText) entries.push_back({part, format.wrapMain("no")});
      EXPECT_EQ(ReadWith(format, zdtest::WriteTemp("a" + extension, zdtest::MakeStoredZip(entries))), "");
    }
    struct Case {
      const char* name;
      zdtest::ZipEntry main;
      ZipLimits limits;
    } cases[] = {
        {"a part larger than allowed", {format.mainPart, format.wrapMain(std::string(5000, 'b'))}, {1000}},
        {"a part larger than it says (its checksum fails)",
         {format.mainPart, format.wrapMain(std::string(5000, 'b')), 10}, {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The part is skipped, the others are read.
      const std::string out = ReadWith(
          format,
          zdtest::WriteTemp("b" + extension,
                            zdtest::MakeStoredZip({c.main, {format.otherPart, format.wrapOther("smallword")}})),
          c.limits);
      EXPECT_EQ(out.find("bbb"), std::string::npos);
      EXPECT_NE(out.find("smallword"), std::string::npos);
    }
  }
}

TEST(XmlPackage, APartThatInflatesBeyondTheCapIsSkipped) {
  // A few KiB that inflate to 2 MiB: the reading stops at the cap.
  ZipLimits limits;
  limits.maxEntryBytes = 256 << 10;
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::string out = ReadWith(format, zdtest::FixturesDir() + "/package/bomb." + format.name, limits);
    EXPECT_NE(out.find("keptword"), std::string::npos);
    EXPECT_EQ(out.find("bombword"), std::string::npos);
    // Without the cap, the same archive is read whole.
    EXPECT_NE(ReadWith(format, zdtest::FixturesDir() + "/package/bomb." + format.name).find("bombword"),
              std::string::npos);
  }
}

TEST(XmlPackage, APartFullOfAmpersandsIsWalkedAtOnce) {
  // Each '&' without its ';' is taken as written; looking for the ';' to the end of
  // the part each time would take hours here.
  const std::string xml = "<t>" + std::string(4 << 20, '&') + "</t>";
  size_t ampersands = 0, tags = 0;
  xmlpackage::Walk(
      xml, [&](const xmlpackage::Tag&) { ++tags; }, [&](int c) { ampersands += c == '&'; });
  EXPECT_EQ(ampersands, size_t{4} << 20);
  EXPECT_EQ(tags, 2u);
}

}  // namespace
