// Cross-reference sections and trailers.
#include <gtest/gtest.h>

#include "Zendex/zddll/pdf/PdfError.h"
#include "Zendex/zddll/pdf/PdfXref.h"
#include "tests/zddll/PdfTestBuilder.h"

namespace zp = zendex::pdf;
using kel::test::pdf::PdfBuilder;

namespace {

// Checks how cross-reference sections and trailers are collected from PDF bytes held in memory.
// The tests build a file with PdfBuilder or by hand, pass it to Read and compare the failure text,
// the table and the trailer that come back; the test of the root parses a bare dictionary instead.
// Library errors become strings on the way, so a refusal is compared like a value. Offsets tie the
// pieces together: startxref and /Prev name the byte where a section begins, so text inserted
// ahead of a section makes them wrong.
struct Result {
  std::string failure;  // empty on success
  zp::XrefTable table;
  // Stays null when reading throws, so a test must assert that failure is empty before it
  // dereferences this.
  std::unique_ptr<zp::Object> trailer;
};

Result Read(const std::string& bytes) {
  Result r;
  zp::MemoryByteSource in(bytes.data(), bytes.size());
  try {
    r.trailer = zp::ReadXrefAndTrailers(in, r.table);
  } catch (const zp::PdfError& e) {
    r.failure = e.message();
  }
  return r;
}

// Gives the offset or the error text as one string, so an expectation can name either outcome.
std::string OffsetOf(const zp::XrefTable& t, int number) {
  try {
    return std::to_string(t.Offset(number));
  } catch (const zp::PdfError& e) {
    return e.message();
  }
}

}  // namespace

TEST(PdfXref, IncrementalUpdateTakesTheNewerEntries) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [] >>");
  b.Object(3, "(three)");
  b.Object(4, "(four)");
  b.Section("/Size 5 /Root 1 0 R");
  // Taken before the second copy is added, because a search for "2 0 obj" would find the older one
  // first.
  const long new2 = b.Size();
  b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.Free(4);
  b.Section("/Size 5 /Root 1 0 R");
  Result r = Read(b.Bytes());
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(OffsetOf(r.table, 2), std::to_string(new2));
  EXPECT_EQ(OffsetOf(r.table, 1), std::to_string(b.Bytes().find("1 0 obj")));
  EXPECT_EQ(OffsetOf(r.table, 3), std::to_string(b.Bytes().find("3 0 obj")));
  EXPECT_EQ(OffsetOf(r.table, 4), "unknown xref");  // freed in the newer section
  EXPECT_EQ(OffsetOf(r.table, 0), "unknown xref");
  EXPECT_EQ(OffsetOf(r.table, 9), "unknown xref");
  // PdfBuilder adds /Prev from the second section on, so finding it rules out the first trailer.
  EXPECT_NE(zp::Lookup(r.trailer.get(), "Prev"), nullptr);  // the newest trailer
  EXPECT_EQ(zp::FindRoot(*r.trailer).integer, 1);
}

TEST(PdfXref, Subsections) {
  // These are 9 bytes, hence the 9 after startxref; a longer header needs another number there.
  const std::string body = "%PDF-1.4\n";
  const std::string file = body +
                           "xref\n0 1\n0000000000 65535 f\r\n5 2\n0000000100 00000 n\r\n0000000200 00001 n\r\n"
                           "trailer\n<< /Size 7 /Root 5 0 R >>\nstartxref\n9\n%%EOF\n";
  Result r = Read(file);
  ASSERT_EQ(r.failure, "");
  // Entries 0, 5 and 6 count; the gap from 1 to 4 adds none.
  EXPECT_EQ(r.table.Size(), 3u);
  EXPECT_EQ(OffsetOf(r.table, 5), "100");
  // The file is shorter than 200 bytes, so the offset is recorded without being followed.
  EXPECT_EQ(OffsetOf(r.table, 6), "200");
  EXPECT_EQ(r.table.Find(6)->generation, 1);
  EXPECT_FALSE(r.table.Find(0)->inUse);
}

TEST(PdfXref, FindsTheLastStartxref) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "(an earlier startxref\n999999 is not the one read)");
  // The 999999 in object 2 lies past the end of each file below, so taking that startxref would
  // fail.
  b.Section("/Size 3 /Root 1 0 R");
  // Line ends and comments after it, and more than one search block of them.
  for (const std::string& tail :
       std::vector<std::string>{"", "\r\n\r\n", "% generated\n" + std::string(10000, ' ') + "\n%%EOF\n"}) {
    Result r = Read(b.Bytes() + tail);
    EXPECT_EQ(r.failure, "") << tail.size();
    EXPECT_EQ(r.table.Size(), 3u);
  }
}

TEST(PdfXref, Failures) {
  PdfBuilder good;
  good.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  good.Section("/Size 2 /Root 1 0 R");
  const std::string base = good.Bytes().substr(0, good.Bytes().find("xref\n"));
  const long at = static_cast<long>(base.size());
  // Puts the section at the end of base, exactly where the startxref written after it points.
  auto file = [&](const std::string& section) {
    return base + section + "\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  };
  // Object 1 starts at byte 15: the header has a line of 9 bytes and one of 6.
  const std::string entries = "xref\n0 2\n0000000000 65535 f \n0000000015 00000 n \n";
  // Rows expecting "error reading pdf file" have no startxref or one past the end. The section
  // announcing 200 entries holds one, so the text after it is taken for entries and fails on the
  // flag.
  const struct {
    std::string bytes;
    const char* failure;
  } cases[] = {
      {"", "error reading pdf file"},
      {"%PDF-1.4\n1 0 obj\n<< >>\nendobj\n", "error reading pdf file"},
      {std::string(100000, 'f'), "error reading pdf file"},
      {file(entries + "trailer\n<< /Size 2 /Root 1 0 R /Encrypt 5 0 R >>"), "no encryption supported"},
      {file(entries + "trailer\n[1 2]"), "no trailer dictionary found"},
      {file(entries + "<< /Size 2 /Root 1 0 R >>"), "corrupt pdf file"},
      {file(entries + "trailer\n<< /Size 2 /Root 1 0 R /Prev (x) >>"), "corrupt pdf file"},
      {file("xref\n0 2\n0000000000 65535 f \n0000000015 00000 x \ntrailer\n<< >>"), "invalid in-use-entry-flag"},
      {file("xref\n0 200\n0000000000 65535 f \n"), "invalid in-use-entry-flag"},
      {base + "xref\n0 1000\n0000000000 65535 f \n", "error reading pdf file"},
      {file("12 0 obj\n<< /Type /XRef /W [1 2 1] /Size 3 /Length 0 >>\nstream\n\nendstream"), "corrupt pdf file"},
      {base + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< >>\nstartxref\n99999999\n%%EOF", "error reading pdf file"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.bytes).failure, c.failure) << c.bytes.substr(0, 200);
}

// The newer trailer has no /Encrypt, though its /Prev leads to one that has; in Failures the same
// key in the newest trailer is refused.
TEST(PdfXref, EncryptionOnlyInAnOlderTrailerIsNotLookedAt) {
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Section("/Size 2 /Root 1 0 R /Encrypt 9 0 R");
  b.Object(2, "<< /Type /Pages /Kids [] >>");
  b.Section("/Size 3 /Root 1 0 R");
  EXPECT_EQ(Read(b.Bytes()).failure, "");
}

TEST(PdfXref, RootOfTheTrailer) {
  auto root = [](const std::string& trailer) {
    zp::MemoryByteSource in(trailer.data(), trailer.size());
    zp::Tokenizer tokens(in);
    // Parsed outside the try, so a syntax error fails the test instead of passing for an answer of
    // FindRoot.
    auto dict = zp::ParseObject(tokens);
    try {
      return std::to_string(zp::FindRoot(*dict).integer);
    } catch (const zp::PdfError& e) {
      return e.message();
    }
  };
  EXPECT_EQ(root("<< /Root 4 0 R >>"), "4");
  EXPECT_EQ(root("<< /Size 4 >>"), "incomplete trailer, root not found");
  EXPECT_EQ(root("<< /Root 4 >>"), "corrupt pdf file");
}

TEST(PdfXref, PrevChainsThatLoopEnd) {
  // The first section's Prev leads to the second one, whose Prev leads back.
  PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // The ten characters hold the place of an offset not known yet; ten digits replace them, so no
  // later byte moves.
  b.Section("/Size 2 /Root 1 0 R /Prev ##########");
  b.Object(2, "<< /Type /Pages /Kids [] >>");
  const long second = b.Section("/Size 3 /Root 1 0 R");
  std::string bytes = b.Bytes();
  char number[16];
  std::snprintf(number, sizeof number, "%010ld", second);
  bytes.replace(bytes.find("##########"), 10, number);
  Result r = Read(bytes);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.table.Size(), 3u);

  // A section whose Prev names itself.
  PdfBuilder self;
  self.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Section begins writing at the current size, so this is the offset its own /Prev must name.
  const long off = self.Size();
  self.Section("/Size 2 /Root 1 0 R /Prev " + std::to_string(off));
  EXPECT_EQ(Read(self.Bytes()).failure, "");
}
